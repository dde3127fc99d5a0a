// Gamepads and the gyroscope as the game's input, over a virtual pad that SDL treats as a real one
// (plugging in, its standard mapping, pulling it out), and the device in use deciding what shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/input/sdl_gamepad.h"
#include "client/input/sdl_input.h"
#include "controls/gyro_rotation_input.h"
#include "controls/show_on_device.h"
#include "platform/core/assets.h"
#include "platform/core/load_error.h"
#include "platform/input/input_system.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"
#include "support/test_world.h"
#include "virtual_pad.h"

using platform::DeviceKind;
using platform::InputActionContext;
using platform::World;
using testsupport::VirtualPad;

namespace {

// A world with the shipped bindings, SDL's input and a log of the actions as "Name:phase".
struct Fixture {
    // Declaration order matters: the scope, the input reference and the SDL input are built from
    // the world, and destruction runs backwards, so the world outlives them.
    World world{testsupport::TestWorldOptions("pad", 1)};
    World::Scope scope{world};
    platform::InputSystem& input = world.Get<platform::InputSystem>();
    client::SdlInput sdl{world};
    std::vector<std::string> log;
    std::vector<InputActionContext> seen;
    Fixture() {
        input.LoadBindings("input/bindings.json");
        // One callback serves all these actions. It captures this, so a Fixture must stay where it
        // was built.
        for (const char* a :
             {"Move", "Rotate", "Fire", "SecondFire", "Zoom", "Walk", "Squat", "Reload", "LookAt", "Defuse",
              "EquipMainWeapon", "EquipSecondWeapon", "EquipColdWeapon", "EquipNade", "OpenGameMenu"})
            input.Action(a).Add([this](const InputActionContext& c) {
                // Indexed by the phase's numeric value, so the names must keep the order of the
                // enumeration.
                static const char* phases[] = {"started", "performed", "canceled"};
                log.push_back(c.action + ":" + phases[static_cast<int>(c.phase)]);
                seen.push_back(c);
            });
    }
    // One frame of the real-time runner's input: SDL's queue, then the frame's values.
    void Pump() { sdl.Pump(); }
    // Hands over the names logged since the last take and empties both lists, so that the next
    // check sees new events alone. The explicit clear is needed because a moved-from vector has no
    // promised content.
    std::vector<std::string> Take() {
        auto out = std::move(log);
        log.clear();
        seen.clear();
        return out;
    }
    // The same for checks that need an action's value or device. As both takes empty both lists, a
    // test has to choose one of them for each stretch of input.
    std::vector<InputActionContext> TakeSeen() {
        auto out = std::move(seen);
        seen.clear();
        log.clear();
        return out;
    }
};

using Strings = std::vector<std::string>;

}  // namespace

// Presses and releases one button at a time and compares the full log, so a button that also
// raised a second action would fail, as would one that raised its action twice.
TEST(Gamepad, APluggedInPadsButtonsDriveTheActionsOfTheKeyboard) {
    Fixture f;
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    // The pad is noticed when SDL's queue is pumped, so this comes before the count and before any
    // button.
    f.Pump();
    ASSERT_EQ(f.sdl.gamepads().count(), 1u);
    EXPECT_EQ(f.input.lastDevice(), DeviceKind::KeyboardMouse) << "plugging in is not playing";
    struct Case {
        SDL_GameControllerButton button;
        const char* action;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_A, "Defuse"},
        {SDL_CONTROLLER_BUTTON_B, "Squat"},
        {SDL_CONTROLLER_BUTTON_X, "Reload"},
        {SDL_CONTROLLER_BUTTON_Y, "LookAt"},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "Walk"},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "Zoom"},
        {SDL_CONTROLLER_BUTTON_START, "OpenGameMenu"},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, "EquipMainWeapon"},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "EquipSecondWeapon"},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "EquipColdWeapon"},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "EquipNade"},
    };
    for (const Case& c : cases) {
        const std::string a = c.action;
        pad.Button(c.button, true);
        f.Pump();
        // A button has no halfway state: started and performed arrive in the same pump, and
        // canceled follows on release.
        EXPECT_EQ(f.Take(), (Strings{a + ":started", a + ":performed"})) << a;
        EXPECT_EQ(f.input.lastDevice(), DeviceKind::Gamepad);
        pad.Button(c.button, false);
        f.Pump();
        EXPECT_EQ(f.Take(), Strings{a + ":canceled"}) << a;
    }
}

