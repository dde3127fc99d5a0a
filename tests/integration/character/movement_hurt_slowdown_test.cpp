// The hurt slow-down: each hit's offset on the owner, the strongest one kept, the linear recovery,
// the clamp at -1, and nothing on the peers that do not own the character.
#include "movement_support.h"

using namespace character;
using namespace movetest;
using common::Vec2;
using nettest::Harness;
using nettest::Peer;
using platform::World;

namespace {

class HurtSlowdown : public MovementTest {
protected:
    void SetUpPeers() {
        server = &h.StartServer();
        owner = &h.ConnectClient("owner");
        other = &h.ConnectClient("other");
        character = &Spawn(*server, owner->clientId());
        h.Advance(0.1);
        id = character->NetworkObjectId();
    }
    // A hit on the server; returns once the owner has heard of it.
    void Hit(float damage) {
        auto& onHurt = owner->Find<HealthStateManage>(id)->onHurt;
        int heard = 0;
        const auto listener = onHurt.Add([&](HealthStateManage*, float) { ++heard; });
        {
            World::Scope s(server->world());
            character->GetComponent<HealthStateManage>()->Hurt(nullptr, damage, {}, {});
        }
        const bool arrived = h.RunUntil([&] { return heard > 0; });
        onHurt.Remove(listener);
        ASSERT_TRUE(arrived);
    }
    float OwnerOffset() const { return owner->Find<SpeedOffsetWhenHurt>(id)->SpeedOffsetPercentage(); }

    Harness h;
    Peer* server = nullptr;
    Peer* owner = nullptr;
    Peer* other = nullptr;
    platform::NetworkObject* character = nullptr;
    uint64_t id = 0;
};

TEST_F(HurtSlowdown, TheStrongestSlowDownIsKeptAndRecoversLinearlyToZeroOnTheOwnerOnly) {
    SetUpPeers();
    Hit(10);
    EXPECT_NEAR(OwnerOffset(), -0.2f, 0.01f);
    Hit(40);
    EXPECT_NEAR(OwnerOffset(), -0.5f, 0.01f);
    Hit(10);  // weaker: it never shortens the stronger one
    EXPECT_NEAR(OwnerOffset(), -0.5f, 0.02f);
    EXPECT_LT(OwnerOffset(), -0.45f);
    EXPECT_EQ(owner->Find<MovementControl>(id)->currentSpeedOffsetPercentage, OwnerOffset());

    // 0.5 per second, linearly.
    const float before = OwnerOffset();
    h.Advance(0.4);
    EXPECT_NEAR(OwnerOffset() - before, 0.2f, 0.01f);
    h.Advance(1);
    EXPECT_EQ(OwnerOffset(), 0.0f);  // stops exactly at 0
    EXPECT_EQ(owner->Find<MovementControl>(id)->currentSpeedOffsetPercentage, 0.0f);

    // The server and the other client heard every hit but do not simulate the character.
    for (Peer* p : {server, other}) {
        EXPECT_EQ(p->Find<SpeedOffsetWhenHurt>(id)->SpeedOffsetPercentage(), 0) << p->name();
        EXPECT_EQ(p->Find<MovementControl>(id)->currentSpeedOffsetPercentage, 0) << p->name();
    }
}

TEST_F(HurtSlowdown, AnOffsetClampedAtMinusOneStopsTheCharacterDespiteInput) {
    SetUpPeers();
    auto* mine = owner->Find<MovementControl>(id);
    auto* body = owner->Find<platform::Rigidbody2D>(id);
    owner->Find<SpeedOffsetWhenHurt>(id)->speedOffsetRecoverSpeed = 0;
    mine->movingStateChangeSpeed = 1 / owner->world().fixedDeltaTime;
    {
        World::Scope s(owner->world());
        mine->Move({0, 1});
    }
    h.Advance(0.2);
    ASSERT_FLOAT_EQ(body->velocity().y, 3);
    Hit(45);  // the curve says -1.25
    EXPECT_EQ(OwnerOffset(), -1.0f);
    h.Advance(0.1);
    EXPECT_EQ(body->velocity(), (Vec2{}));  // zero, never backwards
    const auto at = mine->transform().position();
    h.Advance(0.5);
    EXPECT_EQ(mine->transform().position(), at);
}

}  // namespace
