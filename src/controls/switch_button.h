#pragma once
// An on-screen button with a state: held (active while pressed) or toggled (each press flips it); a
// double click switches between the two behaviours.
#include "platform/core/event.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace controls {

class SwitchButton : public platform::PointerHandler {
public:
    enum class EnterStateEvent { PointerEnter = 0, PointerDown = 1 };
    enum class ExitStateEvent { PointerExit = 0, PointerUp = 1 };

    bool canSwitchHoldAndPress = true;
    float doubleClickTime = 0.3f;
    common::Color normalColor = common::Color::White();
    common::Color activeColor{0.5f, 0.5f, 0.5f, 1};
    bool hold = false;
    EnterStateEvent enterStateEvent = EnterStateEvent::PointerDown;
    ExitStateEvent exitStateEvent = ExitStateEvent::PointerUp;
    platform::Event<bool> onActiveStateChange;

    bool Active() const { return _active; }
    // Tints the image and raises onActiveStateChange when the state changes.
    void SetActive(bool active);

    void Awake() override;
    void OnDisable() override;
    void OnPointerDown(const platform::PointerEventData&) override;
    void OnPointerUp(const platform::PointerEventData&) override;
    void OnPointerEnter(const platform::PointerEventData&) override;
    void OnPointerExit(const platform::PointerEventData&) override;
    void OnPointerClick(const platform::PointerEventData&) override;
    static void Describe(platform::TypeBuilder<SwitchButton>& t);

private:
    void Enter();
    void Exit();
    platform::Ref<platform::Image> _image;
    bool _active = false;
    // Long ago, so a first click in the opening moments of the game is not half of a double click.
    double _lastClickTime = -1e9;
};

}  // namespace controls
