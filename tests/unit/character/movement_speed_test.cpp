// The speed measurement: distance per fixed step, against the origin at first.
#include <gtest/gtest.h>

#include <vector>

#include "character/move_speed_calculator.h"
#include "platform/core/world.h"

using namespace character;

namespace {

TEST(MoveSpeedCalculator, MeasuresEveryFixedStepAndStartsFromTheOrigin) {
    platform::World world;
    platform::World::Scope scope(world);
    auto& o = world.CreateObject("Character");
    o.transform().SetPosition(common::Vec2{3, 4});
    auto& calc = o.AddComponent<MoveSpeedCalculator>();
    std::vector<float> raised;
    calc.onSpeedChange.Add([&](float s) { raised.push_back(s); });

    const float step = world.fixedDeltaTime;
    world.Frame(step);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_NEAR(raised[0], 5 / step, 1e-2);  // the first step measures from (0, 0)

    // 3 units per second along a diagonal, then standing still: raised every step all the same.
    for (int i = 0; i < 3; ++i) {
        o.transform().Translate(common::Vec2{0.6f, 0.8f} * (3 * step));
        world.Frame(step);
    }
    for (int i = 0; i < 2; ++i) world.Frame(step);
    ASSERT_EQ(raised.size(), 6u);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(raised[i], 3, 1e-3) << i;
    EXPECT_EQ(raised[4], 0);
    EXPECT_EQ(raised[5], 0);
    EXPECT_EQ(calc.speed, 0);
}

}  // namespace
