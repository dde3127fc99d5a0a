// The server's checks of an owner's poses: honest movement over a bad network is never refused,
// a teleport or a walk through a wall always is; the object stays where it was for everyone and the
// owner is put back; a move the server makes itself is not the owner's.
#include <cmath>

#include "net_test_support.h"
#include "platform/net/network_transform.h"
#include "platform/physics/collider2d.h"

using namespace platform;
using namespace nettest;

namespace {

constexpr float kTopSpeed = 4;

class OwnerMoves : public NetTest {
protected:
    OwnerMoves() {
        assets.Write("templates/runner.json", R"({"name": "Runner", "components": [
            {"type": "NetworkObject"},
            {"type": "NetworkTransform", "authority": 0, "ownerTopSpeed": 4, "ownerBlockingMask": ["walls"]}]})");
    }
    // A thin wall across x = 5 on the server, from y = -50 to 50.
    static void Wall(Peer& server) {
        World::Scope scope(server.world());
        GameObject& wall = server->CreateObject("Wall");
        wall.layer = Layers::Walls;
        wall.transform().SetPosition(Vec2{5, 0});
        wall.AddComponent<BoxCollider2D>().SetSize({0.2f, 100});
    }
    struct Match {
        Peer* server;
        Peer* owner;
        Peer* watcher;
        uint64_t id;
    };
    Match Start(Harness& h, bool wall, Vec2 at = {}) {
        Peer& server = h.StartServer();
        if (wall) Wall(server);
        Peer& owner = h.ConnectClient("owner");
        Peer& watcher = h.ConnectClient("watcher");
        auto& g = server->Instantiate("templates/runner.json");
        g.transform().SetPosition(at);
        g.GetComponent<NetworkObject>()->SpawnWithOwnership(owner.clientId());
        const uint64_t id = g.GetComponent<NetworkObject>()->NetworkObjectId();
        EXPECT_TRUE(h.RunUntil([&] { return owner.Find(id) && watcher.Find(id); }, 10));
        return {&server, &owner, &watcher, id};
    }
    static Vec2 At(Peer& p, uint64_t id) { return p.Find(id)->transform().position().xy(); }
};

// Moves its object at a fixed velocity in its own frames, as the owner's movement code does.
class Walker : public Component {
public:
    Vec2 velocity;
    void Update() override {
        transform().SetPosition(transform().position().xy() + velocity * world().deltaTime());
    }
};

const Harness::Options kPhoneNetwork{.seed = 5, .conditions = {.latency = 0.3, .jitter = 0.05, .loss = 0.1}};

}  // namespace

TEST_F(OwnerMoves, HonestRunsOverALossyLateNetworkAreNeverRefusedAndServerMovesAreNotTheOwners) {
    // Straight at top speed, on the diagonal, stop and go, each over 10 % loss and 300 ± 50 ms.
    struct Case {
        const char* what;
        Vec2 velocity;
        double pause;
    } cases[] = {
        {"top speed along x", {kTopSpeed, 0}, 0},
        {"top speed on the diagonal", Vec2{1, 1} * (kTopSpeed / std::sqrt(2.0f)), 0},
        {"stop and go", {0, -kTopSpeed}, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(kPhoneNetwork);
        Match m = Start(h, false);
        Walker& walker = m.owner->Find(m.id)->gameObject().AddComponent<Walker>();
        for (int leg = 0; leg < 6; ++leg) {
            walker.velocity = c.velocity;
            h.Advance(1.5);
            if (c.pause > 0) {
                walker.velocity = {};
                h.Advance(c.pause);
            }
        }
        // The server puts it somewhere else (a round start): the owner's samples from before are
        // not held against it, and it carries on from there.
        {
            auto* nt = m.server->Find<NetworkTransform>(m.id);
            World::Scope scope(m.server->world());
            nt->Teleport(Vec3(-40, 30, 0), 0);
        }
        walker.velocity = c.velocity;
        h.Advance(3);
        EXPECT_EQ(m.server->net().RefusedPoses(m.owner->clientId()), 0u);
        EXPECT_EQ(m.server->log().Count("faster than it can"), 0);
        // The owner went there when the correction came, and ran on from there.
        const Vec2 run = At(*m.owner, m.id) - Vec2{-40, 30};
        const Vec2 along = c.velocity * (1 / c.velocity.Length());
        EXPECT_GT(Dot(run, along), 1.5f * kTopSpeed);
        EXPECT_LT(Dot(run, along), 3.01f * kTopSpeed);
        EXPECT_LT(std::fabs(Dot(run, Vec2{-along.y, along.x})), 0.01f);
        EXPECT_LT(Distance(At(*m.server, m.id), At(*m.owner, m.id)), 2.5f);
    }
}

TEST_F(OwnerMoves, TeleportsAndWalksThroughWallsAreRefusedKeptFromOthersAndCorrected) {
    // From (4.7, 0), just before the wall at x = 5 (the owner's world has no wall).
    struct Case {
        const char* what;
        Vec2 jump;      // added to the pose once
        Vec2 velocity;  // the run from then on
        float maxSeenY;
        const char* logged;
    } cases[] = {
        {"a teleport of 6 units", {0, 6}, {-1, 0}, 1, "faster than it can"},
        {"twice the top speed", {}, {0, 2 * kTopSpeed}, 1e9f, "faster than it can"},
        {"a step through the wall", {0.6f, 0}, {0, 0.5f}, 2, "through a wall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(kPhoneNetwork);
        Match m = Start(h, true, {4.7f, 0});
        Transform& mine = m.owner->Find(m.id)->transform();
        h.Advance(1);
        ASSERT_LT(Distance(At(*m.watcher, m.id), Vec2{4.7f, 0}), 0.01f);
        const Vec2 good = At(*m.server, m.id);

        Walker& walker = m.owner->Find(m.id)->gameObject().AddComponent<Walker>();
        walker.velocity = c.velocity;
        mine.SetPosition(mine.position().xy() + c.jump);
        // The watcher never sees it past the wall, at the teleport's end, or ahead of top speed.
        int seenBeyond = 0;
        for (int i = 1; i <= 60; ++i) {
            h.Advance(0.05);
            const Vec2 seen = At(*m.watcher, m.id);
            const float reach = 1.3f * kTopSpeed * 0.05f * static_cast<float>(i) + 3;
            seenBeyond += seen.x > 5 || seen.y > c.maxSeenY || Distance(seen, good) > reach;
        }
        walker.velocity = {};
        EXPECT_EQ(seenBeyond, 0);
        EXPECT_GT(m.server->net().RefusedPoses(m.owner->clientId()), 0u);
        EXPECT_LT(At(*m.server, m.id).x, 5.0f);
        // The owner was sent back to the good side and is accepted from there again.
        h.Advance(2);
        EXPECT_LT(At(*m.owner, m.id).x, 5.0f);
        EXPECT_LT(Distance(At(*m.server, m.id), At(*m.owner, m.id)), 0.01f);
        EXPECT_LT(Distance(At(*m.watcher, m.id), At(*m.owner, m.id)), 0.01f);
        // Once a minute per client, however often it tries.
        EXPECT_EQ(m.server->log().Count(c.logged), 1);
    }
}