TEST(Gamepad, SticksRestInsideARadialDeadZoneAndGrowSmoothlyPastIt) {
    struct Case {
        common::Vec2 raw;
        common::Vec2 expected;
    };
    // The expected length is (length - 0.2) / (1 - 0.2), capped at 1, with the direction kept. So
    // 0.24 gives 0.04 / 0.8 = 0.05 and 0.6 gives 0.5. The diagonal (0.14, 0.14) is 0.198 long and
    // rests, while (1, 1) is 1.41 long and is cut to 1, or 0.7071 on each axis.
    const Case cases[] = {
        {{0.1f, 0}, {0, 0}},           // a worn stick's drift
        {{0.14f, 0.14f}, {0, 0}},      // radial: a diagonal inside is inside
        {{0.2f, 0}, {0, 0}},           // the edge itself rests
        {{0.24f, 0}, {0.05f, 0}},      // just past: small, not 0.24
        {{0, -0.6f}, {0, -0.5f}},      // halfway along the live travel
        {{1, 0}, {1, 0}},              // full
        {{1, 1}, {0.7071f, 0.7071f}},  // a square pad's corner is full length, not 1.41
    };
    for (const Case& c : cases) {
        const common::Vec2 v = client::SdlGamepads::DeadZone(c.raw, 0.2f);
        EXPECT_NEAR(v.x, c.expected.x, 1e-3) << c.raw.x << "," << c.raw.y;
        EXPECT_NEAR(v.y, c.expected.y, 1e-3) << c.raw.x << "," << c.raw.y;
    }

    // Through the pad: drift moves nothing, the stick pushed up moves forward.
    Fixture f;
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    f.Pump();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0.1f);
    f.Pump();
    EXPECT_TRUE(f.Take().empty());
    EXPECT_EQ(f.input.lastDevice(), DeviceKind::KeyboardMouse) << "drift is not a person playing";
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    // SDL's vertical axis grows downwards, so -1 is the stick pushed up; the action turns the sign
    // round and reports y as +1.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -1);
    f.Pump();
    auto seen = f.TakeSeen();
    // An assertion and not an expectation, because back() on an empty list is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().action, "Move");
    EXPECT_NEAR(seen.back().ReadVector2().y, 1, 1e-3);
    EXPECT_EQ(seen.back().device, platform::InputDevice::Gamepad);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    f.Pump();
    // The return to rest is reported once as a cancel, with no last performed at zero.
    EXPECT_EQ(f.Take(), Strings{"Move:canceled"});
}

TEST(Gamepad, TriggersFireWithHysteresisAndTheRightStickTurnsEveryFrame) {
    Fixture f;
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    f.Pump();
    // Presses past half its travel, lets go below 0.3: a finger resting near 0.5 does not flicker.
    struct Step {
        float travel;
        Strings expected;
    };
    // The rows share one trigger, so their order is part of the test. 0.45 raises nothing from
    // rest; after the press at 0.6, neither 0.4 nor 0.55 changes anything, since the trigger is
    // still held. 0.25 lets go, and the last 0.45 shows that a new press must pass the upper limit
    // again.
    const Step steps[] = {
        {0.45f, {}},
        {0.6f, {"Fire:started", "Fire:performed"}},
        {0.4f, {}},
        {0.55f, {}},
        {0.25f, {"Fire:canceled"}},
        {0.45f, {}},
    };
    for (const Step& s : steps) {
        pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, s.travel);
        f.Pump();
        EXPECT_EQ(f.Take(), s.expected) << s.travel;
    }
    // Fire was already let go at 0.25, so this raises no second cancel and the log below holds the
    // left trigger's events alone.
    pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    f.Pump();
    EXPECT_EQ(f.Take(), (Strings{"SecondFire:started", "SecondFire:performed"}));

    // Held right, the stick turns in every frame, not only when it moves; let go, the turn ends.
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 1);
    // The axis is set once, so the second and third pumps bring no new stick position; their
    // events must come from the value being held. The left trigger is still down as well and adds
    // nothing to the count.
    for (int i = 0; i < 3; ++i) f.Pump();
    auto seen = f.TakeSeen();
    ASSERT_EQ(seen.size(), 4u);  // started, then performed in each of the three frames
    EXPECT_EQ(seen.back().action, "Rotate");
    EXPECT_GT(seen.back().ReadVector2().x, 0);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
    f.Pump();
    // A second pump at rest would reveal a cancel that repeats or a turn that goes on.
    f.Pump();
    EXPECT_EQ(f.Take(), Strings{"Rotate:canceled"});
}

