#pragma once
// Input actions: named actions with a phase (started, performed, canceled), a value and the device
// that produced them, fed from raw controls (keys, mouse, gamepad, touches, gyroscope) through a
// binding table in data. Backends and bots feed raw controls; game code listens to actions.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/vec.h"
#include "platform/core/event.h"
#include "platform/core/field_codec.h"
#include "platform/core/world.h"

namespace platform {

enum class InputDevice { Keyboard = 0, Mouse = 1, Gamepad = 2, Touchscreen = 3, Gyroscope = 4 };
enum class InputActionPhase { Started = 0, Performed = 1, Canceled = 2 };
// What an action yields: a button (0/1 as float), an axis, a 2D vector or a 3D vector.
enum class InputValueType { Button = 0, Axis = 1, Vector2 = 2, Vector3 = 3 };

struct InputActionContext {
    std::string action;
    InputActionPhase phase = InputActionPhase::Performed;
    InputDevice device = InputDevice::Keyboard;
    float axis = 0;
    common::Vec2 vector2;
    common::Vec3 vector3;
    bool started() const { return phase == InputActionPhase::Started; }
    bool performed() const { return phase == InputActionPhase::Performed; }
    bool canceled() const { return phase == InputActionPhase::Canceled; }
    float ReadFloat() const { return axis; }
    common::Vec2 ReadVector2() const { return vector2; }
    common::Vec3 ReadVector3() const { return vector3; }
};

// One finger on the touch screen, as the backend last reported it.
enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };
struct Touch {
    int64_t fingerId = 0;
    TouchPhase phase = TouchPhase::Began;
    common::Vec2 startPosition;  // screen pixels, origin bottom-left
    common::Vec2 position;
    common::Vec2 delta;  // since the last frame
    bool ended() const { return phase == TouchPhase::Ended || phase == TouchPhase::Canceled; }
};

// The device's gyroscope: rotation rates in radians per second about the device axes.
struct Gyroscope {
    bool available = false;
    bool enabled = false;
    float updateInterval = 0.1f;
    common::Vec3 rotationRate;
    common::Vec3 rotationRateUnbiased;
};

// What the person holds, as far as the screen cares: on-screen controls are for fingers only.
enum class DeviceKind { Touch = 0, KeyboardMouse = 1, Gamepad = 2 };

// How a gamepad's analogue parts become values, fractions of full travel: a stick inside the dead
// zone rests (worn sticks never centre exactly); a trigger presses past `triggerPress` and lets go
// below `triggerRelease`, so a finger resting near the threshold does not flicker the button.
struct GamepadTuning {
    float stickDeadZone = 0.2f;
    float triggerPress = 0.5f;
    float triggerRelease = 0.3f;
};

// The mouse cursor: locked (captured by the game) or free, shown or hidden.
struct Cursor {
    bool locked = false;
    bool visible = true;
};

class InputSystem {
public:
    explicit InputSystem(World& w);
    static InputSystem& Current() { return World::Current().Get<InputSystem>(); }

    // Loads a binding table (data path, default "input/bindings.json"); throws LoadError naming the
    // file, the action and the control when bad, and keeps the table it had.
    void LoadBindings(std::string_view path);
    // What a control yields ("mouse/delta" a 2D vector, "keyboard/w" a button), nothing for a name
    // no device has.
    static std::optional<InputValueType> ControlType(std::string_view control);

    // Listeners of one action by name.
    Event<const InputActionContext&>& Action(const std::string& name) { return actions_[name]; }

    // Raw controls, named as in the binding table ("keyboard/w", "mouse/left", "mouse/delta",
    // "mouse/scroll", "gamepad/leftStick", "gamepad/rightTrigger", "gyroscope/rotation").
    void SetButton(const std::string& control, bool down);
    void SetAxis(const std::string& control, float value);
    void SetVector2(const std::string& control, common::Vec2 value);
    void SetVector3(const std::string& control, common::Vec3 value);

    // Whether mouse button 0 (left), 1 (right) or 2 (middle) went down during the current frame
    // (raw input arrives before the frame's updates run).
    bool MouseButtonDownThisFrame(int button) const;

    // The kind of device used last (the backends report it); before any use, touch on a device with
    // a touch screen and keyboard and mouse elsewhere.
    DeviceKind lastDevice() const {
        return usedDevice_ ? *usedDevice_ : hasTouchscreen ? DeviceKind::Touch : DeviceKind::KeyboardMouse;
    }
    void UseDevice(DeviceKind kind) { usedDevice_ = kind; }

    Cursor cursor;
    // The touch screen's fingers in the order they went down (empty without a touch screen);
    // `hasTouchscreen` tells whether the device has one at all.
    std::vector<Touch> touches;
    bool hasTouchscreen = false;
    Gyroscope gyroscope;
    // From the binding table's "gamepad" entry.
    GamepadTuning gamepad;

private:
    struct Binding {
        std::string action;
        InputValueType type;
        // For a 2D composite made of buttons ("up", "down", "left", "right").
        std::string part;
        float scale = 1;
    };
    struct ActionState {
        InputValueType type = InputValueType::Button;
        bool active = false;
        float axis = 0;
        common::Vec2 v2;
        common::Vec3 v3;
        std::map<std::string, float> parts;  // composite parts by name
    };
    void Emit(const std::string& action, ActionState& st, InputDevice device, bool nowActive);
    static InputDevice DeviceOf(const std::string& control);

    World& world_;
    std::map<std::string, Event<const InputActionContext&>> actions_;
    std::multimap<std::string, Binding> bindings_;
    std::map<std::string, ActionState> states_;
    int64_t mouseDownFrame_[3] = {-1, -1, -1};
    std::optional<DeviceKind> usedDevice_;
};

}  // namespace platform

template <>
struct platform::EnumNames<platform::DeviceKind> {
    static constexpr const char* const names[] = {"touch", "keyboardMouse", "gamepad"};
    static constexpr int count = 3;
};
