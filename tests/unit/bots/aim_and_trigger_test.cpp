// The aim model by skill, the turn step, the trigger's bursts and the throw's method and force.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bots/aim_model.h"
#include "bots/throw_range.h"
#include "bots/trigger.h"
#include "common/curve.h"

namespace {

using bots::AimProfile;

// Bot aiming, firing and throwing are checked as plain calculations, with no game world and with
// time passed in as numbers. The aim tests build a profile from a skill between 0 and 1 and
// compare profiles or sample errors drawn from a seeded generator. The trigger tests go through
// Pull, which steps one trigger on a made-up clock and records each change between up and down, so
// the assertions read press and release times. The throw test derives reaches from speed curves
// and feeds them to the choice of method and force.
TEST(AimModel, HigherSkillReactsFasterAimsCloserAndPullsMoreRecoil) {
    const AimProfile low = AimProfile::FromSkill(0), mid = AimProfile::FromSkill(0.5f),
                     high = AimProfile::FromSkill(1);
    EXPECT_GT(low.reactionTime, mid.reactionTime);
    EXPECT_GT(mid.reactionTime, high.reactionTime);
    EXPECT_GT(low.initialError, high.initialError);
    EXPECT_GT(low.errorHalfLife, high.errorHalfLife);
    EXPECT_LT(low.turnSpeed, high.turnSpeed);
    EXPECT_LT(low.recoilPull, high.recoilPull);
    // Out-of-range skills are clamped, not extrapolated.
    EXPECT_FLOAT_EQ(AimProfile::FromSkill(-3).reactionTime, low.reactionTime);
    // Skill 7 must read as 1, just as -3 reads as 0 above.
    EXPECT_FLOAT_EQ(AimProfile::FromSkill(7).initialError, high.initialError);
}

TEST(AimModel, TheErrorStartsWithinTheProfileAndSettlesToTheResidual) {
    for (float skill : {0.0f, 0.5f, 1.0f}) {
        const AimProfile p = AimProfile::FromSkill(skill);
        // The generator is rebuilt with the same seed for each skill, so the samples repeat from
        // run to run.
        common::Random random(42);
        float sumStart = 0, sumLate = 0;
        for (int i = 0; i < 200; ++i) {
            // A new error for each sample keeps one engagement from carrying over into the next.
            bots::AimError e;
            e.Engage(10, p, random);
            const float start = std::fabs(e.At(10, p));
            // The residual adds to the initial error at the start, so the bound is their sum; 1e-4
            // allows for float rounding.
            EXPECT_LE(start, p.initialError + p.residualError + 1e-4f);
            sumStart += start;
            // Ten half-lives shrink the initial part to 1/1024, just inside the 1/1000 allowed
            // below, so nearly all that is left is the residual.
            sumLate += std::fabs(e.At(10 + 10 * p.errorHalfLife, p));
            EXPECT_LE(std::fabs(e.At(10 + 10 * p.errorHalfLife, p)),
                      p.residualError + p.initialError / 1000 + 1e-4f);
        }
        // Sums over 200 engagements are compared because a single one may happen to start with a
        // small error.
        EXPECT_GT(sumStart, sumLate * 2) << skill;
    }
}

TEST(AimModel, TurnStepsAreCappedByTheTurnSpeedAndSettleWithoutOvershoot) {
    // 600 degrees a second for 0.05 s allows 30 degrees, so a 90 degree turn is cut to 30 and
    // keeps its sign.
    EXPECT_FLOAT_EQ(bots::TurnStep(90, 600, 0.05f), 30);
    EXPECT_FLOAT_EQ(bots::TurnStep(-90, 600, 0.05f), -30);
    // What remains is under the 30 degree cap, so the step takes exactly that and lands on the
    // target.
    EXPECT_FLOAT_EQ(bots::TurnStep(0.2f, 600, 0.05f), 0.2f);
    EXPECT_FLOAT_EQ(bots::TurnStep(50, 600, 0), 0);
    float left = 40;
    // At 10 degrees a frame, 40 degrees take about four steps; the limit of 60 ends the loop if
    // the step never settles, and the last check then fails.
    for (int i = 0; i < 60 && std::fabs(left) > 1e-3f; ++i) {
        const float step = bots::TurnStep(left, 600, 1.0f / 60);
        EXPECT_LE(std::fabs(step), std::fabs(left) + 1e-5f);
        left -= step;
        EXPECT_GE(left, -1e-4f);
    }
    EXPECT_NEAR(left, 0, 1e-3f);
}

// Steps a trigger at 60 frames a second for `seconds`, counting presses and down-time runs.
struct TriggerRun {
    int presses = 0;
    std::vector<double> pressTimes, releaseTimes;
};
// A press or release is a difference from the previous frame, so a trigger still down at the end
// leaves a press without a release time. The callback hands out the same plan whenever the trigger
// asks, which makes every burst alike.
TriggerRun Pull(bots::Trigger& t, const bots::GunTiming& gun, bots::BurstPlan plan, double from,
                double seconds, bool wantFire = true) {
    TriggerRun r;
    bool was = false;
    for (double now = from; now < from + seconds; now += 1.0 / 60) {
        const bool down = t.Step(now, wantFire, gun, [&] { return plan; });
        if (down && !was) {
            ++r.presses;
            r.pressTimes.push_back(now);
        }
        if (!down && was) r.releaseTimes.push_back(now);
        was = down;
    }
    return r;
}

TEST(Trigger, AutomaticBurstsHoldForThePlannedShotsAndPauseForTheRecoilToReset) {
    const bots::GunTiming ak{true, 0.1f, 0.2f};
    bots::Trigger t;
    // One cycle is about 0.35 s down and 0.3 s up, so two seconds have room for the second press
    // that the pause check needs.
    TriggerRun r = Pull(t, ak, {4, 0.3f}, 0, 2.0);
    ASSERT_GE(r.presses, 2);
    ASSERT_GE(r.releaseTimes.size(), 1u);
    // Held for about 3.5 intervals: four shots, not five.
    EXPECT_NEAR(r.releaseTimes[0] - r.pressTimes[0], 0.35, 0.02);
    // The pause is the planned one, longer than the burst reset.
    EXPECT_GE(r.pressTimes[1] - r.releaseTimes[0], 0.3 - 1e-6);
    // Dropping the wish releases at once.
    bots::Trigger u;
    // Ten shots at 0.1 s would last far beyond 0.2 s, so the burst is still under way and only the
    // dropped wish can explain the release.
    Pull(u, ak, {10, 0.3f}, 0, 0.2);
    EXPECT_FALSE(u.Step(0.2, false, ak, [] { return bots::BurstPlan{}; }));
}

TEST(Trigger, SemiAutomaticGunsGetOnePressPerShotAtTheGunsPace) {
    const bots::GunTiming glock{false, 0.15f, 0.3f};
    bots::Trigger t;
    TriggerRun r = Pull(t, glock, {3, 0.4f}, 0, 1.2);
    // Presses fall near 0, 0.15 and 0.3 s, and the fourth near 0.7 s after the pause, well within
    // 1.2 s.
    ASSERT_GE(r.presses, 4);
    // Only the two gaps inside the first burst are held to the gun's pace; the third gap is the
    // pause.
    for (size_t i = 1; i < 3; ++i) EXPECT_GE(r.pressTimes[i] - r.pressTimes[i - 1], 0.15 - 1e-6);
    // After three presses, a pause longer than the burst reset.
    EXPECT_GE(r.pressTimes[3] - r.pressTimes[2], 0.4 - 1e-6);
}

TEST(Trigger, BurstsShortenWithDistanceAndPausesOutlastTheBurstReset) {
    const bots::GunTiming ak{true, 0.1f, 0.2f};
    common::Random random(3);
    int nearShots = 0, farShots = 0;
    for (int i = 0; i < 100; ++i) {
        const bots::BurstPlan n = bots::PlanBurst(3, 0.5f, ak, random);
        const bots::BurstPlan f = bots::PlanBurst(25, 0.5f, ak, random);
        nearShots += n.shots;
        farShots += f.shots;
        EXPECT_GE(n.shots, 1);
        EXPECT_GE(f.shots, 1);
        EXPECT_GT(n.pause, ak.continuityFireInterval);
        EXPECT_GT(f.pause, ak.continuityFireInterval);
    }
    // Totals over 100 plans even out the random burst lengths; a single near plan may be shorter
    // than a far one.
    EXPECT_GT(nearShots, farShots * 2);
}

TEST(ThrowRange, TheForceLandsTheGrenadeAtTheDistanceWithTheRightMethod) {
    const common::Curve overhand = common::Curve::Linear({{0, 16}, {1, 7}, {1.5f, 0}});
    const common::Curve underhand = common::Curve::Linear({{0, 8}, {1.4f, 0}});
    const float reach0 = bots::FullForceReach(overhand), reach1 = bots::FullForceReach(underhand);
    // The reach is the area under the speed curve: (16 + 7) / 2 * 1 + 7 / 2 * 0.5 = 11.5 + 1.75 =
    // 13.25.
    EXPECT_NEAR(reach0, 13.25f, 0.05f);
    // Likewise 8 * 1.4 / 2 = 5.6.
    EXPECT_NEAR(reach1, 5.6f, 0.05f);
    const std::vector<float> reaches{reach0, reach1};
    const struct {
        float distance;
        int method;
        float force;
    } cases[] = {
        {13.25f, 0, 100},  // full force
        {30, 0, 100},      // beyond reach: as far as it goes
        {6.625f, 0, 50},   // half way
        {2.8f, 1, 50},     // too close for the least overhand force (3.975)
        {0.5f, 1, 30},     // closer than anything: the least force
    };
    for (const auto& c : cases) {
        // Force is a percentage of the full reach, kept within 30 to 100, and the method is an
        // index into reaches. For 2.8 the underhand throw needs 2.8 / 5.6 = 50; for 0.5 it would
        // need about 9, which is raised to 30.
        const bots::ThrowChoice t = bots::ChooseThrow(reaches, 30, 100, c.distance);
        EXPECT_EQ(t.method, c.method) << c.distance;
        EXPECT_NEAR(t.force, c.force, 0.5f) << c.distance;
    }
}

}  // namespace
