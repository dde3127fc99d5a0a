// SDL's events as the game's input: keys and buttons through the binding table, the mouse as the user
// interface's pointer while free and as turning while locked, focus loss, closing, and the runner's
// pre-frame hook that puts them ahead of the frame that reads them.
#include "client/input/sdl_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/switch_button.h"
#include "menus/mouse_hider.h"
#include "platform/core/runner.h"
#include "platform/input/input_system.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"
#include "support/test_world.h"

using platform::InputActionContext;
using platform::World;

namespace {

SDL_Event Key(SDL_Scancode code, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
SDL_Event Button(uint8_t button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event Motion(int x, int y, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}
SDL_Event Window(SDL_WindowEventID id, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = id;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

SDL_Event FingerEvent(uint32_t type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// A world with the shipped binding table and a log of every action as "Name:phase".
struct Fixture {
    World world{testsupport::TestWorldOptions("input", 1)};
    World::Scope scope{world};
    platform::InputSystem& input = world.Get<platform::InputSystem>();
    client::SdlInput sdl{world};
    std::vector<std::string> log;
    std::vector<InputActionContext> seen, last;  // last: what the last Take returned
    Fixture() {
        input.LoadBindings("input/bindings.json");
        for (const char* a : {"Move", "Rotate", "Fire", "Zoom", "Walk", "EquipNade", "OpenGameMenu"})
            input.Action(a).Add([this](const InputActionContext& c) {
                static const char* phases[] = {"started", "performed", "canceled"};
                log.push_back(c.action + ":" + phases[static_cast<int>(c.phase)]);
                seen.push_back(c);
            });
        sdl.SetWindowSize(800, 600, 800, 600);
    }
    std::vector<std::string> Take() {
        auto out = std::move(log);
        log.clear();
        last = std::move(seen);
        seen.clear();
        return out;
    }
};

}  // namespace

TEST(SdlInput, KeysDriveTheBoundActionsAndLosingTheFocusLetsGoOfEverythingHeld) {
    Fixture f;
    f.sdl.Handle(Key(SDL_SCANCODE_W, true));
    f.sdl.Handle(Key(SDL_SCANCODE_W, true, /*repeat=*/true));  // held keys repeat: no new press
    f.sdl.Handle(Key(SDL_SCANCODE_D, true));
    f.sdl.Handle(Key(SDL_SCANCODE_LSHIFT, true));
    f.sdl.Handle(Key(SDL_SCANCODE_4, true));
    EXPECT_EQ(f.Take(),
              (std::vector<std::string>{"Move:started", "Move:performed", "Move:performed", "Walk:started",
                                        "Walk:performed", "EquipNade:started", "EquipNade:performed"}));
    EXPECT_EQ(f.last[2].ReadVector2(), common::Vec2(1, 1));
    f.sdl.Handle(Key(SDL_SCANCODE_4, false));
    f.sdl.Handle(Key(SDL_SCANCODE_PRINTSCREEN, true));  // no name in the table: ignored
    EXPECT_EQ(f.Take(), std::vector<std::string>{"EquipNade:canceled"});
    EXPECT_EQ(f.sdl.held().size(), 3u);

    // Alt-Tab with W, D and Shift down: their releases go to the other window.
    f.sdl.Handle(Window(SDL_WINDOWEVENT_FOCUS_LOST));
    auto after = f.Take();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"Move:canceled", "Move:performed", "Walk:canceled"}));
    EXPECT_TRUE(f.sdl.held().empty());
    // The real releases that come later change nothing.
    f.sdl.Handle(Key(SDL_SCANCODE_W, false));
    EXPECT_TRUE(f.Take().empty());
}

TEST(SdlInput, AFreeMouseWorksTheInterfaceAndALockedOneTurnsFiresAndZooms) {
    Fixture f;
    auto& canvas = f.world.CreateObject("Canvas");
    canvas.AddComponent<platform::Canvas>().screenSize = {800, 600};
    auto& button = f.world.CreateObject("button", &canvas.transform());
    auto& rect = button.AddComponent<platform::RectTransform>();
    rect.anchorMin = rect.anchorMax = {0, 1};  // 100 x 100 at the top left corner
    rect.pivot = {0, 1};
    button.AddComponent<platform::Image>();
    int clicks = 0;
    button.AddComponent<platform::Button>().onClick.Add([&] { ++clicks; });

    // The canvas counts 1080 units up an 800 x 600 screen: the button covers its top left 100 x 100
    // units, 55 x 55 points of the window.
    f.world.Get<platform::Screen>().SetSize(800, 600);
    // Free: SDL's top-left point (50, 50) is the button's; motion does not turn.
    f.sdl.Handle(Motion(50, 50, 5, 0));
    f.sdl.Handle(Button(SDL_BUTTON_LEFT, true, 50, 50));
    f.sdl.Handle(Button(SDL_BUTTON_LEFT, false, 50, 50));
    f.sdl.Handle(Button(SDL_BUTTON_LEFT, true, 60, 50));  // past its right edge
    f.sdl.Handle(Button(SDL_BUTTON_LEFT, false, 60, 50));
    f.sdl.EndFrame();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(f.sdl.relativeMouse());
    EXPECT_EQ(f.Take(), (std::vector<std::string>{"Fire:started", "Fire:performed", "Fire:canceled",
                                                  "Fire:started", "Fire:performed", "Fire:canceled"}));

    // Locked (the controller took a character): SDL's relative mode, and no more clicks on widgets.
    f.input.cursor.locked = true;
    f.sdl.EndFrame();
    EXPECT_TRUE(f.sdl.relativeMouse());
    f.sdl.Handle(Motion(0, 0, 3, 4));
    f.sdl.Handle(Motion(0, 0, 2, -1));
    f.sdl.Handle(Button(SDL_BUTTON_LEFT, true, 50, 50));
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    f.sdl.Handle(wheel);
    f.sdl.EndFrame();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(f.Take(), (std::vector<std::string>{"Fire:started", "Fire:performed", "Rotate:started",
                                                  "Rotate:performed", "Zoom:started", "Zoom:performed"}));
    // A frame's motion is one value, up the screen positive; the wheel away from the player is positive.
    EXPECT_EQ(f.last[3].ReadVector2(), common::Vec2(5, -3));
    EXPECT_EQ(f.last[5].ReadFloat(), 1);
    // A frame without motion or wheel ends both.
    f.sdl.EndFrame();
    EXPECT_EQ(f.Take(), (std::vector<std::string>{"Rotate:canceled", "Zoom:canceled"}));
    f.sdl.EndFrame();
    EXPECT_TRUE(f.Take().empty());

    f.input.cursor.locked = false;
    f.sdl.EndFrame();
    EXPECT_FALSE(f.sdl.relativeMouse());
}

TEST(SdlInput, ClosingTheWindowQuitsAndAResizeIsReported) {
    for (SDL_Event e : {Window(SDL_WINDOWEVENT_CLOSE), [] {
                            SDL_Event q{};
                            q.type = SDL_QUIT;
                            return q;
                        }()}) {
        Fixture f;
        f.sdl.Handle(e);
        EXPECT_TRUE(f.world.app().quitRequested());
    }
    Fixture f;
    std::pair<int, int> size;
    f.sdl.onResize = [&](int w, int h) { size = {w, h}; };
    f.sdl.Handle(Window(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 768));
    EXPECT_EQ(size, std::make_pair(1024, 768));
    EXPECT_FALSE(f.world.app().quitRequested());
}

TEST(SdlInput, WhatThePreFrameHookFeedsIsSeenByThatFramesUpdates) {
    Fixture f;
    f.world.CreateObject("hider").AddComponent<menus::MouseHider>();
    int frames = 0;
    platform::RunHooks hooks;
    hooks.beforeFrame = [&] {
        if (frames == 1) f.sdl.Handle(Button(SDL_BUTTON_LEFT, true, 400, 300));
    };
    hooks.until = [&] {
        ++frames;
        // The hider takes the cursor in the very frame of the click, not one later.
        return frames == 2;
    };
    platform::RunRealtime({&f.world}, 1000, hooks);
    EXPECT_TRUE(f.input.cursor.locked);
}

TEST(SdlInput, TwoFingersAreTwoPointersAndTheTouchListFollowsThem) {
    Fixture f;
    auto& canvas = f.world.CreateObject("Canvas");
    canvas.AddComponent<platform::Canvas>().screenSize = {800, 600};
    f.world.Get<platform::Screen>().SetSize(800, 600);
    auto& fire = f.world.CreateObject("fire", &canvas.transform());
    auto& rect = fire.AddComponent<platform::RectTransform>();
    rect.anchorMin = rect.anchorMax = rect.pivot = {1, 0};  // the bottom right corner
    fire.AddComponent<platform::Image>();
    auto& button = fire.AddComponent<controls::SwitchButton>();
    button.hold = true;
    f.world.Frame(0.5);
    auto& touches = f.input.touches;

    // A thumb on the left half (a stick or slide area), another on fire at the bottom right.
    f.sdl.BeginFrame();
    f.sdl.Handle(FingerEvent(SDL_FINGERDOWN, 7, 0.2f, 0.5f));
    f.sdl.Handle(FingerEvent(SDL_FINGERDOWN, 9, 0.99f, 0.99f));
    // SDL's mouse copy of a finger is not a mouse press.
    f.sdl.Handle([] {
        SDL_Event e = Button(SDL_BUTTON_LEFT, true, 792, 594);
        e.button.which = SDL_TOUCH_MOUSEID;
        return e;
    }());
    EXPECT_TRUE(button.Active());
    EXPECT_TRUE(f.Take().empty());
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_TRUE(f.input.hasTouchscreen);
    EXPECT_EQ(touches[0].phase, platform::TouchPhase::Began);

    // The first thumb moves while fire stays held.
    f.sdl.BeginFrame();
    f.sdl.Handle(FingerEvent(SDL_FINGERMOTION, 7, 0.25f, 0.5f));
    EXPECT_EQ(touches[0].phase, platform::TouchPhase::Moved);
    EXPECT_GT(touches[0].delta.x, 0);
    EXPECT_EQ(touches[1].phase, platform::TouchPhase::Stationary);
    EXPECT_TRUE(button.Active());

    // Lifting the fire finger lets go of fire only; the list drops it a frame later.
    f.sdl.BeginFrame();
    f.sdl.Handle(FingerEvent(SDL_FINGERUP, 9, 0.99f, 0.99f));
    EXPECT_FALSE(button.Active());
    EXPECT_TRUE(touches[1].ended());
    f.sdl.BeginFrame();
    EXPECT_EQ(touches.size(), 1u);

    // Losing the focus lifts every finger.
    f.sdl.Handle(FingerEvent(SDL_FINGERDOWN, 9, 0.99f, 0.99f));
    EXPECT_TRUE(button.Active());
    f.sdl.Handle(Window(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(button.Active());
    f.sdl.BeginFrame();
    EXPECT_TRUE(touches.empty());
}

TEST(SdlInput, EveryKeyAndPadButtonNameIsOneTheBindingTableAccepts) {
    // A name the table refuses could never be bound; one it accepts but SDL never sends would bind
    // in vain. Both lists live apart, so they are held together here.
    int keys = 0, buttons = 0;
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        const std::string name = client::SdlInput::ControlOf(static_cast<SDL_Scancode>(k));
        if (name.empty()) continue;
        ++keys;
        EXPECT_EQ(platform::InputSystem::ControlType(name), platform::InputValueType::Button) << name;
    }
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        const std::string name = client::SdlGamepads::ControlOf(static_cast<SDL_GameControllerButton>(b));
        if (name.empty()) continue;
        ++buttons;
        EXPECT_EQ(platform::InputSystem::ControlType(name), platform::InputValueType::Button) << name;
    }
    EXPECT_EQ(keys, 26 + 10 + 12 + 15);
    EXPECT_EQ(buttons, 14);
}
