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

// Puts its object under another one when created: a scene adds an entry to a panel that a shared
// template owns (the match's leave button in the game menu) without copying the template.
class ParentOnAwake : public platform::Component {
public:
    platform::Ref<platform::GameObject> parent;
    void Awake() override;
    static void Describe(platform::TypeBuilder<ParentOnAwake>& t);
};

}  // namespace menus
