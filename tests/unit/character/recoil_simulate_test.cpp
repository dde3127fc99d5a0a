// Recoil: where each shot kicks the angle to, how a kick unfolds, and how the angle recovers. The
// turning of the character itself is shown through the network in the integration tests.
#include "character/recoil_simulate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/curve.h"
#include "platform/core/world.h"

using namespace character;
using common::Curve;

namespace {

class RecoilTest : public ::testing::Test {
protected:
    RecoilTest() : scope(world) {
        recoil = &world.CreateObject("Character").AddComponent<RecoilSimulate>();
        // Pattern: bullet n of 30 kicks to 2n degrees; a kick unfolds linearly; no recovery unless a
        // test asks for it.
        recoil->recoilAngleChangeCurve = Curve::Linear({{0, 0}, {30, 60}});
        recoil->recoilAnimationCurve = Curve::Linear({{0, 0}, {1, 1}});
        recoil->maxBullet = 30;
        recoil->recoilTime = 0.04f;
        world.Frame(0.01);
    }
    // Fires and lets the kick finish in one frame (no recovery yet).
    void Kick(int bullet) {
        recoil->Fire(bullet);
        world.Frame(0.05);
    }
    platform::World world;
    platform::World::Scope scope;
    RecoilSimulate* recoil = nullptr;
};

TEST_F(RecoilTest, BulletNReadsThePatternAtNWhenTheLastKeyIsAtTheMagazineSize) {
    for (int n : {1, 2, 7, 30}) {
        Kick(n);
        EXPECT_NEAR(recoil->CurrentAngle(), 2.0f * n, 1e-4) << n;
    }
}

TEST_F(RecoilTest, ThePatternIsScaledToTheMagazine) {
    recoil->recoilAngleChangeCurve = Curve::Linear({{0, 0}, {1, 10}});
    recoil->maxBullet = 20;
    Kick(5);  // reads x = 1/20 * 5
    EXPECT_NEAR(recoil->CurrentAngle(), 2.5f, 1e-4);
}

TEST_F(RecoilTest, TheFirstShotWhileSquattingKicksToThePostureShareOfThePattern) {
    recoil->recoilAngleCoefficient = 0.4f;
    Kick(1);
    EXPECT_NEAR(recoil->CurrentAngle(), 0.8f, 1e-5);
}

TEST_F(RecoilTest, AKickUnfoldsAlongTheAnimationCurveAndBlocksRecovery) {
    recoil->recoverSpeedCurve = Curve::Flat({{0, 1000}});
    recoil->Fire(10);  // towards 20 degrees over 0.04 s
    world.Frame(0.01);
    EXPECT_NEAR(recoil->CurrentAngle(), 5, 1e-3);
    EXPECT_TRUE(recoil->_recoiling);
    world.Frame(0.01);
    EXPECT_NEAR(recoil->CurrentAngle(), 10, 1e-3);
    world.Frame(0.03);  // past the end: clamped to the whole kick, and the kick is over
    EXPECT_NEAR(recoil->CurrentAngle(), 20, 1e-3);
    EXPECT_FALSE(recoil->_recoiling);
    world.Frame(0.01);  // recovery starts only in the next frame
    EXPECT_NEAR(recoil->CurrentAngle(), 10, 1e-3);
}

TEST_F(RecoilTest, EachKickGoesToThePatternAngleFromWhereverRecoveryLeftIt) {
    recoil->recoverSpeedCurve = Curve::Flat({{0, 100}});
    Kick(2);
    world.Frame(0.01);
    const float recovered = recoil->CurrentAngle();
    EXPECT_NEAR(recovered, 3, 1e-4);
    recoil->Fire(3);
    EXPECT_FLOAT_EQ(recoil->_recoilStartAngle, recovered);
    EXPECT_NEAR(recoil->_targetAngleDelta, 6 - recovered, 1e-4);
    world.Frame(0.05);
    EXPECT_NEAR(recoil->CurrentAngle(), 6, 1e-4);
}

TEST_F(RecoilTest, AFireDuringAKickRestartsItFromTheCurrentAngle) {
    recoil->Fire(10);
    world.Frame(0.02);  // halfway to 20
    recoil->Fire(15);   // towards 30 from 10
    EXPECT_NEAR(recoil->_recoilStartAngle, 10, 1e-3);
    world.Frame(0.02);
    EXPECT_NEAR(recoil->CurrentAngle(), 20, 1e-3);
}

TEST_F(RecoilTest, RecoverySpeedComesFromTheAngleShareOfMaxAngleOffsetAndStopsAtZero) {
    // Speed in degrees per second equals |angle| / maxAngleOffset * 90.
    recoil->recoverSpeedCurve = Curve::Linear({{0, 0}, {1, 90}});
    recoil->maxAngleOffset = 90;
    recoil->recoilAngleChangeCurve = Curve::Linear({{0, 0}, {30, 1350}});  // bullet 1: 45 degrees
    Kick(1);
    EXPECT_NEAR(recoil->CurrentAngle(), 45, 1e-3);
    world.Frame(0.01);
    EXPECT_NEAR(recoil->CurrentAngle(), 44.55f, 1e-3);

    for (float bullet1 : {3.0f, -3.0f}) {
        recoil->recoilAngleChangeCurve = Curve::Linear({{0, 0}, {30, 30 * bullet1}});
        recoil->recoverSpeedCurve = Curve::Flat({{0, 1000}});  // overshoots 0 in one frame
        Kick(1);
        world.Frame(0.01);
        EXPECT_EQ(recoil->CurrentAngle(), 0.0f) << bullet1;
    }
}

TEST_F(RecoilTest, DegenerateTuningNeverMakesTheAngleNonFinite) {
    recoil->maxBullet = 0;
    recoil->recoilTime = 0;
    recoil->Fire(3);
    world.Frame(0.01);
    EXPECT_TRUE(std::isfinite(recoil->CurrentAngle()));
    EXPECT_NEAR(recoil->CurrentAngle(), 60, 1e-3);  // the end of the pattern, at once
    EXPECT_FALSE(recoil->_recoiling);
}

}  // namespace
