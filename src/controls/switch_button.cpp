/*
 * Turns pointer events into one active flag. Down and enter lead to Enter, up and exit to Exit,
 * each only if it is the configured event, and both change the flag through SetActive. With hold
 * set, Enter switches on and Exit off; otherwise Enter flips the flag and Exit does nothing. A
 * double click flips hold itself.
 */
#include "controls/switch_button.h"

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace controls {

void SwitchButton::Awake() {
    _image = platform::Ref<platform::Image>(GetComponent<platform::Image>());
    if (platform::Image* i = _image.get()) i->color = normalColor;
}

void SwitchButton::SetActive(bool active) {
    if (active == _active) return;
    if (platform::Image* i = _image.get()) i->color = active ? activeColor : normalColor;
    // Stored before the event is raised, so a listener that asks Active() sees the new state.
    _active = active;
    onActiveStateChange.Raise(active);
}

void SwitchButton::OnDisable() {
    // A hidden button lets go, so nothing stays pressed behind the player's back.
    SetActive(false);
}

void SwitchButton::Enter() {
    SetActive(hold ? true : !_active);
}

void SwitchButton::Exit() {
    if (hold) SetActive(false);
}

void SwitchButton::OnPointerDown(const platform::PointerEventData&) {
    if (enterStateEvent == EnterStateEvent::PointerDown) Enter();
}

void SwitchButton::OnPointerEnter(const platform::PointerEventData&) {
    if (enterStateEvent == EnterStateEvent::PointerEnter) Enter();
}

void SwitchButton::OnPointerUp(const platform::PointerEventData&) {
    if (exitStateEvent == ExitStateEvent::PointerUp) Exit();
}

void SwitchButton::OnPointerExit(const platform::PointerEventData&) {
    if (exitStateEvent == ExitStateEvent::PointerExit) Exit();
}

void SwitchButton::OnPointerClick(const platform::PointerEventData&) {
    const double now = world().time();
    // With doubleClickTime 0.3, clicks at 5.0 s and 5.2 s flip hold. The second click's time is
    // not stored, so the window still counts from 5.0 s.
    if (canSwitchHoldAndPress && now - _lastClickTime <= doubleClickTime) {
        hold = !hold;
        return;
    }
    _lastClickTime = now;
}

void SwitchButton::Describe(platform::TypeBuilder<SwitchButton>& t) {
    t.Field("canSwitchHoldAndPress", &SwitchButton::canSwitchHoldAndPress)
        .Field("doubleClickTime", &SwitchButton::doubleClickTime)
        .Field("normalColor", &SwitchButton::normalColor)
        .Field("activeColor", &SwitchButton::activeColor)
        .Field("hold", &SwitchButton::hold)
        .Field("enterStateEvent", &SwitchButton::enterStateEvent)
        .Field("exitStateEvent", &SwitchButton::exitStateEvent)
        .EventField("onActiveStateChange", &SwitchButton::onActiveStateChange)
        .Operation("SetActive", &SwitchButton::SetActive);
}

VELKOR_COMPONENT(SwitchButton);

}  // namespace controls
