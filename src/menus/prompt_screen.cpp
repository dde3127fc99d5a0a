/*
 * A prompt with a confirm button is kept on screen across scene changes. The screen object
 * outlives scenes and remembers the last message and callback; after each load it finds the canvas
 * again and builds a new panel from them. Confirming a panel clears that memory, then runs the
 * callback.
 */
#include "menus/prompt_screen.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace menus {

using platform::World;

PromptScreen* PromptScreen::Instance() {
    return World::Current().Singleton<PromptScreen>();
}

void PromptScreen::Awake() {
    world().SetSingleton<PromptScreen>(this);
    world().DontDestroyOnLoad(&gameObject());
    FindCanvas();
    world().onSceneLoaded.Add(
        [this](const std::string&) {
            // The canvas must be found first, since ShowPanel parents the panel to it. The cache
            // stays filled, so the prompt returns after every further load until it is cleared.
            FindCanvas();
            if (_hasPromptScreenCache) ShowPanel(_messageCache, _confirmCallbackCache);
        },
        life());
}

void PromptScreen::FindCanvas() {
    // Without a canvas in the new scene the previous reference stays.
    if (platform::GameObject* c = world().FindWithTag("Canvas"))
        canvas = platform::Ref<platform::GameObject>(c);
}

// The panel gets a copy of the callback and the cache keeps its own. One prompt is remembered: a
// second call replaces the first in the cache but does not close its panel.
void PromptScreen::ShowPromptScreen(const std::string& message, std::function<void()> confirmCallback) {
    ShowPanel(message, confirmCallback);
    _hasPromptScreenCache = true;
    _messageCache = message;
    _confirmCallbackCache = std::move(confirmCallback);
}

void PromptScreen::ShowPanel(const std::string& message, std::function<void()> confirmCallback) {
    platform::GameObject* parent = canvas.get();
    // A failure is logged and goes no further, so ShowPromptScreen still fills the cache and the
    // next scene load tries again.
    try {
        auto& panel = world().Instantiate(promptPanelPrefab, {}, 0, parent ? &parent->transform() : nullptr);
        if (auto* p = panel.GetComponent<PromptPanel>()) p->Init(message, std::move(confirmCallback));
    } catch (const std::exception& e) {
        world().log().Error(std::string("prompt panel could not be shown: ") + e.what());
    }
}

// Forgets the prompt without closing a panel already on screen.
void PromptScreen::ClearCache() {
    _hasPromptScreenCache = false;
    _messageCache.clear();
    _confirmCallbackCache = nullptr;
}

void PromptPanel::Init(const std::string& message, std::function<void()> confirmCallBack) {
    if (platform::Text* t = messageText.get()) t->SetText(message);
    _confirmCallBack = std::move(confirmCallBack);
}

void PromptPanel::Confirm() {
    // Cleared before the callback runs: a scene loaded by it would otherwise bring the prompt
    // back, and clearing afterwards would erase a new prompt that the callback had shown.
    if (PromptScreen* screen = PromptScreen::Instance()) screen->ClearCache();
    // The callback may load a scene; keep it alive past this panel.
    auto callback = std::move(_confirmCallBack);
    if (callback) callback();
    world().Destroy(&gameObject());
}

void PromptScreenHelper::ShowPromptScreen(std::string message) {
    // The empty callback makes confirming merely close the panel.
    if (PromptScreen* screen = PromptScreen::Instance()) screen->ShowPromptScreen(message, [] {});
}

void PromptScreen::Describe(platform::TypeBuilder<PromptScreen>& t) {
    t.Field("promptPanelPrefab", &PromptScreen::promptPanelPrefab)
        .Operation("ClearCache", &PromptScreen::ClearCache);
}

void PromptPanel::Describe(platform::TypeBuilder<PromptPanel>& t) {
    t.Field("messageText", &PromptPanel::messageText).Operation("Confirm", &PromptPanel::Confirm);
}

void PromptScreenHelper::Describe(platform::TypeBuilder<PromptScreenHelper>& t) {
    t.Operation("ShowPromptScreen", &PromptScreenHelper::ShowPromptScreen);
}

VELKOR_COMPONENT(PromptScreen);
VELKOR_COMPONENT(PromptPanel);
VELKOR_COMPONENT(PromptScreenHelper);

}  // namespace menus
