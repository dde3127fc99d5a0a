// Recoil turns the owner's character for real; a rotation freeze drops the turns but not the angle.
#include "movement_support.h"

using namespace character;
using namespace movetest;
using nettest::Harness;
using nettest::Peer;
using platform::World;

namespace {

void ArmWithLinearPattern(RecoilSimulate& r) {
    r.recoilAngleChangeCurve = common::Curve::Linear({{0, 0}, {30, 60}});  // bullet n: 2n degrees
    r.recoilAnimationCurve = common::Curve::Linear({{0, 0}, {1, 1}});
    r.maxBullet = 30;
}

TEST_F(MovementTest, RecoilKicksTurnTheOwnersCharacterAndAFrozenRotationOnlyMovesTheAngle) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient();
    auto& o = Spawn(server, owner.clientId());
    h.Advance(0.1);
    const uint64_t id = o.NetworkObjectId();
    auto* recoil = owner.Find<RecoilSimulate>(id);
    ArmWithLinearPattern(*recoil);
    {
        World::Scope s(owner.world());
        owner.Find<MovementControl>(id)->Rotate(-5);
        recoil->Fire(5);
    }
    h.Advance(0.1);
    EXPECT_NEAR(recoil->CurrentAngle(), 10, 1e-4);
    EXPECT_NEAR(recoil->transform().rotation(), 5, 1e-3);

    {
        World::Scope s(server.world());
        o.GetComponent<MovementControl>()->freezingRot.SetValue(true);
    }
    ASSERT_TRUE(h.RunUntil([&] { return owner.Find<MovementControl>(id)->freezingRot.Value(); }));
    {
        World::Scope s(owner.world());
        recoil->Fire(10);
    }
    h.Advance(0.1);
    EXPECT_NEAR(recoil->CurrentAngle(), 20, 1e-4);
    EXPECT_NEAR(recoil->transform().rotation(), 5, 1e-3);

    // A peer that does not own the character turns nothing, whatever its recoil does.
    auto* serverRecoil = o.GetComponent<RecoilSimulate>();
    ArmWithLinearPattern(*serverRecoil);
    {
        World::Scope s(server.world());
        o.GetComponent<MovementControl>()->freezingRot.SetValue(false);
        serverRecoil->Fire(5);
    }
    h.Advance(0.1);
    EXPECT_EQ(o.transform().rotation(), 0);
}

}  // namespace
