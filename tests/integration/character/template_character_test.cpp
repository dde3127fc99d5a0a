// The character template every game mode spawns: what it is made of, the speeds its postures give,
// and owner-driven movement carried to the server and the other clients.
#include <gtest/gtest.h>

#include "character/footstep_maker.h"
#include "character/health_state_manage.h"
#include "character/lag_compensation.h"
#include "character/move_speed_calculator.h"
#include "character/movement_control.h"
#include "character/posture_control.h"
#include "character/recoil_simulate.h"
#include "character/speed_offset_when_hurt.h"
#include "integration/harness/harness.h"
#include "platform/core/layers.h"
#include "platform/net/network_transform.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/rigidbody2d.h"
#include "platform/render/sprite_renderer.h"

using namespace character;
using common::Vec2;
using nettest::Harness;
using nettest::Peer;
using platform::Rigidbody2D;
using platform::RigidbodyType2D;
using platform::World;
using Posture = PostureControl::Posture;

namespace {

// The tests below load the character from this data file, so a change to its tuning can fail them.
constexpr const char* kTemplate = "templates/character/character.json";

// The scope makes the server's world current while the object is created and spawned. The returned
// reference is the server's copy; other peers have to look theirs up by NetworkObjectId once the
// spawn has reached them.
platform::NetworkObject& SpawnCharacter(Peer& server, uint64_t owner) {
    World::Scope s(server.world());
    auto& g = server->Instantiate(kTemplate);
    auto* o = g.GetComponent<platform::NetworkObject>();
    o->SpawnAsPlayerObject(owner);
    return *o;
}

// A lone host that owns the character is enough here, because only the template's contents are
// read and nothing has to travel.
TEST(CharacterTemplate, HoldsTheCharacterPartsAndTheirTuning) {
    Harness h;
    Peer& host = h.StartHost();
    auto& g = SpawnCharacter(host, 0).gameObject();
    EXPECT_EQ(g.tag, "Player");
    EXPECT_EQ(g.layer, platform::Layers::Players);
    auto* collider = g.GetComponent<platform::CircleCollider2D>();
    ASSERT_NE(collider, nullptr);
    EXPECT_FALSE(collider->isTrigger());
    EXPECT_EQ(collider->layer(), platform::Layers::Players);
    EXPECT_GT(collider->radius(), 0.1f);
    auto* sprite = g.GetComponent<platform::SpriteRenderer>();
    ASSERT_TRUE(sprite && sprite->sprite);
    EXPECT_EQ(sprite->sprite->path(), "sprites/characters/neutral.svg");
    auto* nt = g.GetComponent<platform::NetworkTransform>();
    ASSERT_NE(nt, nullptr);
    // Owner authority makes the owning peer the source of the pose. The last test of this file
    // depends on it when the server and the other client follow the owner.
    EXPECT_EQ(nt->authority, platform::NetworkTransform::Authority::Owner);

    auto* m = g.GetComponent<MovementControl>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->currentSpeed, 3);
    auto* posture = g.GetComponent<PostureControl>();
    ASSERT_NE(posture, nullptr);
    // Walk and squat speeds are only compared, so they can be tuned freely below each other. The
    // run speed is pinned to 3 because the other tests here expect that number.
    EXPECT_LT(posture->squadSpeed, posture->walkSpeed);
    EXPECT_EQ(posture->runSpeed, 3);
    auto* slow = g.GetComponent<SpeedOffsetWhenHurt>();
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->speedOffsetCurve.Evaluate(0), 0);
    EXPECT_LT(slow->speedOffsetCurve.Evaluate(30), 0);
    // An offset of -1 already stops the character, so even a hit of 100 must not ask for more than
    // a full stop.
    EXPECT_GE(slow->speedOffsetCurve.Evaluate(100), -1);
    EXPECT_GT(slow->speedOffsetRecoverSpeed, 0);
    EXPECT_NE(g.GetComponent<MoveSpeedCalculator>(), nullptr);
    EXPECT_NE(g.GetComponent<RecoilSimulate>(), nullptr);
    EXPECT_NE(g.GetComponent<HealthStateManage>(), nullptr);
    EXPECT_NE(g.GetComponent<LagCompensationObject>(), nullptr);
    auto* footsteps = g.GetComponent<FootstepMaker>();
    ASSERT_NE(footsteps, nullptr);
    // Walking is silent, running is heard.
    EXPECT_LT(posture->walkSpeed, footsteps->minMakeSoundSpeed);
    // With a run of 3 the slowest run is 3 * 0.78 = 2.34, so the sound threshold must lie strictly
    // between the walk speed and 2.34.
    EXPECT_GT(posture->runSpeed * 0.78f, footsteps->minMakeSoundSpeed);  // even with the heaviest gun
}

