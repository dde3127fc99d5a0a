#include "client/input/sdl_gamepad.h"

#include <algorithm>
#include <cmath>

#include "platform/core/world.h"
#include "platform/input/input_system.h"

namespace client {

using common::Vec2;
using platform::World;

namespace {

float Unit(int16_t value) {
    return std::clamp(static_cast<float>(value) / 32767.0f, -1.0f, 1.0f);
}

const char* const kStickControls[2] = {"gamepad/leftStick", "gamepad/rightStick"};
const char* const kTriggerControls[2] = {"gamepad/leftTrigger", "gamepad/rightTrigger"};

}  // namespace

SdlGamepads::SdlGamepads(World& world) : world_(world) {
    // Pads are named by their place (south is the bottom face button) on every make, including those
    // whose labels sit elsewhere; the bindings say where a thumb goes, not what is printed.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    // Either may be missing on a platform without the other: a phone without pads still has its
    // gyroscope, a desktop without sensors still has its pads.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
        subsystems_ |= SDL_INIT_GAMECONTROLLER;
    else
        world_.log().Warning(std::string("gamepads are not available: ") + SDL_GetError());
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) == 0)
        subsystems_ |= SDL_INIT_SENSOR;
    else
        world_.log().Warning(std::string("the gyroscope is not available: ") + SDL_GetError());
    if (!(subsystems_ & SDL_INIT_SENSOR)) return;
    // Pads already plugged in announce themselves as added events; a phone's gyroscope does not.
    for (int i = 0; i < SDL_NumSensors(); ++i)
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_GYRO)
            world_.Get<platform::InputSystem>().gyroscope.available = true;
}

SdlGamepads::~SdlGamepads() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
    for (auto& [id, sensor] : sensors_) SDL_SensorClose(sensor);
    if (subsystems_) SDL_QuitSubSystem(subsystems_);
}

std::string SdlGamepads::ControlOf(SDL_GameControllerButton button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return "gamepad/buttonSouth";
        case SDL_CONTROLLER_BUTTON_B:
            return "gamepad/buttonEast";
        case SDL_CONTROLLER_BUTTON_X:
            return "gamepad/buttonWest";
        case SDL_CONTROLLER_BUTTON_Y:
            return "gamepad/buttonNorth";
        case SDL_CONTROLLER_BUTTON_BACK:
            return "gamepad/select";
        case SDL_CONTROLLER_BUTTON_START:
            return "gamepad/start";
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return "gamepad/leftStickPress";
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return "gamepad/rightStickPress";
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return "gamepad/leftShoulder";
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return "gamepad/rightShoulder";
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return "gamepad/dpadUp";
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return "gamepad/dpadDown";
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return "gamepad/dpadLeft";
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return "gamepad/dpadRight";
        default:
            return {};
    }
}

Vec2 SdlGamepads::DeadZone(Vec2 raw, float deadZone) {
    const float length = raw.Length();
    if (length <= deadZone || length <= 0) return {};
    // Radial, so a diagonal is not cut to an axis; the square's corners are pulled in to the circle.
    const float scaled = std::min(1.0f, (length - deadZone) / (1.0f - deadZone));
    return raw * (scaled / length);
}

bool SdlGamepads::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            Added(e.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            Removed(e.cdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            auto it = pads_.find(e.cbutton.which);
            const std::string control = ControlOf(static_cast<SDL_GameControllerButton>(e.cbutton.button));
            if (it != pads_.end() && !control.empty())
                Press(it->second, control, e.type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            auto it = pads_.find(e.caxis.which);
            if (it != pads_.end())
                Axis(it->second, e.caxis.which, static_cast<SDL_GameControllerAxis>(e.caxis.axis),
                     e.caxis.value);
            return true;
        }
        case SDL_CONTROLLERSENSORUPDATE:
            if (e.csensor.sensor == SDL_SENSOR_GYRO && pads_.contains(e.csensor.which))
                Reading(e.csensor.data);
            return true;
        case SDL_SENSORUPDATE:
            if (sensors_.contains(e.sensor.which)) Reading(e.sensor.data);
            return true;
        case SDL_JOYDEVICEADDED:
            // A joystick SDL has no standard mapping for never becomes a game controller: say why it
            // does nothing, rather than leave a player guessing.
            if (!SDL_IsGameController(e.jdevice.which)) {
                const char* name = SDL_JoystickNameForIndex(e.jdevice.which);
                world_.log().Info(std::string("the joystick \"") + (name ? name : "?") +
                                  "\" has no standard gamepad mapping and is not used");
            }
            return true;
    }
    return false;
}

void SdlGamepads::Added(int deviceIndex) {
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) {
        world_.log().Warning(std::string("a gamepad could not be opened: ") + SDL_GetError());
        return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // SDL announces a pad present at start-up both by enumeration and by event: open it once.
    if (pads_.contains(id)) {
        SDL_GameControllerClose(controller);
        return;
    }
    Pad& pad = pads_[id];
    pad.controller = controller;
    pad.hasGyro = SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) == SDL_TRUE;
    if (pad.hasGyro) world_.Get<platform::InputSystem>().gyroscope.available = true;
    const char* name = SDL_GameControllerName(controller);
    world_.log().Info(std::string("gamepad \"") + (name ? name : "?") + "\" connected");
}

