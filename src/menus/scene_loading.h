#pragma once
// Switching scenes from menus: through the loading screen (buttons and data-wired calls) or at once.
#include <string>

#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace menus {

// "main_menu" → "scenes/main_menu.json"; a name with a folder or ".json" is taken as it is.
std::string ScenePath(const std::string& sceneName);

// Shows the loading screen, then replaces the scene at the end of this frame's updates, so the
// button or handler that asked is not destroyed while it runs. A scene that cannot be loaded leaves
// the current one, hides the loading screen and shows a prompt naming it.
void LoadSceneWithLoadingScreen(platform::Component& caller, const std::string& sceneName);

class SceneLoadHelper : public platform::Component {
public:
    void LoadScene(std::string sceneName);
    static void Describe(platform::TypeBuilder<SceneLoadHelper>& t);
};

class LoadSceneButton : public platform::Component {
public:
    std::string sceneName;
    void Awake() override;
    static void Describe(platform::TypeBuilder<LoadSceneButton>& t);
};

class LoadSceneOnAwake : public platform::Component {
public:
    std::string sceneName;
    void Awake() override;
    static void Describe(platform::TypeBuilder<LoadSceneOnAwake>& t);
};

}  // namespace menus