TEST(Gamepad, UnpluggingOrLosingTheFocusLetsGoOfEverythingThePadHeld) {
    // Both ways of losing the pad must give the same releases, and each starts with a new world
    // and a new pad.
    for (const bool unplug : {true, false}) {
        Fixture f;
        VirtualPad pad;
        ASSERT_TRUE(pad.ok()) << SDL_GetError();
        f.Pump();
        pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
        pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 1);
        pad.Button(SDL_CONTROLLER_BUTTON_A, true);
        f.Pump();
        // Drops the events of the presses, so what is compared below is the releases alone.
        f.Take();
        if (unplug) {
            pad.Unplug();
        } else {
            SDL_Event focus{};
            focus.type = SDL_WINDOWEVENT;
            focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
            // Given straight to the handler, without passing through SDL's queue. The virtual pad
            // goes on holding its trigger, stick and button, so the exact list below also shows
            // that the next pump does not start them again.
            f.sdl.Handle(focus);
        }
        f.Pump();
        auto after = f.Take();
        // Sorted because the order in which the controls are let go is not part of the rule.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, (Strings{"Defuse:canceled", "Fire:canceled", "Move:canceled"})) << unplug;
        // Losing the focus releases the controls but keeps the pad open; unplugging drops it.
        EXPECT_EQ(f.sdl.gamepads().count(), unplug ? 0u : 1u);
        if (!unplug) continue;
        // Plugged in again, it plays again.
        VirtualPad again;
        f.Pump();
        EXPECT_EQ(f.sdl.gamepads().count(), 1u);
        again.Button(SDL_CONTROLLER_BUTTON_A, true);
        f.Pump();
        // A fresh start and not silence: the button held on the first pad has left no pressed
        // state behind.
        EXPECT_EQ(f.Take(), (Strings{"Defuse:started", "Defuse:performed"}));
    }
}

TEST(Gamepad, GyroReadingsReachTheGyroscopeAndARepeatedRestRaisesNothing) {
    Fixture f;
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    f.Pump();
    auto& rotation = f.world.CreateObject("Gyro").AddComponent<controls::GyroRotationInput>();
    std::vector<common::Vec3> raised;
    rotation.onRotationChange.Add([&](common::Vec3 v) { raised.push_back(v); });
    // Plays one frame by hand: the sensor event, the end of the input frame, then the world's
    // frame, in which the component reads the rate and raises its event. The order matters, as a
    // reading handed over after the world's frame would be seen one frame late.
    auto reading = [&](float x, float y, float z) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERSENSORUPDATE;
        e.csensor.which = pad.id();
        e.csensor.sensor = SDL_SENSOR_GYRO;
        e.csensor.data[0] = x;
        e.csensor.data[1] = y;
        e.csensor.data[2] = z;
        f.sdl.Handle(e);
        f.sdl.EndFrame();
        f.world.Frame(1.0 / 60);
    };
    // A steady turn is raised every frame (it is applied per frame); a pad lying still reads zero,
    // which is raised once and then no more.
    reading(0, 0, 0.25f);
    EXPECT_TRUE(f.input.gyroscope.enabled);
    // The input system keeps the reading unscaled; the factor of ten seen further down comes from
    // the component.
    EXPECT_EQ(f.input.gyroscope.rotationRateUnbiased, common::Vec3(0, 0, 0.25f));
    reading(0, 0, 0.25f);
    reading(0, 0, 0);
    reading(0, 0, 0);
    reading(0, 0, 0);
    // Five readings give three events: the two turns, at ten times the rate, and the first zero.
    // That zero has to be raised so that listeners stop turning. Exact comparison works because
    // 0.25 and 2.5 have exact binary forms.
    EXPECT_EQ(raised, (std::vector<common::Vec3>{{0, 0, 2.5f}, {0, 0, 2.5f}, {0, 0, 0}}));

    // Another pad's accelerometer, or a pad SDL never announced, is not the gyroscope.
    SDL_Event stray{};
    stray.type = SDL_CONTROLLERSENSORUPDATE;
    // Each stray event differs from an accepted reading in one respect: first the pad's id, then,
    // with the right id, the kind of sensor.
    stray.csensor.which = pad.id() + 1000;
    stray.csensor.sensor = SDL_SENSOR_GYRO;
    stray.csensor.data[2] = 9;
    f.sdl.Handle(stray);
    stray.csensor.which = pad.id();
    stray.csensor.sensor = SDL_SENSOR_ACCEL;
    f.sdl.Handle(stray);
    EXPECT_EQ(f.input.gyroscope.rotationRateUnbiased, common::Vec3(0, 0, 0));
}

