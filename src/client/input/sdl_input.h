#pragma once
// One window's SDL events into one world: keys and mouse buttons as the raw controls the binding table
// names ("keyboard/w", "mouse/left"), mouse motion and wheel as one value per frame, the free mouse as
// the pointer of the user interface, the cursor lock as SDL's relative mouse mode, window close as
// Quit, focus loss as the release of everything held, background and foreground as pause and resume.
// Over a menu (the cursor free) a pad works the interface too: the left stick moves the pointer, the
// south button clicks. Fingers on a touch screen are pointers of the user interface of their own (a thumb on
// the stick and another on fire at once) and the touch list that slide areas read. Gamepads and the gyroscope
// go through SdlGamepads. Each event names the kind of device in use, which decides whether the on-screen
// controls show and whether a free cursor is drawn (not while a thumb or a pad plays).
#include <SDL.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "client/input/sdl_gamepad.h"
#include "common/vec.h"

namespace platform {
class World;
}

namespace client {

class SdlInput {
public:
    explicit SdlInput(platform::World& world);
    ~SdlInput();

    // The real-time runner's pre-frame hook: every queued event, then the frame's motion and wheel
    // and the cursor state.
    void Pump();
    // One event (Pump's work; tests hand in events of their own).
    void Handle(const SDL_Event& event);
    // Sends the motion and wheel gathered since the last call and applies the cursor state.
    void EndFrame();
    // Ages the touch list before a new frame's events: lifted fingers go, the others stand still
    // until they move again (Pump's first step).
    void BeginFrame();

    // The window's size in points and its drawable size in pixels: pointer positions go to the user
    // interface with the origin at the bottom left, in the screen's canvas units (pixels without one).
    void SetWindowSize(int width, int height, int pixelWidth, int pixelHeight);
    // Raised with the drawable size in pixels when the window changes size.
    std::function<void(int pixelWidth, int pixelHeight)> onResize;

    // Whether SDL was last asked for relative mouse mode (the cursor locked to the game).
    bool relativeMouse() const { return relative_; }
    // Raw controls held down now.
    const std::set<std::string>& held() const { return held_; }
    // Whether SDL was last asked to draw the cursor.
    bool cursorShown() const { return cursorShown_; }
    SdlGamepads& gamepads() { return *gamepads_; }

    // The binding table's name of a key ("keyboard/leftShift"), empty for keys it has no name for.
    static std::string ControlOf(SDL_Scancode key);

private:
    void Press(const std::string& control, bool down);
    void ReleaseAll();
    common::Vec2 PointerAt(int x, int y) const;
    common::Vec2 PointerAt(float x, float y) const;
    void Finger(const SDL_TouchFingerEvent& f, uint32_t type);
    // Typing into the focused text field of the user interface: SDL's text events, and Backspace,
    // Enter and Escape while a field has the focus (true: the event was the field's).
    bool TypeText(const SDL_Event& e);
    // SDL sends text (and a phone shows its keyboard) only while a field has the focus.
    void SyncTextInput();
    void PadPointer();
    void PadButton(const std::string& control, bool down);

    platform::World& world_;
    std::set<std::string> held_;
    common::Vec2 motion_, lastMotion_;
    float wheel_ = 0, lastWheel_ = 0;
    bool relative_ = false, cursorShown_ = true;
    int width_ = 0, height_ = 0, pixelWidth_ = 0, pixelHeight_ = 0;
    // SDL's finger ids to the user interface's pointer ids (small numbers past the mouse's).
    std::map<SDL_FingerID, int> fingers_;
    int nextFinger_ = 1;
    std::unique_ptr<SdlGamepads> gamepads_;
    // The mouse pointer's place in window points, which a pad's stick moves over a menu.
    float pointerX_ = -1, pointerY_ = -1;
    bool padPointing_ = false;
};

}  // namespace client