void SdlGamepads::Removed(SDL_JoystickID id) {
    auto it = pads_.find(id);
    if (it == pads_.end()) return;
    World::Scope scope(world_);
    Pad& pad = it->second;
    // Unplugged with the trigger down: the gun must stop, as it does when the trigger is let go.
    const std::set<std::string> held = pad.held;
    for (const std::string& control : held) Press(pad, control, false);
    for (int s = 0; s < 2; ++s) {
        pad.raw[s] = {};
        Stick(pad, id, s);
    }
    SDL_GameControllerClose(pad.controller);
    pads_.erase(it);
    auto& gyro = world_.Get<platform::InputSystem>().gyroscope;
    if (!sensors_.empty() ||
        std::any_of(pads_.begin(), pads_.end(), [](auto& p) { return p.second.hasGyro; }))
        return;
    gyro.available = false;
    gyro.rotationRate = gyro.rotationRateUnbiased = {};
}

void SdlGamepads::Press(Pad& pad, const std::string& control, bool down) {
    if (down ? !pad.held.insert(control).second : pad.held.erase(control) == 0) return;
    auto& input = world_.Get<platform::InputSystem>();
    if (down) input.UseDevice(platform::DeviceKind::Gamepad);
    int& n = holders_[control];
    n += down ? 1 : -1;
    // Only the first press and the last release count, whichever pads made them.
    if ((down && n == 1) || (!down && n == 0)) {
        if (onButton) onButton(control, down);
        input.SetButton(control, down);
    }
}

void SdlGamepads::Axis(Pad& pad, SDL_JoystickID id, SDL_GameControllerAxis axis, int16_t value) {
    const auto& tuning = world_.Get<platform::InputSystem>().gamepad;
    switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            pad.raw[0].x = Unit(value);
            return Stick(pad, id, 0);
        case SDL_CONTROLLER_AXIS_LEFTY:
            pad.raw[0].y = -Unit(value);  // SDL counts down the pad, the game up the screen
            return Stick(pad, id, 0);
        case SDL_CONTROLLER_AXIS_RIGHTX:
            pad.raw[1].x = Unit(value);
            return Stick(pad, id, 1);
        case SDL_CONTROLLER_AXIS_RIGHTY:
            pad.raw[1].y = -Unit(value);
            return Stick(pad, id, 1);
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
            const int t = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 0 : 1;
            const float travel = Unit(value);
            const bool down = pad.trigger[t] ? travel >= tuning.triggerRelease : travel > tuning.triggerPress;
            if (down == pad.trigger[t]) return;
            pad.trigger[t] = down;
            Press(pad, kTriggerControls[t], down);
            return;
        }
        default:
            return;
    }
}

void SdlGamepads::Stick(Pad& pad, SDL_JoystickID id, int which) {
    auto& input = world_.Get<platform::InputSystem>();
    const Vec2 v = DeadZone(pad.raw[which], input.gamepad.stickDeadZone);
    if (v == pad.stick[which]) return;
    pad.stick[which] = v;
    if (v.SqrLength() > 0) {
        input.UseDevice(platform::DeviceKind::Gamepad);
        stickOwner_[which] = id;
    } else if (stickOwner_[which] != id) {
        return;  // another pad's stick is the one in use
    }
    if (which == 0) SendLeft(v);
}

void SdlGamepads::SendLeft(Vec2 v) {
    if (v == leftSent_) return;
    leftSent_ = v;
    world_.Get<platform::InputSystem>().SetVector2(kStickControls[0], v);
}

void SdlGamepads::Reading(const float* data) {
    World::Scope scope(world_);
    auto& gyro = world_.Get<platform::InputSystem>().gyroscope;
    // SDL's axes are those of a phone held upright and of a pad held in front of you (x pitch, y yaw,
    // z roll, radians per second); its readings are the platform's calibrated ones, already
    // corrected for drift, so both rates are the same.
    gyro.rotationRate = gyro.rotationRateUnbiased = {data[0], data[1], data[2]};
    // Also a control of its own, for binding data that wants the rate as an action.
    world_.Get<platform::InputSystem>().SetVector3("gyroscope/rotation", gyro.rotationRate);
}

void SdlGamepads::EndFrame(float frameSeconds) {
    World::Scope scope(world_);
    auto& input = world_.Get<platform::InputSystem>();
    // The right stick turns at a rate: each frame turns by its share of the stick's value, counted in
    // sixtieths of a second so that the turning speed does not follow the frame rate. Squaring the
    // length keeps small pushes fine for aiming and full ones quick.
    Vec2 right;
    if (auto it = pads_.find(stickOwner_[1]); it != pads_.end()) right = it->second.stick[1];
    const float frames = (frameSeconds > 0 ? frameSeconds : 1.0f / 60) * 60;
    const Vec2 turn = right * (right.Length() * frames);
    if (turn.SqrLength() > 0 || rightSent_.SqrLength() > 0) input.SetVector2(kStickControls[1], turn);
    rightSent_ = turn;

    auto& gyro = input.gyroscope;
    if (!gyro.enabled) return;
    for (auto& [id, pad] : pads_)
        if (pad.hasGyro && !pad.gyroOn)
            pad.gyroOn = SDL_GameControllerSetSensorEnabled(pad.controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    if (sensorsOpened_ || !(subsystems_ & SDL_INIT_SENSOR)) return;
    sensorsOpened_ = true;
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
        if (SDL_Sensor* sensor = SDL_SensorOpen(i)) sensors_[SDL_SensorGetInstanceID(sensor)] = sensor;
    }
}

void SdlGamepads::ReleaseAll() {
    World::Scope scope(world_);
    for (auto& [id, pad] : pads_) {
        const std::set<std::string> held = pad.held;
        for (const std::string& control : held) Press(pad, control, false);
        pad.trigger[0] = pad.trigger[1] = false;
        for (int s = 0; s < 2; ++s) pad.raw[s] = pad.stick[s] = {};
    }
    SendLeft({});
    // The next frame's turn is zero and ends the action.
}

}  // namespace client