TEST(Gamepad, TheDeviceInUseDecidesWhetherTouchControlsAndTheFreeCursorShow) {
    Fixture f;
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    f.sdl.SetWindowSize(800, 600, 800, 600);
    f.Pump();
    auto& group = f.world.CreateObject("TouchControls");
    // Left with its default settings, which the cases below show to mean touch as the device and
    // its own children as what is switched.
    auto& show = group.AddComponent<controls::ShowOnDevice>();
    auto& stick = f.world.CreateObject("MoveStick", &group.transform());
    auto& mouseOnly = f.world.CreateObject("MouseHint");
    auto& showMouse = mouseOnly.AddComponent<controls::ShowOnDevice>();
    auto& hint = f.world.CreateObject("Hint", &mouseOnly.transform());
    // Replaces the default list, so this one follows the keyboard and mouse instead.
    showMouse.devices = {DeviceKind::KeyboardMouse};
    f.input.cursor = {.locked = false, .visible = true};  // a menu's free cursor

    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 7;
    // SDL gives finger positions as fractions of the window, so this is the middle.
    finger.tfinger.x = finger.tfinger.y = 0.5f;
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_W;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = motion.motion.y = 10;
    struct Case {
        const char* what;
        std::function<void()> use;
        bool touchShown, mouseHintShown, cursorShown;
    };
    // The cases run in order on one fixture, each taking over from the device before it. Nothing
    // is let go in between: the key, the pad's button and the fingers stay down, so holding an
    // input must not win the device back. That is why the second finger needs an id of its own.
    // The lambdas capture by reference, so the id changes when the case runs, not when the table
    // is built.
    const Case cases[] = {
        {"nothing yet, no touch screen", [] {}, false, true, true},
        {"a finger", [&] { f.sdl.Handle(finger); }, true, false, false},
        {"a key", [&] { f.sdl.Handle(key); }, false, true, true},
        {"a pad's button", [&] { pad.Button(SDL_CONTROLLER_BUTTON_X, true); }, false, false, false},
        {"another finger", [&] { finger.tfinger.fingerId = 8, f.sdl.Handle(finger); }, true, false, false},
        {"the mouse moving", [&] { f.sdl.Handle(motion); }, false, true, true},
        {"a pad's stick", [&] { pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 1); }, false, false, false},
        // Over a menu the left stick moves the pointer, which must be seen.
        {"a pad's left stick", [&] { pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 1); }, false, false, true},
    };
    for (const Case& c : cases) {
        c.use();
        // The pump settles which device is in use, and the world's frame then lets the components
        // act on it, so both must run before the checks.
        f.Pump();
        f.world.Frame(1.0 / 60);
        EXPECT_EQ(stick.activeSelf(), c.touchShown) << c.what;
        EXPECT_EQ(show.shown(), c.touchShown) << c.what;
        EXPECT_EQ(hint.activeSelf(), c.mouseHintShown) << c.what;
        EXPECT_EQ(f.sdl.cursorShown(), c.cursorShown) << c.what;
    }
}

TEST(Gamepad, ATouchScreenShowsTheTouchControlsBeforeAnyInputAndNamedTargetsAreTheOnesSwitched) {
    World world{testsupport::TestWorldOptions("touch", 1)};
    World::Scope scope(world);
    world.Get<platform::InputSystem>().hasTouchscreen = true;
    auto& group = world.CreateObject("TouchControls");
    group.AddComponent<controls::ShowOnDevice>();
    auto& stick = world.CreateObject("Stick", &group.transform());
    // Hidden at the start, so that finding it active later proves that the component switched it
    // on.
    stick.SetActive(false);
    // Shown only with a pad, and only the object it names: its own child stays as it is.
    auto& padHints = world.CreateObject("PadHints");
    auto& padOnly = padHints.AddComponent<controls::ShowOnDevice>();
    padOnly.devices = {DeviceKind::Gamepad};
    auto& named = world.CreateObject("PadHintLabel");
    auto& child = world.CreateObject("Unrelated", &padHints.transform());
    // Naming a target replaces the default of switching the children. The label starts active and
    // has to be hidden, as no pad is in use, while the child has to stay as it was.
    padOnly.targets = {&named};
    // A single frame with no input at all: having a touch screen is enough to bring up the touch
    // controls.
    world.Frame(1.0 / 60);
    EXPECT_TRUE(stick.activeSelf());
    EXPECT_FALSE(named.activeSelf());
    EXPECT_TRUE(child.activeSelf());
}

