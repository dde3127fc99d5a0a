// The bomb across a server and its clients: planting, the beeps every peer times itself, the launch
// on the server's count, the delayed explosion, its falloff and its collider limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bomb_support.h"
#include "character/health_state_manage.h"
#include "items/item_type.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/layers.h"
#include "platform/physics/collider2d.h"

using namespace bombtest;
using character::HealthStateManage;
using platform::GameObject;

namespace {

// What one peer's copy of the bomb did, polled after every frame.
struct BeepLog {
    // Times are on this peer's own clock, so values from two logs are not compared with each
    // other.
    Peer* peer = nullptr;
    platform::Ref<Bomb> bomb;
    // Stays -1 when the bomb was already planted before the log was attached.
    double plantedAt = -1;
    std::vector<double> beeps;
    std::vector<float> speeds;
    bool flickerAfterBeep = true;
    bool checkFlicker = false;

    // The handler captures `this`, so a log has to stay where it was built and outlive the stage
    // changes it listens to. It must also exist before `Plant` for plantedAt to be filled in.
    BeepLog(Peer& p, Bomb& b) : peer(&p), bomb(&b) {
        b._stage.onValueChanged.Add([this](Bomb::Stage, Bomb::Stage now) {
            if (now == Bomb::Stage::Planted) plantedAt = (*peer)->time();
        });
    }
    // Has to run after each frame, because a beep is given the time of the poll that finds it. The
    // reference is looked up again each time, and a bomb that is gone is skipped.
    void Poll() {
        Bomb* b = bomb.get();
        if (!b) return;
        auto* animator = b->GetComponent<platform::Animator>();
        // This judges the beep found by the previous poll, so the animator has had one frame to
        // enter the state. One miss keeps the flag false for good.
        if (checkFlicker) flickerAfterBeep = flickerAfterBeep && animator->IsInState("Flicker");
        checkFlicker = false;
        for (const auto& play : b->GetComponent<platform::AudioSource>()->TakePlays()) {
            if (play.clip != b->beepSound) continue;
            beeps.push_back((*peer)->time());
            // Read in the same poll as the beep, so the speed can be compared with the curve at
            // that beep's time.
            speeds.push_back(animator->speed);
            checkFlicker = true;
        }
    }
};

// The clip the bomb's own source plays now.
std::string Playing(const Bomb& bomb) {
    auto* source = bomb.GetComponent<platform::AudioSource>();
    return source->isPlaying() && source->clip ? source->clip->path() : "";
}

}  // namespace

