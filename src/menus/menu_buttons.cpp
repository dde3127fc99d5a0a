/*
 * Menu behaviour is attached to buttons here: on Awake each button component hooks its action to
 * the Button on its own object, and the click then runs it. A separate component moves its object
 * under another parent on Awake.
 */
#include "menus/menu_buttons.h"

#include "platform/core/application.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

namespace menus {

namespace {
// The listener is bound to the component's life because the callers' lambdas capture a raw `this`.
// An object without a Button gets no listener.
template <typename F>
void OnClick(platform::Component& c, F f) {
    if (auto* b = c.GetComponent<platform::Button>()) b->onClick.Add(std::move(f), c.life());
}
}  // namespace

void PanelSwitchButton::Awake() {
    OnClick(*this, [this] { SwitchPanel(); });
}

void PanelSwitchButton::SwitchPanel() {
    // Either panel may be unset; the button then only opens or only closes one.
    if (platform::GameObject* from = fromPanel.get()) from->SetActive(false);
    if (platform::GameObject* to = toPanel.get()) to->SetActive(true);
}

void ExitButton::Awake() {
    OnClick(*this, [this] { world().app().Quit(); });
}

void LinkButton::Awake() {
    // The url is read at the click, so a change made after Awake still counts.
    OnClick(*this, [this] { world().app().OpenURL(url); });
}

void ParentOnAwake::Awake() {
    if (platform::GameObject* p = parent.get()) transform().SetParent(&p->transform(), false);
}

void ParentOnAwake::Describe(platform::TypeBuilder<ParentOnAwake>& t) {
    t.Field("parent", &ParentOnAwake::parent);
}

void PanelSwitchButton::Describe(platform::TypeBuilder<PanelSwitchButton>& t) {
    t.Field("fromPanel", &PanelSwitchButton::fromPanel)
        .Field("toPanel", &PanelSwitchButton::toPanel)
        .Operation("SwitchPanel", &PanelSwitchButton::SwitchPanel);
}

void ExitButton::Describe(platform::TypeBuilder<ExitButton>&) {}

void LinkButton::Describe(platform::TypeBuilder<LinkButton>& t) {
    t.Field("url", &LinkButton::url);
}

VELKOR_COMPONENT(PanelSwitchButton);
VELKOR_COMPONENT(ExitButton);
VELKOR_COMPONENT(LinkButton);
VELKOR_COMPONENT(ParentOnAwake);

}  // namespace menus