TEST(Gamepad, ShowOnDeviceReadsItsFieldsFromDataAndRefusesAnUnknownKindOfDevice) {
    std::map<std::string, std::string> files{
        {"good_show.json", R"({"name": "Hud", "children": [{"name": "Sticks"}],
            "components": [{"type": "ShowOnDevice", "devices": ["gamepad", "keyboardMouse"], "targets": ["Sticks"]}]})"},
        {"bad_show.json",
         R"({"name": "Hud", "components": [{"type": "ShowOnDevice", "devices": ["thumb"]}]})"},
    };
    // Serves the two templates from memory. It looks at the file name alone, so the templates/
    // folder in the paths below plays no part, and other names are reported as errors. The map is
    // captured by reference and must outlive the reader.
    platform::Assets::SetFileReader(
        [&](const std::filesystem::path& file, std::string& out, std::string& error) {
            auto it = files.find(file.filename().string());
            if (it == files.end()) {
                error = "not a test file";
                return false;
            }
            out = it->second;
            return true;
        });
    // Drops assets cached by earlier tests, so that loading goes through the new reader.
    platform::Assets::ClearCache();
    World world{testsupport::TestWorldOptions("show", 1)};
    World::Scope scope(world);
    auto& hud = world.Instantiate("templates/good_show.json");
    auto* show = hud.GetComponent<controls::ShowOnDevice>();
    ASSERT_NE(show, nullptr);
    // The list keeps the order of the data, gamepad first.
    EXPECT_EQ(show->devices, (std::vector<DeviceKind>{DeviceKind::Gamepad, DeviceKind::KeyboardMouse}));
    ASSERT_EQ(show->targets.size(), 1u);
    // The name "Sticks" has been resolved to the child object itself, compared here by address.
    EXPECT_EQ(show->targets[0].get(), &hud.transform().GetChild(0)->gameObject());
    try {
        world.Instantiate("templates/bad_show.json");
        // Reached only when nothing was thrown.
        ADD_FAILURE() << "loaded an unknown kind of device";
    } catch (const platform::LoadError& e) {
        // The error must name the field and quote the bad value, so that an author can find it in
        // the data. The text is searched, not compared whole, so other words may surround it.
        EXPECT_EQ(e.field(), "devices");
        EXPECT_NE(std::string(e.what()).find("unknown enumeration value \"thumb\""), std::string::npos)
            << e.what();
    }
    // The reader refers to a local map and must not stay installed after this test. Clearing the
    // cache as well keeps these templates from later tests.
    platform::Assets::SetFileReader({});
    platform::Assets::ClearCache();
}

TEST(Gamepad, OverAMenuThePadsStickMovesThePointerAndItsSouthButtonClicks) {
    Fixture f;
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    f.sdl.SetWindowSize(800, 600, 800, 600);
    // The window and the world's screen get the same size, so pointer positions and the layout
    // agree.
    f.world.Get<platform::Screen>().SetSize(800, 600);
    auto& canvas = f.world.CreateObject("Canvas");
    canvas.AddComponent<platform::Canvas>();
    auto& resume = f.world.CreateObject("ResumeButton", &canvas.transform());
    resume.AddComponent<platform::RectTransform>();  // 100 x 100 units in the middle of the screen
    resume.AddComponent<platform::Image>();
    int clicks = 0;
    resume.AddComponent<platform::Button>().onClick.Add([&] { ++clicks; });
    f.Pump();
    // Press and release go into separate pumps, so that the interface sees the button down in one
    // frame and up in a later one.
    auto click = [&] {
        pad.Button(SDL_CONTROLLER_BUTTON_A, true);
        f.Pump();
        pad.Button(SDL_CONTROLLER_BUTTON_A, false);
        f.Pump();
    };

    // The same press is tried first with a locked cursor, where it must not reach the interface
    // even though the button is on screen.
    f.input.cursor = {.locked = true, .visible = false};  // in play the button is the game's
    click();
    EXPECT_EQ(clicks, 0);
    f.input.cursor = {.locked = false, .visible = true};  // the game menu
    click();                                              // the pointer starts in the middle
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(f.sdl.cursorShown()) << "the pointer a pad moves is drawn";
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 1);
    // The stick stays fully over for ten pumps, which carries the pointer past the edge of the
    // button.
    for (int i = 0; i < 10; ++i) f.Pump();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    // Takes in the centred stick, so the pointer has stopped before the click.
    f.Pump();
    click();
    EXPECT_EQ(clicks, 1) << "moved right, off the button";
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -1);
    // As many pumps to the left as before to the right, which brings the pointer back over the
    // button; it does not have to land exactly on the middle.
    for (int i = 0; i < 10; ++i) f.Pump();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    f.Pump();
    click();
    EXPECT_EQ(clicks, 2) << "and back";
}
