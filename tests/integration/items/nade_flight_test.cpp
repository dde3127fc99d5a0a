// A thrown grenade's flight, simulated by a host and watched by a client: bounces, the slowest speed,
// the flight clock at the last step, and fire that sets a grenade off.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "common/curve.h"
#include "integration/harness/harness.h"
#include "items/item_type_loader.h"
#include "items/nade.h"
#include "platform/audio/audio_source.h"
#include "platform/core/game_object.h"
#include "platform/net/network_object.h"
#include "platform/physics/collider2d.h"

using common::Curve;
using common::Vec2;
using common::Vec3;
using items::Nade;
using nettest::Harness;
using nettest::Peer;
using platform::GameObject;
using platform::Ref;
using platform::World;

namespace {

constexpr const char* kGrenade = "templates/test/nade_probe_grenade.json";

// The host moves the grenade and owns the obstacles; client a owns the grenade but only watches.
// Checks on flight and detonation therefore read the host, and checks on a are about what was
// replicated.
class NadeFlight : public ::testing::Test {
protected:
    Harness h;
    Peer& host = h.StartHost();
    Peer& a = h.ConnectClient("a");

    void SetUp() override {
        // Each peer needs its own loader, because Launch names the grenade's kind by id in a
        // client RPC and the receiving peer has to look it up.
        for (Peer* p : h.peers()) {
            World::Scope scope(p->world());
            p->world().CreateObject("ItemTypeLoader").AddComponent<items::ItemTypeLoader>();
        }
    }

    // A grenade of client `a` launched by the host along `rotation`, flying by `speed` at full force.
    Nade& Launch(Vec2 at, float rotation, Curve speed, const std::function<void(Nade&)>& tune = {}) {
        World::Scope scope(host.world());
        GameObject& g = host->Instantiate(kGrenade, {at.x, at.y, 0}, rotation);
        Nade& n = *g.GetComponent<Nade>();
        n.speedCurve = std::move(speed);
        n.sizeCurve = Curve::Flat({{0, 1}});
        n.contactFilter =
            platform::ContactFilter2D::ForLayers(platform::LayerMask::Of(platform::Layers::Walls), false);
        // Runs after the defaults, so a test can override any of them, and before the spawn, so
        // the grenade does not take a step with the wrong values.
        if (tune) tune(n);
        g.GetComponent<platform::NetworkObject>()->SpawnWithOwnership(a.clientId());
        // Sent only after the spawn: the clients need their copy of the grenade before a call
        // addressed to it can reach them.
        n.SetItemTypeClientRpc("flashbang");
        return n;
    }

    // A collider only the host's physics knows about.
    void Box(Vec2 center, Vec2 size, int layer, bool trigger = false) {
        World::Scope scope(host.world());
        GameObject& g = host->CreateObject(trigger ? "FireCell" : "Wall");
        g.layer = layer;
        g.transform().SetPosition(center);
        auto& box = g.AddComponent<platform::BoxCollider2D>();
        box.SetSize(size);
        box.SetTrigger(trigger);
    }

    // The newest detonation object on a peer.
    static GameObject* Probe(Peer& p) {
        GameObject* found = nullptr;
        for (GameObject* o : p->objects())
            if (o->name == "DetonationProbe" && o->IsAlive() && !o->isDestroyQueued()) found = o;
        return found;
    }

