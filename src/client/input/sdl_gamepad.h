#pragma once
// Gamepads through SDL's game controller layer (its database of standard mappings, so every pad has
// the same named buttons and sticks) and the gyroscope through SDL's sensors, into the input actions:
// buttons as "gamepad/buttonSouth" and the like, the left stick as "gamepad/leftStick" whenever it
// changes, the right stick as "gamepad/rightStick" every frame it is pushed (it turns the character
// at a rate, as the mouse turns it by its movement), triggers as the buttons "gamepad/leftTrigger"
// and "gamepad/rightTrigger". Pads come and go while the game runs; one that goes lets go of all it
// held. The gyroscope's readings go to the input system's gyroscope, from a phone's own sensor or
// from a pad that has one, once something enables it.
#include <SDL.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "common/vec.h"

namespace platform {
class World;
}

namespace client {

class SdlGamepads {
public:
    explicit SdlGamepads(platform::World& world);
    ~SdlGamepads();
    SdlGamepads(const SdlGamepads&) = delete;
    SdlGamepads& operator=(const SdlGamepads&) = delete;

    // A controller or sensor event; false for any other event.
    bool Handle(const SDL_Event& event);
    // After the frame's events: the right stick's turn for the frame that lasts `frameSeconds`, and
    // the sensors opened once the gyroscope is enabled.
    void EndFrame(float frameSeconds);
    // Lets go of every button, trigger and stick (the window lost the focus); the pads stay open.
    void ReleaseAll();

    size_t count() const { return pads_.size(); }
    // The left stick in use now, past its dead zone (the pad's pointer over a menu follows it).
    common::Vec2 leftStick() const { return leftSent_; }
    // Raised for every press and release of a pad button that counts (the first press, the last
    // release), before the input actions hear it.
    std::function<void(const std::string& control, bool down)> onButton;

    // A stick's reading past a radial dead zone, rescaled so that the travel just past it gives a
    // small value rather than a jump to the dead zone's size.
    static common::Vec2 DeadZone(common::Vec2 raw, float deadZone);
    // The binding table's name of a pad button, empty for those it has no name for.
    static std::string ControlOf(SDL_GameControllerButton button);

private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        std::set<std::string> held;
        common::Vec2 raw[2];    // left and right stick, -1..1, up positive
        common::Vec2 stick[2];  // past the dead zone
        bool trigger[2] = {false, false};
        bool hasGyro = false, gyroOn = false;
    };
    void Added(int deviceIndex);
    void Removed(SDL_JoystickID id);
    void Press(Pad& pad, const std::string& control, bool down);
    void Axis(Pad& pad, SDL_JoystickID id, SDL_GameControllerAxis axis, int16_t value);
    void Stick(Pad& pad, SDL_JoystickID id, int which);
    void Reading(const float* data);
    void SendLeft(common::Vec2 v);

    platform::World& world_;
    uint32_t subsystems_ = 0;  // the SDL subsystems this started
    std::map<SDL_JoystickID, Pad> pads_;
    // How many pads hold each control: two pads pressing one button make one press.
    std::map<std::string, int> holders_;
    // The pad whose stick moved last owns each stick's value.
    SDL_JoystickID stickOwner_[2] = {-1, -1};
    common::Vec2 leftSent_, rightSent_;
    // The phone's own gyroscope, opened once enabled.
    std::map<SDL_SensorID, SDL_Sensor*> sensors_;
    bool sensorsOpened_ = false;
};

}  // namespace client
