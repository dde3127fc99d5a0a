#include "client/input/sdl_input.h"

#include <algorithm>

#include "platform/core/world.h"
#include "platform/input/input_system.h"
#include "platform/render/screen.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"

namespace client {

using common::Vec2;
using platform::World;

namespace {
// The user interface's id of the mouse pointer.
constexpr int kMousePointer = -1;

const char* MouseButtonControl(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return "mouse/left";
        case SDL_BUTTON_RIGHT:
            return "mouse/right";
        case SDL_BUTTON_MIDDLE:
            return "mouse/middle";
    }
    return nullptr;
}
}  // namespace

SdlInput::SdlInput(World& world) : world_(world), gamepads_(std::make_unique<SdlGamepads>(world)) {
    // A touch screen known before the first finger: the on-screen controls show from the start.
    if (SDL_GetNumTouchDevices() > 0) world_.Get<platform::InputSystem>().hasTouchscreen = true;
    gamepads_->onButton = [this](const std::string& control, bool down) { PadButton(control, down); };
}

SdlInput::~SdlInput() = default;

namespace {
void Use(World& world, platform::DeviceKind kind) {
    world.Get<platform::InputSystem>().UseDevice(kind);
}
}  // namespace

std::string SdlInput::ControlOf(SDL_Scancode key) {
    // Scancodes name places on the keyboard, so W A S D stay where they are on any layout.
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z)
        return std::string("keyboard/") + static_cast<char>('a' + (key - SDL_SCANCODE_A));
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9)
        return std::string("keyboard/") + static_cast<char>('1' + (key - SDL_SCANCODE_1));
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F12)
        return "keyboard/f" + std::to_string(1 + (key - SDL_SCANCODE_F1));
    switch (key) {
        case SDL_SCANCODE_0:
            return "keyboard/0";
        case SDL_SCANCODE_LSHIFT:
            return "keyboard/leftShift";
        case SDL_SCANCODE_RSHIFT:
            return "keyboard/rightShift";
        case SDL_SCANCODE_LCTRL:
            return "keyboard/leftCtrl";
        case SDL_SCANCODE_RCTRL:
            return "keyboard/rightCtrl";
        case SDL_SCANCODE_LALT:
            return "keyboard/leftAlt";
        case SDL_SCANCODE_RALT:
            return "keyboard/rightAlt";
        case SDL_SCANCODE_SPACE:
            return "keyboard/space";
        case SDL_SCANCODE_ESCAPE:
            return "keyboard/escape";
        case SDL_SCANCODE_RETURN:
            return "keyboard/enter";
        case SDL_SCANCODE_TAB:
            return "keyboard/tab";
        case SDL_SCANCODE_BACKSPACE:
            return "keyboard/backspace";
        case SDL_SCANCODE_UP:
            return "keyboard/upArrow";
        case SDL_SCANCODE_DOWN:
            return "keyboard/downArrow";
        case SDL_SCANCODE_LEFT:
            return "keyboard/leftArrow";
        case SDL_SCANCODE_RIGHT:
            return "keyboard/rightArrow";
        default:
            return {};
    }
}

void SdlInput::SetWindowSize(int width, int height, int pixelWidth, int pixelHeight) {
    width_ = width;
    height_ = height;
    pixelWidth_ = pixelWidth;
    pixelHeight_ = pixelHeight;
}

Vec2 SdlInput::PointerAt(int x, int y) const {
    return PointerAt(static_cast<float>(x), static_cast<float>(y));
}

Vec2 SdlInput::PointerAt(float x, float y) const {
    // SDL counts points from the top left; the user interface counts pixels from the bottom left.
    const float sx = width_ > 0 ? static_cast<float>(pixelWidth_) / static_cast<float>(width_) : 1.0f;
    const float sy = height_ > 0 ? static_cast<float>(pixelHeight_) / static_cast<float>(height_) : 1.0f;
    const Vec2 pixel{x * sx, (static_cast<float>(height_) - y) * sy};
    // The canvas lays itself out in its own units (a fixed height, scaled to the screen).
    const auto* screen = world_.Find<platform::Screen>();
    return screen ? screen->PixelToCanvas(pixel) : pixel;
}

void SdlInput::Press(const std::string& control, bool down) {
    if (down ? !held_.insert(control).second : held_.erase(control) == 0) return;
    world_.Get<platform::InputSystem>().SetButton(control, down);
}

void SdlInput::ReleaseAll() {
    // A key let go while another window has the focus never reaches us: without this the character
    // would keep walking, or keep firing, after an Alt-Tab.
    const std::set<std::string> held = held_;
    for (const std::string& control : held) Press(control, false);
    motion_ = {};
    wheel_ = 0;
    if (auto* ui = world_.Find<platform::EventSystem>(); ui && ui->IsPointerDown(kMousePointer))
        ui->PointerUp(kMousePointer, {-1, -1});
    // Fingers lifted while the app was away never report it either.
    if (auto* ui = world_.Find<platform::EventSystem>())
        for (const auto& [finger, pointer] : fingers_) ui->PointerUp(pointer, {-1, -1});
    fingers_.clear();
    for (auto& t : world_.Get<platform::InputSystem>().touches) t.phase = platform::TouchPhase::Canceled;
    gamepads_->ReleaseAll();
}

