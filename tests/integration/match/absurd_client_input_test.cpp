// A client that sends absurd coordinates on the real retake scene: its shots and poses are dropped,
// and the server and the other client play on.
#include <gtest/gtest.h>

#include "character/gun_fire.h"
#include "integration/match/match_fixture.h"
#include "items/item_manage.h"
#include "platform/net/network_transform.h"
#include "platform/physics/physics_scene.h"

using matchtest::Match;
using nettest::Peer;
using platform::GameObject;
using platform::World;
using Vec2 = common::Vec2;
using Vec3 = common::Vec3;

namespace {

struct TwoPlayers : Match {
    Peer* a = nullptr;
    Peer* b = nullptr;
    uint64_t aId = 0;

    TwoPlayers() : Match("scenes/retake.json") {
        // b witnesses every pose a's client sends, wherever the two stand.
        (*server)->Get<platform::NetworkManager>().SetInterest(nullptr);
        a = &Connect();
        b = &Connect();
        Run(1);
        GameObject* character = CharacterOf(*a);
        EXPECT_NE(character, nullptr);
        if (character) aId = character->GetComponent<platform::NetworkObject>()->NetworkObjectId();
    }
    template <typename T>
    T& On(Peer& p) {
        T* c = p.Find<T>(aId);
        EXPECT_NE(c, nullptr) << p.name();
        return *c;
    }
    platform::Transform& TransformOn(Peer& p) { return p.Find(aId)->gameObject().transform(); }
    Vec3 PositionOn(Peer& p) { return TransformOn(p).position(); }
    // Both clients are still connected and the server still has a's character.
    void ExpectPlayingOn() {
        EXPECT_TRUE(a->connected());
        EXPECT_TRUE(b->connected());
        EXPECT_NE(CharacterOf(*a), nullptr);
        EXPECT_NE(CharacterOf(*b), nullptr);
    }
};

}  // namespace

TEST(AbsurdClientInput, AShotFromFarOutsideTheMapIsDroppedAndTheServerPlaysOn) {
    TwoPlayers m;
    ASSERT_NE(m.aId, 0u);
    Peer& a = *m.a;
    {
        World::Scope s(a.world());
        m.On<items::ItemManage>(a).EquipSecondWeaponServerRpc();
    }
    m.Run(2);
    character::GunFire& onServer = m.On<character::GunFire>(*m.server);
    ASSERT_TRUE(onServer.enabled()) << "a pistol in hand, so the shot gets as far as the ray";
    int fired = 0;
    onServer.Fired.Add([&] { ++fired; });
    auto shoot = [&](Vec2 position, Vec2 direction) {
        World::Scope s(a.world());
        m.On<character::GunFire>(a).FireServerRpc(position, direction,
                                                  static_cast<float>(a.net().ServerTime()));
    };
    // The shot that once aborted the server inside Box2D, and others like it, each a fire interval apart.
    const Vec2 shots[][2] = {{{1e30f, 1e30f}, {0, 1}}, {{-1e30f, 5}, {1, 0}}, {{20, 20}, {1e20f, 0}}};
    for (const auto& shot : shots) {
        shoot(shot[0], shot[1]);
        m.Run(0.5);
    }
    EXPECT_EQ(fired, 0);
    EXPECT_GE(m.server->log().Count("GunFire.FireServerRpc on"), 1);
    m.ExpectPlayingOn();

    // A real shot from where the character stands still goes through.
    for (int i = 0; i < 10 && fired == 0; ++i) {
        Vec2 at = m.PositionOn(a).xy();
        shoot(at, {0, 1});
        m.Run(0.5);
    }
    EXPECT_EQ(fired, 1) << nettest::Harness::Dump(*m.server);
    m.Run(2);
    m.ExpectPlayingOn();
}

TEST(AbsurdClientInput, AnOwnersPoseOutsideTheWorldIsNeitherAppliedNorRelayed) {
    TwoPlayers m;
    ASSERT_NE(m.aId, 0u);
    Peer& a = *m.a;
    Peer& b = *m.b;
    const auto bounds = (*m.server)->Get<platform::PhysicsScene>().worldBounds();
    const Vec3 good = m.PositionOn(*m.server);
    ASSERT_TRUE((*m.server)->Get<platform::PhysicsScene>().InBounds(good.xy()));
    // 1e30 travels as a full float, 707,068 as a quantised step: both far outside the map.
    for (Vec2 absurd : {Vec2{1e30f, 1e30f}, Vec2{707068, 0}, Vec2{bounds.max.x + 1, good.y}}) {
        SCOPED_TRACE(testing::Message() << "pose (" << absurd.x << ", " << absurd.y << ")");
        {
            World::Scope s(a.world());
            m.TransformOn(a).SetPosition(Vec3(absurd));
        }
        for (int i = 0; i < 30; ++i) {
            m.Step();
            EXPECT_EQ(m.PositionOn(*m.server).xy(), good.xy());
            EXPECT_TRUE((*m.server)->Get<platform::PhysicsScene>().InBounds(m.PositionOn(b).xy()));
        }
        EXPECT_NEAR(m.PositionOn(b).x, good.x, 1e-2f);
        EXPECT_NEAR(m.PositionOn(b).y, good.y, 1e-2f);
    }
    EXPECT_GE(m.server->log().Count("sent an unusable pose"), 1);
    m.ExpectPlayingOn();

    // Back on the map, the owner's pose is taken again and reaches the other client.
    const Vec3 back = good + Vec3{0.5f, 0, 0};
    {
        World::Scope s(a.world());
        m.TransformOn(a).SetPosition(back);
    }
    m.Run(1);
    EXPECT_NEAR(m.PositionOn(*m.server).x, back.x, 1e-2f);
    EXPECT_NEAR(m.PositionOn(b).x, back.x, 1e-2f);
    m.Run(2);
    m.ExpectPlayingOn();
}