    // Steps until the grenade is gone; the seconds it took (`each` runs after every frame it still flies).
    double FlyOut(Nade& nade, double timeout, const std::function<void(Nade&)>& each = {}) {
        // The grenade is destroyed during the loop, so the raw reference cannot be tested; the Ref
        // goes empty instead. A result at or above the timeout means that the grenade was still
        // flying when the loop gave up.
        Ref<Nade> n(&nade);
        const double start = h.now();
        while (n && !n->gameObject().isDestroyQueued() && h.now() - start < timeout) {
            h.Step();
            // Checked again after the step, which may just have ended the flight; the callback
            // must not be given a grenade that is going away.
            if (each && n && !n->gameObject().isDestroyQueued()) each(*n);
        }
        return h.now() - start;
    }
};

TEST_F(NadeFlight, AHeadOnBounceTurnsItBackAndEatsIntoTheFlightTime) {
    Box({2, 0}, {0.2f, 4}, platform::Layers::Walls);  // face at x = 1.9
    Nade& nade = Launch({0, 0}, -90, Curve::Flat({{0, 5}, {2, 5}}), [](Nade& n) {
        n.sizeCurve = Curve::Flat({{0, 2}});
        n.timePassedWhenHit = 0.3f;
    });
    const uint64_t id = nade.NetworkObjectId();
    ASSERT_NEAR(nade.transform().up().x, 1, 1e-6);

    float furthest = 0;
    bool checkedClient = false;
    const double flight = FlyOut(nade, 4, [&](Nade& n) {
        furthest = std::max(furthest, n.transform().position().x);
        // Passes only once, on the first frame after the grenade has turned back. Until then it
        // faces along +x, which is what a rotation of -90 gives.
        if (checkedClient || n.transform().up().x > 0) return;
        EXPECT_NEAR(n.transform().up().x, -1, 1e-5);
        EXPECT_NEAR(n.transform().up().y, 0, 1e-5);
        // The extra frames let the bounce reach the client. The grenade flies on meanwhile, which
        // is fine here: it meets the wall after about 1.8 / 5 = 0.36 s and has more than a second
        // left.
        for (int i = 0; i < 3; ++i) h.Step();
        auto* sound = a.Find<platform::AudioSource>(id);
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(sound->playCount(), 1);
        EXPECT_EQ(sound->plays().at(0).clip->path(), "sounds/grenades/bounce.wav");
        // The sprite's scale reaches the client with the pose.
        EXPECT_FLOAT_EQ(n.spriteRenderer->transform().localScale().x, 1.2f);
        EXPECT_NEAR(a.Find<platform::SpriteRenderer>(id)->transform().localScale().x, 1.2f, 1e-3);
        checkedClient = true;
    });
    EXPECT_TRUE(checkedClient);
    // The centre stops 0.1 short of the face at 1.9. At 5 units a second it covers 0.1 in a step
    // of 0.02 s, so the last position before the bounce lies between 1.7 and 1.8.
    EXPECT_LE(furthest, 1.8f + 1e-3f);
    EXPECT_GE(furthest, 1.7f);
    // Two seconds of flight, less the 0.3 s the bounce took away.
    EXPECT_NEAR(flight, 1.7, 0.06);
}

TEST_F(NadeFlight, TooSlowFromTheStartItDetonatesWhereItWasMade) {
    struct Case {
        float speed;
        bool detonatesAtOnce;
    } cases[] = {{2, true}, {4, false}};
    // Speed is the curve times the force. 2 * 0.5 = 1 is below the minimum of 1.5, so the grenade
    // goes off at once; 4 * 0.5 = 2 is above it and the grenade flies.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // A detonation object from an earlier case may still be there, so a new one is recognised
        // by being a different object.
        GameObject* before = Probe(host);
        Nade& nade = Launch({3, 4}, 0, Curve::Flat({{0, c.speed}, {2, c.speed}}), [](Nade& n) {
            n.force = 0.5f;
            n.minVelocity = 1.5f;
            n.generatePositionOffset = {0.5f, -0.25f, 0};
        });
        Ref<Nade> flying(&nade);
        h.Advance(0.1);
        if (c.detonatesAtOnce) {
            EXPECT_FALSE(flying);
            GameObject* probe = Probe(host);
            ASSERT_TRUE(probe && probe != before);
            // The launch point (3, 4) plus the offset (0.5, -0.25). The grenade has not moved, so
            // nothing else adds to it.
            EXPECT_NEAR(probe->transform().position().x, 3.5f, 1e-4);
            EXPECT_NEAR(probe->transform().position().y, 3.75f, 1e-4);
            EXPECT_EQ(probe->GetComponent<platform::NetworkObject>()->OwnerClientId(), a.clientId());
            EXPECT_TRUE(h.RunUntil([&] { return Probe(a) != nullptr; }, 1));
        } else {
            ASSERT_TRUE(flying);
            // At 2 units a second, 0.1 s takes it up by about 0.2, well past this bound.
            EXPECT_GT(flying->transform().position().y, 4.1f);
            EXPECT_EQ(Probe(host), before);
        }
    }
}