void SdlInput::Handle(const SDL_Event& e) {
    World::Scope scope(world_);
    if (TypeText(e)) return;
    if (gamepads_->Handle(e)) return;
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:  // a phone's system ends the app
            world_.app().Quit();
            break;
        case SDL_APP_DIDENTERBACKGROUND:
            ReleaseAll();
            world_.app().SetPaused(true);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            world_.app().SetPaused(false);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    world_.app().Quit();
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    ReleaseAll();
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    int pw = e.window.data1, ph = e.window.data2;
                    if (SDL_Window* w = SDL_GetWindowFromID(e.window.windowID))
                        SDL_GL_GetDrawableSize(w, &pw, &ph);
                    SetWindowSize(e.window.data1, e.window.data2, pw, ph);
                    if (onResize) onResize(pw, ph);
                    break;
                }
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Held keys repeat; the input actions want the press and the release only.
            if (e.key.repeat) break;
            const std::string control = ControlOf(e.key.keysym.scancode);
            if (control.empty()) break;
            if (e.type == SDL_KEYDOWN) Use(world_, platform::DeviceKind::KeyboardMouse);
            Press(control, e.type == SDL_KEYDOWN);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            Finger(e.tfinger, e.type);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // SDL also reports a finger as the mouse; the finger itself was handled already.
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (down) Use(world_, platform::DeviceKind::KeyboardMouse);
            padPointing_ = false;
            pointerX_ = static_cast<float>(e.button.x);
            pointerY_ = static_cast<float>(e.button.y);
            // A free cursor works the user interface; a locked one is the game's alone.
            if (!relative_) {
                auto& ui = world_.Get<platform::EventSystem>();
                const Vec2 at = PointerAt(e.button.x, e.button.y);
                ui.PointerMove(kMousePointer, at);
                if (e.button.button == SDL_BUTTON_LEFT) {
                    if (down)
                        ui.PointerDown(kMousePointer, at);
                    else
                        ui.PointerUp(kMousePointer, at);
                }
            }
            if (const char* control = MouseButtonControl(e.button.button)) Press(control, down);
            break;
        }
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            // The pad's pointer warping the system's cursor: not the mouse moving.
            if (padPointing_ && e.motion.x == static_cast<int>(pointerX_) &&
                e.motion.y == static_cast<int>(pointerY_))
                break;
            Use(world_, platform::DeviceKind::KeyboardMouse);
            padPointing_ = false;
            pointerX_ = static_cast<float>(e.motion.x);
            pointerY_ = static_cast<float>(e.motion.y);
            if (relative_)
                // Up the screen is positive, as the game's vectors count.
                motion_ += Vec2(static_cast<float>(e.motion.xrel), static_cast<float>(-e.motion.yrel));
            else
                world_.Get<platform::EventSystem>().PointerMove(kMousePointer,
                                                                PointerAt(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            Use(world_, platform::DeviceKind::KeyboardMouse);
            wheel_ +=
                static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
            break;
    }
}

void SdlInput::Finger(const SDL_TouchFingerEvent& f, uint32_t type) {
    auto& input = world_.Get<platform::InputSystem>();
    input.hasTouchscreen = true;
    if (type == SDL_FINGERDOWN) {
        input.UseDevice(platform::DeviceKind::Touch);
        padPointing_ = false;
    }
    // Finger positions are fractions of the window.
    const Vec2 at = PointerAt(f.x * static_cast<float>(width_), f.y * static_cast<float>(height_));
    auto it = fingers_.find(f.fingerId);
    if (type == SDL_FINGERDOWN && it == fingers_.end())
        it = fingers_.emplace(f.fingerId, nextFinger_++).first;
    if (it == fingers_.end()) return;  // a finger that went down before this window knew it
    const int pointer = it->second;
    auto& ui = world_.Get<platform::EventSystem>();
    auto touch = std::find_if(input.touches.begin(), input.touches.end(),
                              [&](const platform::Touch& t) { return t.fingerId == pointer; });
    if (type == SDL_FINGERDOWN) {
        if (touch == input.touches.end())
            input.touches.push_back({pointer, platform::TouchPhase::Began, at, at, {}});
        ui.PointerMove(pointer, at);
        ui.PointerDown(pointer, at);
        return;
    }
    if (touch != input.touches.end()) {
        touch->delta += at - touch->position;
        touch->position = at;
        touch->phase = type == SDL_FINGERUP                          ? platform::TouchPhase::Ended
                       : touch->phase == platform::TouchPhase::Began ? platform::TouchPhase::Began
                                                                     : platform::TouchPhase::Moved;
    }
    if (type == SDL_FINGERMOTION) {
        ui.PointerMove(pointer, at);
        return;
    }
    ui.PointerUp(pointer, at);
    fingers_.erase(it);
}

