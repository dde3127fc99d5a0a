#pragma once
// Shows its targets only while the person plays with one of the listed kinds of device: on-screen
// sticks and buttons are for fingers, and stand in the way of someone with a keyboard or a gamepad.
//
// Fields:
//   devices  list of "touch", "keyboardMouse", "gamepad": the kinds that show the targets
//            (default ["touch"]).
//   targets  the objects shown and hidden (references, as "GamePlayPanel/TouchControls"); empty
//            means this object's own children.
//   onShownChange  raised with true or false whenever the targets are shown or hidden.
//
// The kind of device is the one used last (a finger down, a key or mouse use, a pad's button or a
// stick out of its dead zone); before any use, touch on a device with a touch screen and keyboard
// and mouse elsewhere. Point it at group objects: a target's own children may be shown and hidden by
// other code (the fire button by the item in hand) and keep their state under a hidden group.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/registry.h"
#include "platform/input/input_system.h"

namespace controls {

class ShowOnDevice : public platform::Component {
public:
    std::vector<platform::DeviceKind> devices{platform::DeviceKind::Touch};
    std::vector<platform::Ref<platform::GameObject>> targets;
    platform::Event<bool> onShownChange;

    void Start() override;
    void Update() override { Apply(); }
    // Whether the targets are shown now.
    bool shown() const { return shown_ == 1; }
    static void Describe(platform::TypeBuilder<ShowOnDevice>& t);

private:
    void Apply();
    int shown_ = -1;  // not applied yet
};

}  // namespace controls