TEST_F(NadeFlight, ABounceOnTheLastStepStillCountsAndEndsTheFlightOnTheNext) {
    struct Case {
        bool wall;
        int bounces;
        float detonatedAt;  // x, one step of 0.1 after the last one
        float facing;
    } cases[] = {{true, 1, 0.9f, -1}, {false, 0, 1.1f, 1}};
    float y = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wall ? "wall" : "no wall");
        // A lane of its own for each case, so the wall of the first is not in the way of the
        // second.
        y += 5;
        // Eleven steps of 0.1 (t = 0 … 0.2); only the last one's sweep (from x = 1.0) reaches the wall.
        if (c.wall) Box({1.25f, y}, {0.2f, 2}, platform::Layers::Walls);
        // The bounce takes 0.5 s, more than the 0.01 s left on the curve after t = 0.2, so the
        // next step ends the flight. The grenade has already turned at x = 1.0, and one step back
        // puts the detonation at 0.9; without the wall it is 1.1.
        Nade& nade = Launch({0, y}, -90, Curve::Flat({{0, 5}, {0.21f, 5}}),
                            [](Nade& n) { n.timePassedWhenHit = 0.5f; });
        Ref<platform::AudioSource> sound(nade.GetComponent<platform::AudioSource>());
        int plays = 0;
        // The sound source goes away with the grenade, so the count is saved on each frame it
        // still flies. That works because the bounce does not end the flight in its own step.
        FlyOut(nade, 2, [&](Nade&) { plays = sound ? sound->playCount() : plays; });
        EXPECT_EQ(plays, c.bounces);
        GameObject* probe = Probe(host);
        ASSERT_NE(probe, nullptr);
        EXPECT_NEAR(probe->transform().position().x, c.detonatedAt, 1e-3);
        EXPECT_NEAR(probe->transform().up().x, c.facing, 1e-5);
    }
}

TEST_F(NadeFlight, InFireItDetonatesOnceSlowEnoughUnlessItRolledOutFirst) {
    struct Case {
        const char* what;
        float fireFrom, fireTo;
        double lastsAbout;
    } cases[] = {
        // 5 → 0 over 2 s: below 3.5 from 0.6 s on, by then 2.6 units out.
        {"still inside when slow", 1, 4, 0.62},
        {"out of the fire before slowing", 0.5f, 1.5f, 2.0},
    };
    // Speed is 5 - 2.5t, so 3.5 is reached at t = 0.6. In the second case the fire ends at 1.5,
    // which the grenade passes after roughly 0.33 s at over 4 units a second; it then flies its
    // full 2 s.
    float y = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        y += 5;
        // Centre and width come from the two edges: 1 to 4 gives a centre of 2.5 and a width of 3.
        // The box is a trigger on the Fire layer, outside the walls-only contact filter, so the
        // grenade enters it instead of bouncing off.
        Box({(c.fireFrom + c.fireTo) / 2, y}, {c.fireTo - c.fireFrom, 2}, platform::Layers::Fire, true);
        Nade& nade = Launch({0, y}, -90, Curve::Linear({{0, 5}, {2, 0}}), [](Nade& n) {
            n.explodeInFire = true;
            n.explodeInFireMinVelocity = 3.5f;
        });
        int insideMost = 0;
        const double flight =
            FlyOut(nade, 3, [&](Nade& n) { insideMost = std::max(insideMost, n.fireCount()); });
        // Shows that the grenade did enter the fire and was counted once; without this the second
        // case would pass even if it had missed the fire.
        EXPECT_EQ(insideMost, 1);
        EXPECT_NEAR(flight, c.lastsAbout, 0.06);
    }
}

}  // namespace