TEST(Bomb, ASecondPlantChangesNothingAndTheServerLaunchesOnTheFirstFramePastTheCountdown) {
    Round r(1);
    Peer& server = *r.server;
    Peer& client = r.client(0);
    Bomb& bomb = r.SpawnBomb({5, 5});
    // A reference that turns false once the client's copy is gone, which the end of the test waits
    // for.
    platform::Ref<Bomb> clientBomb = &Round::On(client, bomb);
    int planted = 0, exploded = 0;
    double launchedAt = -1, explodedAt = -1;
    bomb.onPlanted.Add([&] { ++planted; });
    bomb.onLaunched.Add([&] { launchedAt = server->time(); });
    bomb.onExplode.Add([&] {
        ++exploded;
        explodedAt = server->time();
    });

    // No frame runs between this reading and `Plant`, so it is the exact start of the count.
    const double plantedAt = server->time();
    bomb.Plant();
    EXPECT_EQ(planted, 1);
    EXPECT_EQ(bomb.stage(), Bomb::Stage::Planted);
    ASSERT_TRUE(r.h.RunUntil([&] { return clientBomb->stage() == Bomb::Stage::Planted; }));
    EXPECT_EQ(Playing(*clientBomb), "sounds/bomb/plant.wav");

    // A second plant ten seconds in would move the launch to about 55 s if it restarted the count.
    // The loop below gives up at 50 s, so that would fail as never launched.
    r.h.Advance(10);
    bomb.Plant();
    EXPECT_EQ(planted, 1);

    // After the loop `before` holds the time of the frame just ahead of the launch. With that
    // frame at 45 s or less and the launch frame above 45 s, only one frame fits.
    double before = server->time();
    while (launchedAt < 0 && server->time() < plantedAt + 50) {
        before = server->time();
        r.h.Step();
    }
    ASSERT_GT(launchedAt, 0) << "never launched";
    // The count runs from the first plant, on the frame clock.
    EXPECT_GT(launchedAt - plantedAt, 45);
    EXPECT_LE(before - plantedAt, 45);
    EXPECT_EQ(bomb.stage(), Bomb::Stage::Launched);
    ASSERT_TRUE(r.h.RunUntil([&] { return clientBomb && clientBomb->stage() == Bomb::Stage::Launched; }));
    EXPECT_EQ(Playing(*clientBomb), "sounds/bomb/launch.wav");

    // The explosion removes the bomb, so from here on its survival is asked of this reference and
    // not of `bomb`.
    platform::Ref<Bomb> serverBomb = &bomb;
    while (exploded == 0 && server->time() < launchedAt + 3) {
        before = server->time();
        r.h.Step();
    }
    ASSERT_EQ(exploded, 1);
    // The same bracket as for the launch, around a delay of 1 s. Here reaching the delay is
    // enough, and the small tolerance absorbs rounding in the summed frame times.
    EXPECT_GE(explodedAt - launchedAt, 1 - 1e-6);
    EXPECT_LT(before - launchedAt, 1);
    EXPECT_FALSE(serverBomb) << "the server removes the bomb as it explodes";
    ASSERT_TRUE(r.h.RunUntil([&] { return !clientBomb; })) << "the client still has the bomb";
    EXPECT_EQ(Round::Count(client, "BombExplodeSound"), 1);
    // The count above is exactly one, so the position checks in this loop do run. The sound lies
    // at the bomb's place, (5, 5).
    for (GameObject* o : client->objects())
        if (o->name == "BombExplodeSound") {
            EXPECT_FLOAT_EQ(o->transform().position().x, 5);
            EXPECT_FLOAT_EQ(o->transform().position().y, 5);
        }
    EXPECT_EQ(Round::Count(server, "BombExplodeSound"), 0) << "a dedicated server plays no sound objects";
}

TEST(Bomb, EveryPeerBeepsFasterOnItsOwnClockAndFlashesAtTheBeepInterval) {
    Round r(1);
    Peer& client = r.client(0);
    Bomb& bomb = r.SpawnBomb();
    // Both logs are built in place and before planting, so each hears its own copy turn to
    // Planted.
    BeepLog logs[] = {{*r.server, bomb}, {client, Round::On(client, bomb)}};
    bomb.Plant();
    // The limit is on the harness clock, which has already run during the set-up. The 45 s count
    // still fits well below 60.
    while (bomb.stage() == Bomb::Stage::Planted && r.h.now() < 60) {
        r.h.Step();
        for (BeepLog& log : logs) log.Poll();
    }
    ASSERT_EQ(bomb.stage(), Bomb::Stage::Launched);

    const double dt = r.h.frameDt();
    for (BeepLog& log : logs) {
        SCOPED_TRACE(log.peer->name());
        ASSERT_GE(log.plantedAt, 0);
        ASSERT_GT(log.beeps.size(), 20u);
        // The server's curve serves for both logs. The bomb can still be read here because it has
        // launched but not yet exploded.
        const common::Curve& curve = bomb.beepIntervalByTimeCurve;
        // The first gap is measured from the planting, later ones from the beep before.
        double last = log.plantedAt;
        for (size_t i = 0; i < log.beeps.size(); ++i) {
            const double elapsed = log.beeps[i] - log.plantedAt;
            const double gap = log.beeps[i] - last;
            // The first frame whose gap exceeds the interval the curve gives now.
            EXPECT_GT(gap, curve.Evaluate(static_cast<float>(elapsed)) - 1e-6) << "beep " << i;
            // One frame earlier the gap had not yet passed the interval of that moment. With an
            // interval of 1 s, a beep therefore comes more than 1 s and at most one frame over 1 s
            // after the last.
            EXPECT_LE(gap - dt, curve.Evaluate(static_cast<float>(elapsed - dt)) + 1e-6) << "beep " << i;
            EXPECT_FLOAT_EQ(log.speeds[i], curve.Evaluate(static_cast<float>(elapsed))) << "beep " << i;
            last = log.beeps[i];
        }
        // The interval shrinks from about 1 s to about 0.1 s over the countdown. The size check
        // above makes these indexes valid.
        EXPECT_NEAR(log.beeps[1] - log.beeps[0], 1, 0.05);
        EXPECT_NEAR(log.beeps.back() - log.beeps[log.beeps.size() - 2], 0.1, 0.05);
        EXPECT_TRUE(log.flickerAfterBeep);
    }
}

