// The knife's back-stab test: the cone behind the target, its inclusive edge and its width.
#include <gtest/gtest.h>

#include "character/cold_weapon_control.h"
#include "common/vec.h"

using character::ColdWeaponControl;
using common::Rotate;
using common::Vec2;
using common::Vec3;

namespace {

// An attacker `distance` from a target at `at` facing `up`, standing `offBack` degrees off the
// straight line behind it (counter-clockwise).
Vec3 AttackerAt(Vec3 at, Vec2 up, float offBack, float distance) {
    // Minus up points straight behind the target, and rotating it keeps its length, so the
    // attacker stands exactly the given distance away.
    const Vec2 fromTarget = Rotate(-up, offBack) * distance;
    return {at.x + fromTarget.x, at.y + fromTarget.y, at.z};
}

// The cone's width is its full angle, so the edge lies at half of it on either side: 90 accepts 45
// and refuses 45.5, 120 accepts 60 and refuses 61. A width of 0 still accepts the exact back, and
// 360 accepts even 179.
TEST(KnifeBackStab, ConeBehindTheTargetIsInclusiveAtItsEdge) {
    struct Case {
        float offBack;
        float backAngle;
        bool behind;
    } cases[] = {
        {0, 90, true},       {45, 90, true},  {-45, 90, true},  {45.5f, 90, false},
        {-45.5f, 90, false}, {90, 90, false}, {180, 90, false}, {60, 120, true},
        {61, 120, false},    {0, 0, true},    {1, 0, false},    {179, 360, true},
    };
    // The second target is away from the origin, so a test that used the attacker's position
    // instead of the offset between the two would fail.
    const Vec3 targets[] = {{0, 0, 0}, {12.5f, -7.25f, 0}};
    // Turned facings show that the angle is measured from the target's own up, and that rounding
    // does not lose the inclusive edge.
    const Vec2 facings[] = {{0, 1}, Rotate({0, 1}, 33), Rotate({0, 1}, -135)};
    for (const Vec3& target : targets)
        for (const Vec2& up : facings)
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "off the back " << c.offBack << "°, cone " << c.backAngle
                                                << "°, facing (" << up.x << ", " << up.y << ")");
                const Vec3 attacker = AttackerAt(target, up, c.offBack, 0.8f);
                EXPECT_EQ(ColdWeaponControl::IsFromBehind(attacker, target, up, c.backAngle), c.behind);
            }
}

TEST(KnifeBackStab, DistanceDoesNotMatterOnlyTheDirection) {
    const Vec3 target{3, 4, 0};
    const Vec2 up = Rotate({0, 1}, 70);
    // 44 and 46 degrees lie one degree either side of the edge, so a direction that was not
    // normalised would give wrong answers at very short or long distances.
    for (float distance : {0.01f, 0.5f, 1.0f, 40.0f}) {
        EXPECT_TRUE(ColdWeaponControl::IsFromBehind(AttackerAt(target, up, 44, distance), target, up, 90))
            << distance;
        EXPECT_FALSE(ColdWeaponControl::IsFromBehind(AttackerAt(target, up, 46, distance), target, up, 90))
            << distance;
    }
}

}  // namespace
