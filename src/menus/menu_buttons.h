#pragma once
// Small menu buttons: switch panels, quit, open a web page.
#include <string>

#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace menus {

class PanelSwitchButton : public platform::Component {
public:
    platform::Ref<platform::GameObject> fromPanel;
    platform::Ref<platform::GameObject> toPanel;
    void Awake() override;
    void SwitchPanel();
    static void Describe(platform::TypeBuilder<PanelSwitchButton>& t);
};

class ExitButton : public platform::Component {
public:
    void Awake() override;
    static void Describe(platform::TypeBuilder<ExitButton>& t);
};

class LinkButton : public platform::Component {
public:
    std::string url;
    void Awake() override;
    static void Describe(platform::TypeBuilder<LinkButton>& t);
};

}  // namespace menus
