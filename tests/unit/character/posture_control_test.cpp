// Posture: the change event, and the speeds and recoil factors each posture applies.
#include "character/posture_control.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "character/movement_control.h"
#include "character/recoil_simulate.h"
#include "platform/core/world.h"

using namespace character;
using Posture = PostureControl::Posture;

namespace {

// One character carries movement, recoil and posture components, and the tests change the posture
// and read the effect on the other two. A real change first raises the event, while the old
// posture can still be read, and leaves the new speed and recoil factor on the siblings. Setting
// the same posture again or an unknown one does neither. The fixture runs one frame before each
// test, and the last test makes a second character to cover a change before any frame.
class PostureTest : public ::testing::Test {
protected:
    PostureTest() : scope(world) {
        auto& o = world.CreateObject("Character");
        movement = &o.AddComponent<MovementControl>();
        recoil = &o.AddComponent<RecoilSimulate>();
        posture = &o.AddComponent<PostureControl>();
        // Distinct values, so a posture that applies another's numbers shows.
        posture->runSpeed = 3.2f;
        posture->walkSpeed = 1.5f;
        posture->squadSpeed = 0.75f;
        posture->standRecoilAngleCoefficient = 0.9f;
        posture->squatRecoilAngleCoefficient = 0.4f;
        // One frame runs here so that the tests start with components that have already been
        // through a frame.
        world.Frame(0.02);
    }
    platform::World world;
    platform::World::Scope scope;
    // The world owns these components; the pointers are only for access.
    MovementControl* movement = nullptr;
    RecoilSimulate* recoil = nullptr;
    PostureControl* posture = nullptr;
};

TEST_F(PostureTest, EachPostureAppliesItsSpeedAndRecoilFactor) {
    struct Case {
        Posture to;
        float speed, recoilFactor;
    };
    // Squat then Walk: walking must restore the standing recoil factor as well as its speed.
    const Case cases[] = {{Posture::Squat, 0.75f, 0.4f}, {Posture::Walk, 1.5f, 0.9f},
                          {Posture::Run, 3.2f, 0.9f},    {Posture::Walk, 1.5f, 0.9f},
                          {Posture::Squat, 0.75f, 0.4f}, {Posture::Run, 3.2f, 0.9f}};
    // The cases run in sequence on one character, so each starts from the posture the previous one
    // left, and values that were not overwritten would show.
    for (const Case& c : cases) {
        posture->SetCurrentPosture(c.to);
        EXPECT_EQ(posture->CurrentPosture(), c.to);
        EXPECT_FLOAT_EQ(movement->currentSpeed, c.speed) << static_cast<int>(c.to);
        EXPECT_FLOAT_EQ(recoil->recoilAngleCoefficient, c.recoilFactor) << static_cast<int>(c.to);
    }
}

TEST_F(PostureTest, TheListenerSeesOldAndNewWhileThePostureStillReadsOld) {
    std::vector<std::pair<Posture, Posture>> args;
    std::vector<Posture> readInside;
    posture->onPostureChanged.Add([&](Posture from, Posture to) {
        args.emplace_back(from, to);
        // Reading inside the listener fixes the order: the event comes before the new posture is
        // stored, so a listener has to use its second argument for the new one.
        readInside.push_back(posture->CurrentPosture());
    });
    posture->SetCurrentPosture(Posture::Walk);
    posture->SetCurrentPosture(Posture::Squat);
    // The second pair starts from Walk, which shows that the first change was stored once its
    // event had been raised.
    EXPECT_EQ(args, (std::vector<std::pair<Posture, Posture>>{{Posture::Run, Posture::Walk},
                                                              {Posture::Walk, Posture::Squat}}));
    EXPECT_EQ(readInside, (std::vector<Posture>{Posture::Run, Posture::Walk}));
}

TEST_F(PostureTest, SettingTheCurrentPostureAgainRaisesAndAppliesNothing) {
    // The starting Run is not applied until the first change: the components keep their own values.
    movement->currentSpeed = 9;
    // 9 and 7 belong to no posture, so any write by the posture component would be visible.
    recoil->recoilAngleCoefficient = 7;
    int raised = 0;
    posture->onPostureChanged.Add([&](Posture, Posture) { ++raised; });
    posture->SetCurrentPosture(Posture::Run);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(movement->currentSpeed, 9);
    EXPECT_EQ(recoil->recoilAngleCoefficient, 7);

    posture->SetCurrentPosture(Posture::Squat);
    // Squatting has just set 0.75; overwriting it with 9 lets the repeated Squat show whether it
    // applies anything.
    movement->currentSpeed = 9;
    posture->SetCurrentPosture(Posture::Squat);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(movement->currentSpeed, 9);
}

TEST_F(PostureTest, AnUnknownPostureIsRefusedWithAWarning) {
    int raised = 0;
    posture->onPostureChanged.Add([&](Posture, Posture) { ++raised; });
    // The cast makes a value that is none of Run, Walk and Squat; it must leave the posture, the
    // event count and the siblings' settings alone.
    posture->SetCurrentPosture(static_cast<Posture>(7));
    EXPECT_EQ(posture->CurrentPosture(), Posture::Run);
    EXPECT_EQ(raised, 0);
    // Exactly one warning is expected, and it has to name the number that was refused.
    EXPECT_EQ(world.log().Count(platform::LogLevel::Warning, "unknown posture 7"), 1);
}

TEST_F(PostureTest, APostureWrittenBeforeTheFirstFrameStillReachesTheSiblings) {
    auto& o = world.CreateObject("Fresh");
    auto& m = o.AddComponent<MovementControl>();
    auto& p = o.AddComponent<PostureControl>();
    // The recoil component does not exist yet when the posture is added, so the posture cannot
    // rely on siblings looked up at that moment.
    auto& r = o.AddComponent<RecoilSimulate>();  // added after the posture component
    p.SetCurrentPosture(Posture::Squat);
    // This character keeps the default tuning, hence 0.5 rather than the fixture's 0.75, and no
    // frame has run since it was created.
    EXPECT_FLOAT_EQ(m.currentSpeed, 0.5f);
    EXPECT_FLOAT_EQ(r.recoilAngleCoefficient, 0.4f);
}

}  // namespace