bool SdlInput::TypeText(const SDL_Event& e) {
    platform::InputField* field = platform::InputField::Focused();
    if (!field) return false;
    if (e.type == SDL_TEXTINPUT) {
        field->Type(e.text.text);
        return true;
    }
    if (e.type != SDL_KEYDOWN) return false;
    // Held Backspace repeats, as in any text field.
    switch (e.key.keysym.scancode) {
        case SDL_SCANCODE_BACKSPACE:
            field->Backspace();
            return true;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_ESCAPE:
            field->DeactivateInputField();
            return true;
        default:
            return false;
    }
}

void SdlInput::SyncTextInput() {
    const bool want = platform::InputField::Focused() != nullptr;
    if (want == (SDL_IsTextInputActive() == SDL_TRUE)) return;
    if (want)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

void SdlInput::BeginFrame() {
    auto& touches = world_.Get<platform::InputSystem>().touches;
    std::erase_if(touches, [](const platform::Touch& t) { return t.ended(); });
    for (auto& t : touches) {
        t.phase = platform::TouchPhase::Stationary;
        t.delta = {};
    }
}

void SdlInput::EndFrame() {
    World::Scope scope(world_);
    auto& input = world_.Get<platform::InputSystem>();
    // Motion and wheel are amounts per frame: a frame without any ends the action.
    if (motion_.SqrLength() > 0 || lastMotion_.SqrLength() > 0) input.SetVector2("mouse/delta", motion_);
    if (wheel_ != 0 || lastWheel_ != 0) input.SetAxis("mouse/scroll", wheel_);
    lastMotion_ = motion_;
    lastWheel_ = wheel_;
    motion_ = {};
    wheel_ = 0;
    gamepads_->EndFrame(world_.unscaledDeltaTime());
    PadPointer();

    SyncTextInput();
    const platform::Cursor& cursor = input.cursor;
    if (cursor.locked != relative_) {
        relative_ = cursor.locked;
        SDL_SetRelativeMouseMode(relative_ ? SDL_TRUE : SDL_FALSE);
    }
    // A cursor the game leaves free is drawn only while the mouse is what the person uses: a thumb on
    // the glass or on a pad has no use for an arrow over the menu, and the mouse moving brings it back.
    const bool shown =
        cursor.visible && (input.lastDevice() == platform::DeviceKind::KeyboardMouse || padPointing_);
    if (shown != cursorShown_) {
        cursorShown_ = shown;
        SDL_ShowCursor(cursorShown_ ? SDL_ENABLE : SDL_DISABLE);
    }
}

void SdlInput::PadPointer() {
    auto& input = world_.Get<platform::InputSystem>();
    const Vec2 stick = gamepads_->leftStick();
    if (input.cursor.locked) padPointing_ = false;
    if (input.cursor.locked || stick.SqrLength() == 0 || width_ <= 0 || height_ <= 0) return;
    if (pointerX_ < 0) {
        pointerX_ = static_cast<float>(width_) / 2;
        pointerY_ = static_cast<float>(height_) / 2;
    }
    // Full travel crosses the window's height in a little over a second, whatever the frame rate.
    const float dt = world_.unscaledDeltaTime() > 0 ? world_.unscaledDeltaTime() : 1.0f / 60;
    const float speed = 0.8f * static_cast<float>(height_) * dt;
    pointerX_ = std::clamp(pointerX_ + stick.x * speed, 0.0f, static_cast<float>(width_ - 1));
    pointerY_ = std::clamp(pointerY_ - stick.y * speed, 0.0f, static_cast<float>(height_ - 1));
    padPointing_ = true;
    world_.Get<platform::EventSystem>().PointerMove(kMousePointer, PointerAt(pointerX_, pointerY_));
    // The system's cursor shows where the pointer is; SDL's report of the warp is a motion to the
    // same place and changes nothing.
    SDL_Window* window = SDL_GetMouseFocus() ? SDL_GetMouseFocus() : SDL_GetKeyboardFocus();
    if (window) SDL_WarpMouseInWindow(window, static_cast<int>(pointerX_), static_cast<int>(pointerY_));
}

void SdlInput::PadButton(const std::string& control, bool down) {
    // The south button clicks a menu's buttons where the pad's pointer is; in play it is the game's.
    if (control != "gamepad/buttonSouth" || world_.Get<platform::InputSystem>().cursor.locked || width_ <= 0)
        return;
    if (pointerX_ < 0) {
        pointerX_ = static_cast<float>(width_) / 2;
        pointerY_ = static_cast<float>(height_) / 2;
    }
    padPointing_ = true;
    auto& ui = world_.Get<platform::EventSystem>();
    const Vec2 at = PointerAt(pointerX_, pointerY_);
    ui.PointerMove(kMousePointer, at);
    if (down)
        ui.PointerDown(kMousePointer, at);
    else if (ui.IsPointerDown(kMousePointer))
        ui.PointerUp(kMousePointer, at);
}

void SdlInput::Pump() {
    {
        World::Scope scope(world_);
        BeginFrame();
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(e);
    EndFrame();
}

}  // namespace client
