/*
 * Cursor locking and visibility are switched together, on a click in the game or by calls through
 * the singleton. The state lives in the input system and would outlast this component, which is
 * why its destruction calls ShowMouse.
 */
#include "menus/mouse_hider.h"

#include "platform/input/input_system.h"
#include "platform/ui/event_system.h"

namespace menus {

using platform::World;

MouseHider* MouseHider::Instance() {
    return World::Current().Singleton<MouseHider>();
}

void MouseHider::Awake() {
    world().SetSingleton<MouseHider>(this);
}

void MouseHider::Update() {
    auto& input = world().Get<platform::InputSystem>();
    // The interface check keeps a click on a menu button from locking the cursor.
    if (input.MouseButtonDownThisFrame(0) &&
        !world().Get<platform::EventSystem>().IsPointerOverGameObject(-1))
        HideMouse();
}

void MouseHider::HideMouse() {
    auto& c = world().Get<platform::InputSystem>().cursor;
    c.locked = true;
    c.visible = false;
}

void MouseHider::ShowMouse() {
    auto& c = world().Get<platform::InputSystem>().cursor;
    c.locked = false;
    c.visible = true;
}

void MouseHider::Describe(platform::TypeBuilder<MouseHider>& t) {
    t.Operation("HideMouse", &MouseHider::HideMouse).Operation("ShowMouse", &MouseHider::ShowMouse);
}

VELKOR_COMPONENT(MouseHider);

}  // namespace menus
