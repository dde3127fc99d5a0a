/*
 * Drives the input system by setting named controls and records what the action callbacks report.
 * Each test builds a world of its own with the shipped binding table loaded, then presses controls
 * and compares phases, values and devices. The tests for broken tables swap the file reader shared
 * by all asset loading, so a bad table can be served from memory, and then check that the refused
 * load left the earlier bindings working.
 */
#include "platform/input/input_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/assets.h"
#include "support/test_world.h"

using namespace platform;

namespace {
// Members are initialised in the order declared: the world, its scope, then the reference into the
// world. The constructor body loads the bindings after that, and on the way out the scope ends
// before the world does.
struct Fixture {
    World world{testsupport::TestWorldOptions("in", 1)};
    World::Scope scope{world};
    InputSystem& input = world.Get<InputSystem>();
    std::vector<std::string> seen;
    Fixture() { input.LoadBindings("input/bindings.json"); }
    void Listen(const std::string& action) {
        // The callback keeps this, so a Fixture must stay where it is once Listen has been called.
        input.Action(action).Add([this](const InputActionContext& c) {
            // Indexed by the phase's numeric value, so the order here must match the enumeration.
            static const char* phases[] = {"started", "performed", "canceled"};
            // The casts cut off fractions, so a diagonal scaled to length one (0.71, 0.71) would
            // print as "0,0". The expected "1,1" therefore shows that the parts are added without
            // normalising.
            seen.push_back(c.action + " " + phases[int(c.phase)] + " " + std::to_string(int(c.vector2.x)) +
                           "," + std::to_string(int(c.vector2.y)));
        });
    }
};
}  // namespace

TEST(InputSystem, KeysComposeAMoveVectorWithStartedPerformedAndCanceled) {
    Fixture f;
    f.Listen("Move");
    // Four changes give five entries: the first press reports both started and performed, the next
    // two changes report performed with the new vector, and the last release reports canceled at
    // zero.
    f.input.SetButton("keyboard/w", true);
    f.input.SetButton("keyboard/d", true);
    f.input.SetButton("keyboard/w", false);
    f.input.SetButton("keyboard/d", false);
    EXPECT_EQ(f.seen,
              (std::vector<std::string>{"Move started 0,1", "Move performed 0,1", "Move performed 1,1",
                                        "Move performed 1,0", "Move canceled 0,0"}));
}

TEST(InputSystem, ButtonsReportTheirDevice) {
    Fixture f;
    std::vector<InputDevice> devices;
    std::vector<InputActionPhase> phases;
    f.input.Action("Fire").Add([&](const InputActionContext& c) {
        devices.push_back(c.device);
        phases.push_back(c.phase);
    });
    f.input.SetButton("mouse/left", true);
    f.input.SetButton("mouse/left", false);
    f.input.SetAxis("gamepad/rightTrigger", 1);
    // A mouse press gives started and performed and its release canceled, which makes three
    // entries; the trigger pulled fully gives two more. Index 2 below is thus the mouse release.
    EXPECT_EQ(devices, (std::vector<InputDevice>{InputDevice::Mouse, InputDevice::Mouse, InputDevice::Mouse,
                                                 InputDevice::Gamepad, InputDevice::Gamepad}));
    EXPECT_EQ(phases.front(), InputActionPhase::Started);
    EXPECT_EQ(phases[2], InputActionPhase::Canceled);
}

TEST(InputSystem, ABadBindingTableIsRefusedAndTheOldOneKept) {
    Fixture f;
    EXPECT_THROW(f.input.LoadBindings("input/missing.json"), LoadError);
    f.Listen("Move");
    f.input.SetButton("keyboard/a", true);
    // Started and performed for one key, which needs the Move bindings loaded before the failed
    // attempt.
    EXPECT_EQ(f.seen.size(), 2u);
}

namespace {
// Serves one binding table from memory under the given data path, the real files otherwise.
struct TableFile {
    explicit TableFile(std::string text) {
        // The reader is static, so the swap reaches all asset loading until the destructor runs.
        // The text is captured by value and does not depend on this object.
        Assets::SetFileReader(
            [text](const std::filesystem::path& file, std::string& out, std::string& error) {
                if (file.filename() == "test_bindings.json") {
                    out = text;
                    return true;
                }
                std::ifstream in(file, std::ios::binary);
                if (!in) {
                    error = "cannot open";
                    return false;
                }
                out.assign(std::istreambuf_iterator<char>(in), {});
                return true;
            });
        // Each case uses the same path, so a cached table from an earlier case could otherwise be
        // read again.
        Assets::ClearCache();
    }
    ~TableFile() {
        Assets::SetFileReader({});
        Assets::ClearCache();
    }
};
}  // namespace

TEST(InputSystem, BrokenBindingDataNamesTheFileAndTheEntryAndTheShippedTableKeepsWorking) {
    struct Case {
        const char* table;
        // The action's name when a binding is wrong, or the top-level key when a section is.
        const char* object;
        const char* message;  // part of the message
    };
    // In the trigger case the release point 0.4 lies above the press point 0.2, so a trigger held
    // at 0.3 would count as pressed and let go at once.
    const Case cases[] = {
        {R"({"actions": {"Fire": {"type": "button", "bindings": ["gamepad/rightTriger"]}}})", "Fire",
         "unknown control \"gamepad/rightTriger\""},
        {R"({"actions": {"Fire": {"type": "button", "bindings": ["mouse/delta"]}}})", "Fire",
         "\"mouse/delta\" gives a vector2, which cannot drive a button action"},
        {R"({"actions": {"Move": {"type": "vector2", "bindings": ["keyboard/w"]}}})", "Move",
         "without a \"part\""},
        {R"({"actions": {"Move": {"type": "vector2", "bindings": [{"control": "keyboard/w", "part": "forward"}]}}})",
         "Move", "a part is"},
        {R"({"actions": {"Zoom": {"type": "axis", "bindings": [{"control": "mouse/scroll", "scale": "x"}]}}})",
         "Zoom", "a scale is a number"},
        {R"({"actions": {"Fire": {"type": "trigger", "bindings": []}}})", "Fire", "expected \"button\""},
        {R"({"actions": {}, "gamepad": {"stickDeadZone": 1.5}})", "gamepad", "fraction"},
        {R"({"actions": {}, "gamepad": {"triggerPress": 0.2, "triggerRelease": 0.4}})", "gamepad",
         "let go above"},
        {R"({"actions": {}, "mouse": {}})", "mouse", "unknown entry"},
    };
    for (const Case& c : cases) {
        Fixture f;  // the shipped table, loaded before the broken one
        TableFile file(c.table);
        try {
            f.input.LoadBindings("input/test_bindings.json");
            // Not fatal, so the checks on the shipped table still run for this case.
            ADD_FAILURE() << "loaded: " << c.table;
        } catch (const LoadError& e) {
            EXPECT_EQ(e.file(), "input/test_bindings.json");
            EXPECT_EQ(e.object(), c.object) << c.table;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        f.Listen("Move");
        f.input.SetButton("keyboard/w", true);
        EXPECT_EQ(f.seen.size(), 2u) << "the shipped bindings stay in use after " << c.table;
        // A load that stored settings before checking them would leave 1.5 here after the dead
        // zone case.
        EXPECT_EQ(f.input.gamepad.stickDeadZone, 0.2f);
    }
}
