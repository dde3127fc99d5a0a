#include "platform/input/input_system.h"

#include <gtest/gtest.h>

#include "support/test_world.h"

using namespace platform;

namespace {
struct Fixture {
    World world{testsupport::TestWorldOptions("in", 1)};
    World::Scope scope{world};
    InputSystem& input = world.Get<InputSystem>();
    std::vector<std::string> seen;
    Fixture() { input.LoadBindings("input/bindings.json"); }
    void Listen(const std::string& action) {
        input.Action(action).Add([this](const InputActionContext& c) {
            static const char* phases[] = {"started", "performed", "canceled"};
            seen.push_back(c.action + " " + phases[int(c.phase)] + " " + std::to_string(int(c.vector2.x)) +
                           "," + std::to_string(int(c.vector2.y)));
        });
    }
};
}  // namespace

TEST(InputSystem, KeysComposeAMoveVectorWithStartedPerformedAndCanceled) {
    Fixture f;
    f.Listen("Move");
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
    EXPECT_EQ(f.seen.size(), 2u);
}