// Compares the speed measured from actual movement with the tuning, so posture, coefficient and
// movement have to work together for a case to pass.
TEST(CharacterTemplate, EachPostureGivesItsMeasuredSpeedOnTheOwner) {
    Harness h;
    Peer& host = h.StartHost();
    auto& o = SpawnCharacter(host, 0);
    auto* m = o.GetComponent<MovementControl>();
    auto* posture = o.GetComponent<PostureControl>();
    auto* measured = o.GetComponent<MoveSpeedCalculator>();
    struct Case {
        Posture posture;
        float coefficient;
        float speed;
    };
    // Walk and squat take their expected speed from the component, while running is checked
    // against the literal 3. The last case expects 3 * 0.78 = 2.34.
    const Case cases[] = {{Posture::Walk, 1, posture->walkSpeed},
                          {Posture::Squat, 1, posture->squadSpeed},
                          {Posture::Run, 1, 3},
                          {Posture::Run, 0.78f, 3 * 0.78f}};  // a heavy gun in hand
    World::Scope s(host.world());
    // One call serves all the cases: the input stays in force, so only the posture and the
    // coefficient change between them.
    m->Move({0, 1});
    for (const Case& c : cases) {
        posture->SetCurrentPosture(c.posture);
        m->speedCoefficient = c.coefficient;
        // The speed needs time to settle after each change; the tolerance of 1e-3 leaves no room
        // for a reading taken on the way.
        h.Advance(1.5);
        EXPECT_NEAR(measured->speed, c.speed, 1e-3) << static_cast<int>(c.posture) << " " << c.coefficient;
    }
}

TEST(CharacterTemplate, TheOwnerMovesItAndEveryOtherPeerFollowsWithAKinematicBody) {
    Harness h({.conditions = {.latency = 0.04}});
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient("owner");
    Peer& other = h.ConnectClient("other");
    auto& o = SpawnCharacter(server, owner.clientId());
    const uint64_t id = o.NetworkObjectId();
    // Find gives null until the spawn arrives, and the lookups further down dereference their
    // results unchecked, so both clients must know the object first.
    ASSERT_TRUE(h.RunUntil([&] { return owner.Find(id) && other.Find(id); }));
    h.Advance(0.2);
    // Only the owner simulates the body. Elsewhere it is kinematic, so local physics does not
    // compete with the poses that arrive from the network.
    EXPECT_EQ(owner.Find<Rigidbody2D>(id)->bodyType(), RigidbodyType2D::Dynamic);
    EXPECT_EQ(server.Find<Rigidbody2D>(id)->bodyType(), RigidbodyType2D::Kinematic);
    EXPECT_EQ(other.Find<Rigidbody2D>(id)->bodyType(), RigidbodyType2D::Kinematic);

    auto* mine = owner.Find<MovementControl>(id);
    {
        World::Scope s(owner.world());
        // Move is relative to the facing, so the turn makes the forward input {0, 1} run along +x.
        mine->Rotate(-90);  // facing +x
        mine->Move({0, 1});
    }
    h.Advance(2);
    const Vec2 at = mine->transform().position().xy();
    // Two seconds at 3 units per second would cover 6, so a bound of 4 leaves room for getting up
    // to speed.
    EXPECT_GT(at.x, 4);
    // The server's own measurement (what gun scatter and footsteps read) sees the run too.
    EXPECT_NEAR(server.Find<MoveSpeedCalculator>(id)->speed, 3, 0.3);

    {
        World::Scope s(server.world());
        // The input is never cleared, so the freeze alone has to stop the character, and it must
        // first travel from the server to the owner.
        o.GetComponent<MovementControl>()->freezingMove.SetValue(true);
    }
    h.Advance(1);
    // Read only after the wait, since the owner runs on until the freeze reaches it and `at` is
    // therefore not the resting place.
    const Vec2 stopped = mine->transform().position().xy();
    for (Peer* p : {&server, &other}) {
        const Vec2 seen = p->Find<MovementControl>(id)->transform().position().xy();
        EXPECT_NEAR(seen.x, stopped.x, 0.02) << p->name();
        EXPECT_NEAR(seen.y, stopped.y, 0.02) << p->name();
        // The turn of -90 degrees takes up from (0, 1) to (1, 0), so an x of 1 shows that the
        // facing was replicated too.
        EXPECT_NEAR(p->Find<MovementControl>(id)->transform().up().x, 1, 1e-4) << p->name();
        EXPECT_EQ(p->Find<MoveSpeedCalculator>(id)->speed, 0) << p->name();
    }
}

}  // namespace
