/*
 * Switches scenes for the menus and handles a failed load. Button and data-wired requests go
 * through LoadSceneWithLoadingScreen, which puts up the loading screen and then schedules the
 * load; LoadSceneOnAwake schedules it with no loading screen. Both end in LoadNow, where a
 * LoadError becomes a log line and a prompt.
 */
#include "menus/scene_loading.h"

#include "menus/loading_screen.h"
#include "menus/prompt_screen.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

namespace menus {

std::string ScenePath(const std::string& sceneName) {
    // A folder alone is enough to skip the suffix: "extra/arena" stays "extra/arena" and gets no
    // ".json".
    if (sceneName.find('/') != std::string::npos || sceneName.ends_with(".json")) return sceneName;
    return "scenes/" + sceneName + ".json";
}

namespace {

void LoadNow(platform::World& world, const std::string& sceneName) {
    try {
        world.LoadScene(ScenePath(sceneName));
    } catch (const platform::LoadError& e) {
        world.log().Error(std::string("scene ") + sceneName + " could not be loaded: " + e.what());
        // Loads asked for by LoadSceneOnAwake also end up here, so this can run without a
        // BeginLoad before it.
        if (LoadingScreen* l = LoadingScreen::Instance()) l->EndLoading();
        if (PromptScreen* p = PromptScreen::Instance())
            p->ShowPromptScreen("场景加载失败：" + sceneName, [] {});
    }
}

}  // namespace

void LoadSceneWithLoadingScreen(platform::Component& caller, const std::string& sceneName) {
    if (LoadingScreen* l = LoadingScreen::Instance()) l->BeginLoad("正在加载场景... ...");
    // Taken from the caller now, because the scheduled call must not touch the caller; the scene
    // name is copied for the same reason.
    platform::World& world = caller.world();
    // A world-lifetime owner: the caller itself is among what the load destroys.
    world.ScheduleCall(std::make_shared<platform::Life>(), 0,
                       [&world, sceneName] { LoadNow(world, sceneName); });
}

void SceneLoadHelper::LoadScene(std::string sceneName) {
    LoadSceneWithLoadingScreen(*this, sceneName);
}

void LoadSceneButton::Awake() {
    // The handler reads sceneName when clicked, not here, so a later change to the field counts.
    if (auto* b = GetComponent<platform::Button>())
        b->onClick.Add([this] { LoadSceneWithLoadingScreen(*this, sceneName); }, life());
}

void LoadSceneOnAwake::Awake() {
    platform::World& w = world();
    // Copied because the scheduled call captures no pointer to this component.
    const std::string name = sceneName;
    // Loading replaces this scene, so it cannot happen while this scene is still being woken.
    w.ScheduleCall(std::make_shared<platform::Life>(), 0, [&w, name] { LoadNow(w, name); });
}

void SceneLoadHelper::Describe(platform::TypeBuilder<SceneLoadHelper>& t) {
    t.Operation("LoadScene", &SceneLoadHelper::LoadScene);
}

void LoadSceneButton::Describe(platform::TypeBuilder<LoadSceneButton>& t) {
    t.Field("sceneName", &LoadSceneButton::sceneName);
}

void LoadSceneOnAwake::Describe(platform::TypeBuilder<LoadSceneOnAwake>& t) {
    t.Field("sceneName", &LoadSceneOnAwake::sceneName);
}

VELKOR_COMPONENT(SceneLoadHelper);
VELKOR_COMPONENT(LoadSceneButton);
VELKOR_COMPONENT(LoadSceneOnAwake);

}  // namespace menus
