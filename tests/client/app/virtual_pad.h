#pragma once
// A pad plugged in by a test: SDL reports it as any pad, with the standard layout (button i and axis i
// are SDL's own button and axis i). SDL's game controller subsystem must be running (SdlInput starts it).
#include <SDL.h>

#include <string>

namespace testsupport {

class VirtualPad {
public:
    VirtualPad() {
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index_ < 0) return;
        if (!SDL_IsGameController(index_)) {
            char guid[64];
            SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index_), guid, sizeof guid);
            std::string mapping = std::string(guid) + ",Test pad,";
            const char* buttons[] = {"a",
                                     "b",
                                     "x",
                                     "y",
                                     "back",
                                     "guide",
                                     "start",
                                     "leftstick",
                                     "rightstick",
                                     "leftshoulder",
                                     "rightshoulder",
                                     "dpup",
                                     "dpdown",
                                     "dpleft",
                                     "dpright"};
            for (int i = 0; i < 15; ++i) mapping += std::string(buttons[i]) + ":b" + std::to_string(i) + ",";
            const char* axes[] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};
            for (int i = 0; i < 6; ++i) mapping += std::string(axes[i]) + ":a" + std::to_string(i) + ",";
            SDL_GameControllerAddMapping(mapping.c_str());
        }
        joystick_ = SDL_JoystickOpen(index_);
        id_ = SDL_JoystickInstanceID(joystick_);
        // SDL spreads a trigger over the axis' whole range: its rest is the bottom of the range.
        Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
        Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    }
    ~VirtualPad() { Unplug(); }
    bool ok() const { return joystick_ != nullptr; }
    SDL_JoystickID id() const { return id_; }
    void Button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
    }
    // Travel as a fraction, -1..1 (SDL's own sign: a stick pushed up reads negative).
    void Axis(SDL_GameControllerAxis a, float travel) {
        SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<int16_t>(travel * 32767));
    }
    // A trigger's travel, 0..1.
    void Trigger(SDL_GameControllerAxis a, float travel) {
        SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<int16_t>(-32768 + travel * 65535));
    }
    void Unplug() {
        if (!joystick_) return;
        SDL_JoystickClose(joystick_);
        SDL_JoystickDetachVirtual(index_);
        joystick_ = nullptr;
    }

private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID id_ = -1;
};

}  // namespace testsupport
