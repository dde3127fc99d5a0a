#pragma once
// Prompts a player must confirm (a refused connection, a lost server). The prompt screen survives
// scene loads and shows a prompt that was not confirmed again in every new scene.
#include <functional>
#include <string>

#include "platform/core/component.h"
#include "platform/core/field_codec.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace menus {

class PromptScreen : public platform::Component {
public:
    static PromptScreen* Instance();

    platform::TemplateRef promptPanelPrefab;
    platform::Ref<platform::GameObject> canvas;

    void ShowPromptScreen(const std::string& message, std::function<void()> confirmCallback);
    void ClearCache();
    bool hasPrompt() const { return _hasPromptScreenCache; }

    void Awake() override;
    static void Describe(platform::TypeBuilder<PromptScreen>& t);

private:
    void FindCanvas();
    void ShowPanel(const std::string& message, std::function<void()> confirmCallback);
    std::string _messageCache;
    std::function<void()> _confirmCallbackCache;
    bool _hasPromptScreenCache = false;
};

class PromptPanel : public platform::Component {
public:
    platform::Ref<platform::Text> messageText;
    void Init(const std::string& message, std::function<void()> confirmCallBack);
    // Bound to the panel's confirm button.
    void Confirm();
    static void Describe(platform::TypeBuilder<PromptPanel>& t);

private:
    std::function<void()> _confirmCallBack;
};

// Lets scene data show a prompt (e.g. on a disconnect) with a confirm that does nothing more.
class PromptScreenHelper : public platform::Component {
public:
    void ShowPromptScreen(std::string message);
    static void Describe(platform::TypeBuilder<PromptScreenHelper>& t);
};

}  // namespace menus