TEST(Bomb, AClientThatArrivesDuringTheCountdownBeepsToo) {
    Round r(1);
    Bomb& bomb = r.SpawnBomb();
    bomb.Plant();
    r.h.Advance(5);
    Peer& late = r.h.CreateClient("late");
    // Set before the next frame runs, so that the newcomer joins as a client.
    late->FindObjectOfType<session::NetworkStarter>()->networkType =
        session::NetworkStarter::NetworkType::Client;
    Bomb* lateBomb = nullptr;
    // Being connected is not enough: the late client must also have its copy of the bomb before a
    // log can be attached.
    ASSERT_TRUE(r.h.RunUntil([&] {
        lateBomb = late.Find<Bomb>(bomb.NetworkObjectId());
        return late.connected() && lateBomb;
    }));
    EXPECT_EQ(lateBomb->stage(), Bomb::Stage::Planted);
    // The copy is Planted already, so plantedAt stays -1 and only the number of beeps is checked.
    BeepLog log(late, *lateBomb);
    for (int i = 0; i < 120; ++i) {
        r.h.Step();
        log.Poll();
    }
    EXPECT_GE(log.beeps.size(), 1u);
}

namespace {

struct Hit {
    GameObject* killed;
    GameObject* killer;
    items::ItemTypeRef itemType;
    Vec2 direction;
};

// Characters owned by the server around a bomb at the origin, and the bomb set to launch at once.
struct Blast {
    // The order of these members matters: the round must exist before the bomb is spawned in it,
    // and the bomb before its curve and radius are copied.
    Round r{1};
    Bomb& bomb = r.SpawnBomb();
    // Read before the explosion removes the bomb.
    const common::Curve damage = bomb.explodeDamageByDistance;
    const float radius = bomb.explodeDistance;
    std::vector<GameObject*> characters;
    std::vector<Hit> deaths;
    int exploded = 0;

    // Each death is appended as it is reported, so `deaths` keeps the order in which the victims
    // died. The handler captures `this`, so the blast must not move.
    HealthStateManage& Add(Vec2 at) {
        GameObject& g = r.SpawnCharacter(nullptr, at);
        characters.push_back(&g);
        auto* health = g.GetComponent<HealthStateManage>();
        health->onDeadServerSide.Add(
            [this](GameObject* killed, GameObject* killer, items::ItemTypeRef type, Vec2 dir) {
                deaths.push_back({killed, killer, std::move(type), dir});
            });
        return *health;
    }
    // The wait covers the short count and the 1 s between launch and explosion. A failed assertion
    // leaves only this function, which is why a caller checks `exploded` again. The bomb must not
    // be used afterwards.
    void Explode() {
        bomb.countDownTime = 0.1f;
        bomb.onExplode.Add([this] { ++exploded; });
        bomb.Plant();
        ASSERT_TRUE(r.h.RunUntil([&] { return exploded > 0; }, 5));
        r.h.Advance(0.1);
    }
    // What a character at `distance` loses with 100 health.
    float Loss(float distance) const { return std::min(100.0f, damage.Evaluate(distance / radius)); }
};

}  // namespace

