#pragma once
// The loading screen of a scene: hidden when the scene starts, shown while the next one loads.
#include <string>

#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace menus {

class LoadingScreen : public platform::Component {
public:
    static LoadingScreen* Instance();

    platform::Ref<platform::Text> loadingMessageText;
    bool endLoadOnAwake = true;

    void BeginLoad(std::string loadingMessage);
    void EndLoading();
    void Awake() override;
    static void Describe(platform::TypeBuilder<LoadingScreen>& t);
};

}  // namespace menus