TEST(Bomb, DamageFallsOffWithDistanceAndComesFromNobodyWithTheC4) {
    Blast b;
    ASSERT_EQ(b.radius, 30);
    // Two cases share distance 15 in different directions, so the loss must depend on distance
    // alone. The last lies just outside the radius of 30.
    struct Case {
        Vec2 at;
        float distance;
    } cases[] = {{{0, 0}, 0}, {{-3, 0}, 3}, {{15, 0}, 15}, {{0, -15}, 15}, {{0, 30.2f}, 30.2f}};
    std::vector<HealthStateManage*> health;
    for (const Case& c : cases) health.push_back(&b.Add(c.at));
    // Something on the characters' layer without health is passed over.
    {
        // Objects are created in the current world, so the server's has to be current here. At (1,
        // 1) the post is about 1.41 from the bomb, well inside the blast.
        World::Scope scope(b.r.server->world());
        GameObject& post = (*b.r.server)->CreateObject("Post");
        post.layer = platform::Layers::Players;
        post.transform().SetPosition(Vec2{1, 1});
        post.AddComponent<platform::CircleCollider2D>();
    }
    b.Explode();
    ASSERT_EQ(b.exploded, 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "distance " << cases[i].distance);
        EXPECT_FLOAT_EQ(health[i]->CurrentHealth(), 100 - b.Loss(cases[i].distance));
        Peer& client = b.r.client(0);
        // Health reaches the client some frames later, so the test waits for equality instead of
        // comparing at once.
        ASSERT_TRUE(b.r.h.RunUntil(
            [&] { return Round::On(client, *health[i]).CurrentHealth() == health[i]->CurrentHealth(); }));
    }
    // At the bomb the curve's top, at 15 its middle, beyond the radius nothing.
    EXPECT_EQ(health[0]->CurrentHealth(), 0);
    EXPECT_LT(health[2]->CurrentHealth(), 100);
    EXPECT_GT(health[2]->CurrentHealth(), 0);
    EXPECT_EQ(health[4]->CurrentHealth(), 100);

    // Only the characters at distances 0 and 3 die: at 3 the curve is read at 3 / 30 = 0.1 and
    // still takes the full 100.
    ASSERT_EQ(b.deaths.size(), 2u);
    for (const Hit& d : b.deaths) {
        EXPECT_EQ(d.killer, nullptr);
        ASSERT_TRUE(d.itemType);
        EXPECT_EQ(d.itemType->typeId, "c4");
    }
    // The direction points from the bomb to the victim in the plane, although the bomb lies deeper.
    EXPECT_EQ(b.deaths[0].direction, Vec2(0, 0));
    // The second victim stands at (-3, 0), which normalised gives (-1, 0).
    EXPECT_NEAR(b.deaths[1].direction.x, -1, 1e-6);
    EXPECT_NEAR(b.deaths[1].direction.y, 0, 1e-6);
}

TEST(Bomb, OnlyTheNearestSixteenCollidersAreHurt) {
    Blast b;
    ASSERT_EQ(b.bomb.playerBufferSize, 16);
    std::vector<HealthStateManage*> health;
    // Index i - 1 holds the character at distance i, so the last entry is the farthest, at 17.
    for (int i = 1; i <= 17; ++i) health.push_back(&b.Add({static_cast<float>(i), 0}));
    b.Explode();
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(health[static_cast<size_t>(i)]->CurrentHealth(),
                        100 - b.Loss(static_cast<float>(i + 1)))
            << "character " << i + 1;
    // The curve would still hurt at 17 of 30 units, so full health there can only come from the
    // limit and not from the falloff.
    EXPECT_GT(b.Loss(17), 0);
    EXPECT_EQ(health[16]->CurrentHealth(), 100) << "the seventeenth collider is past the buffer";
}
