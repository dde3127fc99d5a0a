// Gun fire across a server and its clients: the server's own fire clock, burst numbering, what the
// damage ray meets, scatter for the tracer only, the empty magazine, reloads, host shots and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "character/recoil_simulate.h"
#include "gun_support.h"
#include "platform/anim/animator.h"
#include "platform/physics/collider2d.h"
#include "platform/render/debug_draw.h"

using character::GunFire;
using character::HealthStateManage;
using common::Vec2;
using guntest::CountNamed;
using guntest::Fixture;
using nettest::Peer;
using platform::GameObject;
using platform::NetworkObject;
using platform::World;

namespace {

// A dedicated server, the shooter's client `a` and an onlooker `b`.
class GunFireTest : public ::testing::Test {
protected:
    // Declared first because `server`, `a` and `b` are initialised from it in declaration order:
    // the fixture starts the server, then each `Client` call steps the network until that client
    // has connected.
    Fixture f;
    Peer& server = *f.server;
    Peer& a = f.Client("a");
    Peer& b = f.Client("b");

    // A character of `a` at the origin facing up with a gun of kind `id` in its hand.
    NetworkObject& Shooter(const std::string& id, Vec2 at = {}) {
        // This is the server's copy of the character. Tests reach the copy on another peer through
        // `Fixture::On`, which looks up the same network object id there, so one returned
        // reference serves all three worlds.
        NetworkObject& o = f.Spawn(a.clientId(), at);
        gun = guntest::NewGun(server, id);
        Fixture::On<items::ItemManage>(server, o).AddItem(gun);
        // Tests dereference `gunAnimator` on the clients and expect the onlooker to see each shot,
        // so nothing starts until the item added on the server has become a gun in the hand on
        // both clients.
        EXPECT_TRUE(f.h.RunUntil([&] {
            return Fixture::On<GunFire>(a, o).gunAnimator && Fixture::On<GunFire>(b, o).gunAnimator;
        }));
        f.Deliver();
        for (Peer* p : {&a, &b}) guntest::ProbeSounds(Fixture::On<GunFire>(*p, o));
        return o;
    }

    // Owned by `b`, so a hit has to travel from the server to a client other than the shooter's
    // before that client's copy shows it.
    NetworkObject& Victim(Vec2 at) { return f.Spawn(b.clientId(), at); }

    // A press held for one frame: one shot, at the press for a semi-automatic gun, at the next frame
    // for an automatic one.
    void Pull(Peer& p, GunFire& g) {
        {
            World::Scope s(p.world());
            g.PullTrigger();
        }
        // An automatic gun fires in this frame rather than at the press, so releasing before the
        // step would give no shot at all. The step also means that a pull takes one frame of test
        // time.
        f.h.Step();
        World::Scope s(p.world());
        g.ReleaseTrigger();
    }

    // A collider only the server's physics knows about.
    GameObject& Obstacle(Vec2 at, int layer, bool trigger) {
        World::Scope s(server.world());
        // Created in the server's world and not spawned on the network, so a shot stopped by it
        // proves that the server did the judging. With its radius of 0.5, an obstacle at y = 3
        // covers y from 2.5 to 3.5.
        GameObject& g = server->CreateObject("Obstacle");
        g.layer = layer;
        g.transform().SetPosition(at);
        auto& c = g.AddComponent<platform::CircleCollider2D>();
        c.SetRadius(0.5f);
        c.SetTrigger(trigger);
        return g;
    }

    static float Health(Peer& p, NetworkObject& o) {
        return Fixture::On<HealthStateManage>(p, o).CurrentHealth();
    }

    float DamageAt(float distance) const {
        // Read from the gun's own data, so expected damage follows a change of the item file.
        // `Shooter` must have run first, as `gun` is null until then.
        return gun->GunType().damageAttenuationByDistanceCurve.Evaluate(distance);
    }

    // The server's item, shared with the shooter's inventory. Its ammo counts are what the server
    // holds, while `GunFire::ammoLeft` is what the peers are told.
    std::shared_ptr<items::carried::Gun> gun;
};

// Every accepted shot refills the magazine on the server, so a long test never runs dry.
void Bottomless(const std::shared_ptr<items::carried::Gun>& gun, GunFire& onServer) {
    // The callback holds its own reference to the gun, so it stays valid for as long as it is
    // registered. The ammo is set on the item first and then `ResetGunFireState` is called, the
    // same pair of steps the empty magazine test uses before it expects clients to read the new
    // count.
    onServer.Fired.Add([gun] {
        gun->SetAmmoLeft(gun->GunType().ammoPerClip);
        gun->ResetGunFireState(gun.get());
    });
}

}  // namespace

// Judged by arrival, the two shots would be almost no time apart and the second would break the
// 0.15 s interval. Judged by the time each one carries they are more than 0.2 s apart, so both
// must be taken: 20 rounds become 18.
TEST_F(GunFireTest, TheServerJudgesTheShootersOwnSpacingNotWhenTheShotsArrive) {
    NetworkObject& o = Shooter("glock");  // 0.15 s between shots
    GunFire& onServer = Fixture::On<GunFire>(server, o);
    int fired = 0;
    onServer.Fired.Add([&] { ++fired; });

    // The first shot is held up, the second (sent 0.2 s later) is not: both arrive together, yet the
    // shooter fired them far enough apart.
    f.h.network().SetConditions(a.transport(), {.latency = 0.3}, {});
    Pull(a, Fixture::On<GunFire>(a, o));
    f.h.Advance(0.2);
    f.h.network().SetConditions(a.transport(), {}, {});
    Pull(a, Fixture::On<GunFire>(a, o));
    f.h.Advance(0.3);

    EXPECT_EQ(Fixture::On<GunFire>(a, o)._clientContinuityFireCount, 2);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(gun->AmmoLeft(), 18);
    EXPECT_EQ(Fixture::On<GunFire>(b, o).ammoLeft.Value(), 18);
    EXPECT_EQ(CountNamed(b, "Tracer"), 2);
}

// The client's own trigger clock is bypassed by calling the RPC directly, which leaves the
// server's limit as the only one at work.
TEST_F(GunFireTest, AClientFiringFasterThanItsGunHasOnlyTheGunsRateAccepted) {
    NetworkObject& o = Shooter("ak47");  // 0.1 s between shots, 30 in the magazine
    GunFire& onServer = Fixture::On<GunFire>(server, o);
    int fired = 0;
    onServer.Fired.Add([&] { ++fired; });
    GunFire& mine = Fixture::On<GunFire>(a, o);
    Bottomless(gun, onServer);
    struct Case {
        const char* what;
        bool honestClock;
    };
    // A modified client that sends a shot every 0.05 s, with its real clock readings or with
    // readings forged to look a whole interval apart.
    for (Case c : {Case{"honest readings", true}, Case{"forged readings", false}}) {
        SCOPED_TRACE(c.what);
        f.h.Advance(2);  // a fresh burst and a full budget
        // Cleared after the pause, so each case counts its own second of fire only.
        fired = 0;
        float forged = 0;
        {
            World::Scope s(a.world());
            forged = character::ToWireTime(a.net().ServerTime());
        }
        for (int i = 0; i < 20; ++i) {  // one second at twice the rate
            {
                World::Scope s(a.world());
                // The stamp moves 0.1 s for each 0.05 s that passes. After 20 shots it has gained
                // 2 s while the real clock gained 1 s, so a check of the stamps alone would accept
                // all 20.
                forged += 0.1f;
                const float stamp = c.honestClock ? character::ToWireTime(a.net().ServerTime()) : forged;
                mine.FireServerRpc(Vec2(0, 0), Vec2(0, 1), stamp);
            }
            f.h.Advance(0.05);
        }
        f.Deliver();
        EXPECT_LE(fired, 10 + 3);  // the gun's rate over the second, plus what the budget holds
        // The lower bound matters as much as the upper one: a server that refused the whole stream
        // would pass the first check. Of 20 shots sent in a second, about 10 fit the 0.1 s
        // interval.
        EXPECT_GE(fired, 9);
    }
}

TEST_F(GunFireTest, AShotWithinTheContinuityIntervalContinuesTheBurstOnBothSides) {
    NetworkObject& o = Shooter("ak47");  // interval 0.1, continuity 0.2
    GunFire& mine = Fixture::On<GunFire>(a, o);
    GunFire& onServer = Fixture::On<GunFire>(server, o);
    // Changed on the shooter's copy only. Firing at the press makes the time between presses equal
    // the time between shots, which the steps below depend on.
    mine.fullAuto = false;  // one shot per press, at the press

    struct Step {
        double wait;
        // Gaps of 0.15 s are longer than the fire interval but inside the 0.2 s continuity, so the
        // number rises 1, 2, 3. The gap of 0.25 s is outside it and starts again at 1.
        int number;
    } steps[] = {{0, 1}, {0.15, 2}, {0.15, 3}, {0.25, 1}, {0.15, 2}};
    double spent = 0;  // since the last shot
    for (const Step& s : steps) {
        f.h.Advance(s.wait - spent);
        Pull(a, mine);
        EXPECT_EQ(mine._clientContinuityFireCount, s.number);
        f.Deliver();
        // `Pull` takes one frame and `Deliver` four, so five frames have already passed since the
        // press. Taking them off the next wait keeps the press-to-press gap at exactly `wait`;
        // without this a 0.15 s gap could grow past the continuity limit.
        spent = 5 * f.h.frameDt();
        EXPECT_EQ(onServer._continuityFireCount, s.number);
    }
    EXPECT_EQ(gun->AmmoLeft(), 25);
}

TEST_F(GunFireTest, TheRayHurtsOnlyTheFirstCharacterPastTheShooterAndTriggers) {
    NetworkObject& o = Shooter("ak47");
    // It lies across the line of fire at y from 1.5 to 2.5, on a layer the shot can hit, so only
    // its being a trigger lets the ray through.
    Obstacle({0, 2}, platform::Layers::Players, /*trigger=*/true);
    NetworkObject& near = Victim({0, 5});
    NetworkObject& far = Victim({0, 8});

    Pull(a, Fixture::On<GunFire>(a, o));
    f.Deliver();

    // The shot starts inside the shooter's own collider; the hit point is on the near circle.
    EXPECT_NEAR(Health(server, near), 100 - DamageAt(4.75f), 1e-3);
    // Both victims are on the same line, so full health here shows that the ray stops at its first
    // character and does not go through.
    EXPECT_EQ(Health(server, far), 100);
    EXPECT_EQ(Health(server, o), 100);
    EXPECT_NEAR(Health(b, near), 100 - DamageAt(4.75f), 1e-3);
}

TEST_F(GunFireTest, AWallOnThePlayerLayersStopsTheShotButTheShotStillCounts) {
    NetworkObject& o = Shooter("ak47");
    Obstacle({0, 3}, platform::Layers::Walls, /*trigger=*/false);
    NetworkObject& behind = Victim({0, 5});
    int fired = 0;
    Fixture::On<GunFire>(server, o).Fired.Add([&] { ++fired; });

    Pull(a, Fixture::On<GunFire>(a, o));
    f.Deliver();

    // The wall's near face is at y = 2.5 and the victim's at 4.75, so the wall is met first. The
    // shot still costs a round, raises `Fired` and draws its tracer, because being accepted does
    // not depend on hitting a character.
    EXPECT_EQ(Health(server, behind), 100);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(gun->AmmoLeft(), 29);
    EXPECT_EQ(CountNamed(a, "Tracer"), 1);
}

TEST_F(GunFireTest, AHitAtTheEndOfTheRangeTakesTheLastKeysDamage) {
    NetworkObject& o = Shooter("glock");  // damage curve ends at 50
    const float range = gun->GunType().damageAttenuationByDistanceCurve.lastKey().time;
    EXPECT_EQ(Fixture::On<GunFire>(server, o).maxHitDistance, range);
    // A character's circle has a radius of 0.25, so its near surface is 0.0001 short of the range:
    // with a range of 50, at 49.9999. Placing it exactly at the end would leave the result to
    // float rounding.
    NetworkObject& edge = Victim({0, range + 0.2499f});  // its near surface at the end
    // Set 0.8 to the side so that the first shot, straight up, passes it by. Its nearest surface
    // is about 50.06 from the shooter, just over the range of 50.
    NetworkObject& beyond = Victim({0.8f, range + 0.3f});

    GunFire& mine = Fixture::On<GunFire>(a, o);
    Pull(a, mine);
    f.Deliver();
    EXPECT_NEAR(Health(server, edge), 100 - gun->GunType().damageAttenuationByDistanceCurve.lastKey().value,
                1e-3);

    // Turned towards the one just beyond the range: the ray ends before it.
    a.Find(o.NetworkObjectId())->transform().SetRotation(common::UpToRotation(Vec2(0.8f, range + 0.05f)));
    // Longer than the 0.15 s fire interval, so the second shot is not refused for its rate, and
    // the turned pose has time to reach the server.
    f.h.Advance(0.5);
    Pull(a, mine);
    f.Deliver();
    EXPECT_EQ(Health(server, beyond), 100);
}

TEST_F(GunFireTest, TheTracerIsScatteredWhileTheDamageFollowsTheSentDirection) {
    NetworkObject& o = Shooter("glock");
    GunFire& onServer = Fixture::On<GunFire>(server, o);
    // The same value at both keys gives a range of 20 degrees whatever the burst number, so even
    // the first shot can scatter.
    onServer.randomScatteringRangeCurve = common::Curve::Linear({{0, 20}, {10, 20}});
    onServer.showServerHitPoint = true;
    // Without this the victim at y = 5 could catch the marker ray before the wall. The damage ray
    // is not bound by it, as the victim is still hurt below.
    onServer.hitLayerMask = platform::LayerMask::Of(platform::Layers::Walls);
    // A long wall behind the victim catches the scattered marker ray.
    {
        World::Scope s(server.world());
        GameObject& wall = server->CreateObject("Wall");
        wall.layer = platform::Layers::Walls;
        wall.transform().SetPosition(Vec2(0, 30));
        // Centred at y = 30 and 1 thick, so the near face is at 29.5. At the full 20 degrees the
        // ray meets it about 10.7 to the side, far inside the half width of 100.
        wall.AddComponent<platform::BoxCollider2D>().SetSize({200, 1});
    }
    NetworkObject& victim = Victim({0, 5});

    std::vector<float> angles;
    // Markers from earlier shots stay alive, so the ones already checked are remembered and the
    // search finds only the new one.
    std::vector<GameObject*> markers;
    for (int shot = 0; shot < 5; ++shot) {
        Pull(a, Fixture::On<GunFire>(a, o));
        f.Deliver();
        GameObject* tracer = nullptr;
        for (GameObject* g : b->objects())
            if (g->name == "Tracer" && g->IsAlive()) tracer = g;
        ASSERT_NE(tracer, nullptr);
        const float angle = common::SignedAngle(Vec2(0, 1), tracer->transform().up());
        angles.push_back(angle);
        // The debug marker sits where the scattered ray meets the wall's near face.
        GameObject* marker = nullptr;
        for (GameObject* g : server->objects())
            if (g->name == "ServerHitPoint" && g->IsAlive() &&
                std::find(markers.begin(), markers.end(), g) == markers.end())
                marker = g;
        ASSERT_NE(marker, nullptr);
        markers.push_back(marker);
        EXPECT_NEAR(marker->transform().position().y, 29.5f, 1e-3);
        // A positive angle turns anticlockwise from up, towards negative x, hence the minus sign.
        // At 10 degrees the marker should be at x = -5.2.
        EXPECT_NEAR(marker->transform().position().x, -29.5f * std::tan(angle * common::kDegToRad), 0.01);
        // With the old tracer gone, the search in the next round can find only that round's
        // tracer. The pause also clears the fire interval.
        f.h.Advance(0.5);  // the tracer flies off and goes
    }
    // Five full hits are possible only if the damage ignores the scatter: at 5 units, a 20 degree
    // error passes about 1.7 from the victim's centre, well outside its 0.25 radius.
    EXPECT_NEAR(Health(server, victim), 100 - 5 * DamageAt(4.75f), 1e-2);
    bool scattered = false;
    for (float angle : angles) {
        EXPECT_LE(std::fabs(angle), 20.001f);
        // One clear deviation among the five is enough, since a random angle may by chance be
        // close to zero.
        scattered = scattered || std::fabs(angle) > 0.5f;
    }
    EXPECT_TRUE(scattered);
    EXPECT_GE(CountNamed(b, "ServerHitPoint"), 1);  // spawned on the network
}

TEST_F(GunFireTest, AnEmptyMagazineClicksOnEveryClientAndTheServerIgnoresShots) {
    NetworkObject& o = Shooter("glock");
    gun->SetAmmoLeft(0);
    gun->ResetGunFireState(gun.get());
    f.Deliver();
    GunFire& mine = Fixture::On<GunFire>(a, o);
    // The shooter's copy has to know the magazine is empty before the press, otherwise the test
    // would not be exercising the click.
    ASSERT_EQ(mine.ammoLeft.Value(), 0);
    int fired = 0;
    Fixture::On<GunFire>(server, o).Fired.Add([&] { ++fired; });

    Pull(a, mine);
    f.Deliver();
    EXPECT_EQ(CountNamed(a, "ClipEmptySound"), 1);
    EXPECT_EQ(CountNamed(b, "ClipEmptySound"), 1);
    EXPECT_EQ(CountNamed(a, "FireSound"), 0);
    EXPECT_EQ(CountNamed(b, "Tracer"), 0);

    // A shot sent anyway is ignored.
    {
        World::Scope s(a.world());
        mine.FireServerRpc(Vec2(0, 0), Vec2(0, 1), static_cast<float>(a.net().ServerTime()));
    }
    f.Deliver();
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(CountNamed(b, "Tracer"), 0);
}

TEST_F(GunFireTest, HoldingTheTriggerOfAnEmptyAutomaticRepeatsTheClickOncePerInterval) {
    NetworkObject& o = Shooter("ak47");
    gun->SetAmmoLeft(0);
    gun->ResetGunFireState(gun.get());
    f.Deliver();
    GunFire& mine = Fixture::On<GunFire>(a, o);
    {
        World::Scope s(a.world());
        mine.PullTrigger();
    }
    f.h.Advance(0.35);  // clicks at about 0, 0.1, 0.2 and 0.3
    {
        World::Scope s(a.world());
        mine.ReleaseTrigger();
    }
    f.Deliver();
    // Counted on the onlooker, so each click must also have been relayed. The range of 3 to 4
    // allows for the last click, near 0.3 s, moving by a frame.
    const int clicks = CountNamed(b, "ClipEmptySound");
    EXPECT_GE(clicks, 3);
    EXPECT_LE(clicks, 4);
}

TEST_F(GunFireTest, AReloadRefillsTheMagazineFromTheReserveOnEveryPeer) {
    NetworkObject& o = Shooter("glock");  // 20 + 120
    GunFire& mine = Fixture::On<GunFire>(a, o);
    std::vector<std::pair<int32_t, int32_t>> seen;
    Fixture::On<GunFire>(b, o).onAmmoUpdate.Add([&](int32_t ammo, int32_t backup) {
        seen.push_back({ammo, backup});
    });
    for (int i = 0; i < 3; ++i) {
        Pull(a, mine);
        // Above the glock's 0.15 s interval, so all three shots are accepted and 20 rounds become
        // 17.
        f.h.Advance(0.2);
    }
    ASSERT_EQ(gun->AmmoLeft(), 17);
    {
        World::Scope s(a.world());
        mine.ReloadServerRpc();
    }
    f.Deliver();
    platform::Animator& serverGun = *Fixture::On<GunFire>(server, o).gunAnimator;
    EXPECT_TRUE(serverGun.GetBool("Reloading"));
    EXPECT_TRUE(Fixture::On<GunFire>(b, o).gunAnimator->IsInState("Reload"));
    f.h.Advance(2.5);  // the glock's reload takes 2.2 s

    EXPECT_FALSE(serverGun.GetBool("Reloaded"));  // the server took it
    EXPECT_EQ(gun->AmmoLeft(), 20);
    // Only the missing rounds leave the reserve: 20 - 17 = 3, and 120 - 3 = 117. The three left in
    // the magazine's place are not thrown away with the rest.
    EXPECT_EQ(gun->BackupAmmoLeft(), 117);
    EXPECT_EQ(Fixture::On<GunFire>(b, o).ammoLeft.Value(), 20);
    EXPECT_EQ(Fixture::On<GunFire>(b, o).backupAmmoLeft.Value(), 117);
    ASSERT_FALSE(seen.empty());
    // Only the last update is fixed. Earlier ones, from the shots or from the two counts arriving
    // separately, may show other pairs.
    EXPECT_EQ(seen.back(), std::make_pair(20, 117));
}

TEST_F(GunFireTest, ReloadRequestsAreRefusedWithAFullMagazineAnEmptyReserveOrDuringAReload) {
    struct Case {
        const char* what;
        int32_t ammo, backup;
        bool reloading;
    } cases[] = {
        {"full magazine", 20, 120, false},
        {"empty reserve", 5, 0, false},
        {"reload running", 5, 120, true},
    };
    NetworkObject& o = Shooter("glock");
    GunFire& mine = Fixture::On<GunFire>(a, o);
    GunFire& onServer = Fixture::On<GunFire>(server, o);
    int reloaded = 0;
    onServer.Reloaded.Add([&] { ++reloaded; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gun->SetAmmoLeft(c.ammo);
        gun->SetBackupAmmoLeft(c.backup);
        gun->ResetGunFireState(gun.get());
        // The flag is set by hand to imitate a reload in progress, without the animator entering
        // its `Reload` state. That keeps the state checks below meaningful in this case too.
        onServer.gunAnimator->SetBool("Reloading", c.reloading);
        f.Deliver();
        {
            World::Scope s(a.world());
            mine.ReloadServerRpc();
        }
        f.Deliver();
        // A wrongly accepted request could still be waiting as a trigger or have been consumed
        // into the state already, so both are checked.
        EXPECT_FALSE(onServer.gunAnimator->IsTriggerSet("Reload"));
        EXPECT_FALSE(onServer.gunAnimator->IsInState("Reload"));
        EXPECT_FALSE(Fixture::On<GunFire>(b, o).gunAnimator->IsInState("Reload"));
        onServer.gunAnimator->SetBool("Reloading", false);
    }
    // Longer than the 2.2 s reload, so a reload that had slipped past the checks above would
    // finish and be counted.
    f.h.Advance(3);
    EXPECT_EQ(reloaded, 0);
}

TEST_F(GunFireTest, ADisabledGunKeepsTheHeldTriggerAndResumesFiringWhenEnabled) {
    NetworkObject& o = Shooter("ak47");
    GunFire& mine = Fixture::On<GunFire>(a, o);
    {
        World::Scope s(a.world());
        mine.PullTrigger();
    }
    f.h.Advance(0.05);
    mine.Disable();
    f.h.Advance(0.5);
    EXPECT_TRUE(mine._trigger);
    // Read after the half second disabled, when the shot from the first press has long been
    // counted. One frame after enabling must then cost exactly one round, with no catching up for
    // the time spent disabled.
    const int32_t before = mine.ammoLeft.Value();
    mine.Enable();
    f.h.Step();
    {
        World::Scope s(a.world());
        mine.ReleaseTrigger();
    }
    f.Deliver();
    EXPECT_EQ(mine.ammoLeft.Value(), before - 1);
}

TEST_F(GunFireTest, ShotsWithoutADirectionOrFromOutsideTheWorldAreDroppedAndShotsWhileNotAllowedAreIgnored) {
    NetworkObject& o = Shooter("glock");
    GunFire& mine = Fixture::On<GunFire>(a, o);
    GunFire& onServer = Fixture::On<GunFire>(server, o);
    int fired = 0;
    onServer.Fired.Add([&] { ++fired; });
    {
        World::Scope s(a.world());
        const float now = static_cast<float>(a.net().ServerTime());
        mine.FireServerRpc(Vec2(0, 0), Vec2(0, 0), now);
        mine.FireServerRpc(Vec2(0, 0), Vec2(std::numeric_limits<float>::quiet_NaN(), 1), 0.0f);
        // Far outside the world, and a direction whose length overflows to zero when normalised.
        mine.FireServerRpc(Vec2(1e30f, 1e30f), Vec2(0, 1), now);
        mine.FireServerRpc(Vec2(0, 0), Vec2(1e20f, 0), now);
    }
    f.Deliver();
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(CountNamed(b, "Tracer"), 0);
    // The two logs tell where a call ended: the server's line is for calls that arrived and were
    // dropped, the client's for a call that never left.
    EXPECT_EQ(server.log().Count("must be finite and not zero"), 1);  // once a second
    EXPECT_EQ(a.log().Count("FireServerRpc not sent"), 1);

    // canFire cleared by the round rules: neither half fires.
    onServer.canFire.SetValue(false);
    // The flag is changed on the server, so it must reach the shooter before the press. Otherwise
    // the client would still play its own half of the shot.
    f.Deliver();
    Pull(a, mine);
    f.Deliver();
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(CountNamed(a, "FireSound"), 0);
    EXPECT_EQ(gun->AmmoLeft(), 20);
}

TEST_F(GunFireTest, AShotFromAwayFromTheShooterOrThroughAWallIsDropped) {
    NetworkObject& o = Shooter("glock");  // at the origin
    GunFire& onServer = Fixture::On<GunFire>(server, o);
    Bottomless(gun, onServer);
    int fired = 0;
    onServer.Fired.Add([&] { ++fired; });
    // With a radius of 0.5 the post covers y from 0.4 to 1.4. The origin at y = 1.8 is beyond it,
    // so the line from the shooter to that origin crosses the post, while the step to x = -1.5
    // stays clear.
    Obstacle({0, 0.9f}, platform::Layers::Walls, false);  // a post just in front of the shooter
    struct Case {
        const char* what;
        Vec2 origin;
        bool accepted;
    };
    const Case cases[] = {{"where it stands", {0.2f, 0.1f}, true},
                          {"ten units away", {10, 0}, false},
                          {"a step away in the open", {-1.5f, 0}, true},
                          {"close but past the post", {0, 1.8f}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // More than the 0.15 s interval, so a refusal below can only be about the origin and not
        // about the rate.
        f.h.Advance(0.5);
        const int before = fired;
        {
            World::Scope s(a.world());
            Fixture::On<GunFire>(a, o).FireServerRpc(c.origin, Vec2(0, 1),
                                                     character::ToWireTime(a.net().ServerTime()));
        }
        f.Deliver();
        EXPECT_EQ(fired - before, c.accepted ? 1 : 0);
    }
}

// Held automatic fire over a jittery, lossy link: what the shooter saw fire is what the server took.
TEST(GunFireJitter, AHeldTriggerHasItsShotsAcceptedUnderJitterAndLoss) {
    struct Case {
        double jitter;
        const char* gun;
    };
    for (Case c : {Case{0.02, "ak47"}, Case{0.04, "ak47"}, Case{0.04, "m4a4"}, Case{0.04, "mp7"}}) {
        SCOPED_TRACE(std::string(c.gun) + " jitter " + std::to_string(c.jitter));
        nettest::Harness::Options options;
        options.conditions = {.latency = 0.04, .jitter = c.jitter, .loss = 0.01};
        Fixture f(options);
        Peer& a = f.Client("a");
        NetworkObject& o = f.Spawn(a.clientId(), {});
        auto gun = guntest::NewGun(*f.server, c.gun);
        Fixture::On<items::ItemManage>(*f.server, o).AddItem(gun);
        ASSERT_TRUE(f.h.RunUntil([&] { return Fixture::On<GunFire>(a, o).gunAnimator != nullptr; }));
        f.Deliver();
        GunFire& mine = Fixture::On<GunFire>(a, o);
        guntest::ProbeSounds(mine);
        int fired = 0;
        GunFire& onServer = Fixture::On<GunFire>(*f.server, o);
        onServer.Fired.Add([&] { ++fired; });
        Bottomless(gun, onServer);
        // Six bursts of 1.5 s make 9 s of held fire, about 90 shots at an interval of 0.1 s. The
        // half-second pauses also make every burst start afresh.
        for (int burst = 0; burst < 6; ++burst) {
            {
                World::Scope s(a.world());
                mine.PullTrigger();
            }
            f.h.Advance(1.5);
            {
                World::Scope s(a.world());
                mine.ReleaseTrigger();
            }
            f.h.Advance(0.5);
        }
        // Gives shots whose packets were lost time to be sent again and judged before the totals
        // are compared.
        f.h.Advance(1);
        const int played = CountNamed(a, "FireSound");
        ASSERT_GT(played, 60);
        // Whole-number division rounds the limit down: with 90 played it is 89, so a single shot
        // may go missing. The upper limit below rules out the server taking shots the shooter did
        // not see.
        EXPECT_GE(fired, played * 99 / 100) << fired << " of " << played;
        EXPECT_LE(fired, played);
    }
}

// The client's fire clock keeps the remainder, so a held gun fires at its data's rate at any frame rate.
TEST(GunFireRate, AHeldGunFiresAtItsRateAtThirtySixtyAndOneHundredTwentyFramesASecond) {
    // Without the remainder each shot would wait for a whole number of frames. An interval of 0.08
    // s at 30 frames a second would stretch to three frames, 0.1 s, and give 10 shots a second
    // instead of 12.5.
    for (double fps : {30.0, 60.0, 120.0}) {
        for (const char* id : {"ak47", "m4a4", "mp7"}) {
            SCOPED_TRACE(std::string(id) + " at " + std::to_string(int(fps)));
            nettest::Harness::Options options;
            options.frameDt = 1 / fps;
            Fixture f(options);
            Peer& a = f.Client("a");
            NetworkObject& o = f.Spawn(a.clientId(), {});
            auto gun = guntest::NewGun(*f.server, id);
            Fixture::On<items::ItemManage>(*f.server, o).AddItem(gun);
            ASSERT_TRUE(f.h.RunUntil([&] { return Fixture::On<GunFire>(a, o).gunAnimator != nullptr; }));
            Bottomless(gun, Fixture::On<GunFire>(*f.server, o));
            f.Deliver();
            GunFire& mine = Fixture::On<GunFire>(a, o);
            guntest::ProbeSounds(mine);
            {
                World::Scope s(a.world());
                mine.PullTrigger();
            }
            f.h.Advance(3);
            const double perSecond = CountNamed(a, "FireSound") / 3.0;
            // One shot a second of tolerance is three over the 3 s, which covers the extra shot at
            // the very start and a shot falling just outside the end.
            EXPECT_NEAR(perSecond, 1.0 / mine.fireInterval, 1.0);
        }
    }
}

TEST(WireTime, ClockReadingsKeepAMillisecondAfterThirtyDaysAndUnwrapNextToTheServerClock) {
    const double day = 86400;
    // The values include zero, a pair on either side of 2048 and times after 30 days. At 2,592,000
    // s a float moves in steps of 0.25 s, so sending the full time as a float could not keep a
    // millisecond.
    for (double t : {0.0, 1.5, 2047.9, 2048.2, 30 * day + 0.123, 30 * day + 2047.999}) {
        SCOPED_TRACE(t);
        const float wire = character::ToWireTime(t);
        EXPECT_GE(wire, 0.0f);
        EXPECT_LT(wire, character::kWireTimePeriod);
        // A reading taken 0.3 s before the server's clock reads `t`.
        EXPECT_NEAR(character::FromWireTime(character::ToWireTime(t - 0.3), t), t - 0.3, 1e-3);
        EXPECT_NEAR(character::FromWireTime(wire, t + 0.2), t, 1e-3);
        // When the two readings lie on either side of a wrap, plain subtraction would be wrong by
        // a whole period; the difference must still be the short 0.1 s.
        EXPECT_NEAR(character::WireTimeDifference(character::ToWireTime(t + 0.1), wire), 0.1, 1e-3);
    }
}

TEST_F(GunFireTest, AFireTimeAheadOfTheServerRewindsToTheNewestEntry) {
    NetworkObject& o = Shooter("glock");
    NetworkObject& victim = Victim({0, 5});
    f.h.Advance(0.5);  // the history fills
    {
        World::Scope s(a.world());
        // No history entry can exist for a time 60 s ahead. The victim stands still, so using the
        // newest entry gives a hit, and the log check makes sure the lookup did not end in an
        // exception.
        Fixture::On<GunFire>(a, o).FireServerRpc(Vec2(0, 0), Vec2(0, 1),
                                                 character::ToWireTime(server.net().ServerTime() + 60));
    }
    f.Deliver();
    EXPECT_LT(Health(server, victim), 100);
    EXPECT_EQ(server.log().Count("threw"), 0);
}

TEST_F(GunFireTest, TheDebugScatterLinesShowTheRangeAroundTheFacing) {
    NetworkObject& o = Shooter("glock");
    GunFire& onServer = Fixture::On<GunFire>(server, o);
    // A constant curve makes the expected angle 10 degrees without any shot being fired first.
    onServer.randomScatteringRangeCurve = common::Curve::Linear({{0, 10}, {10, 10}});
    onServer.showScatteringRange = true;
    f.h.Step();
    const auto& lines = server->Get<platform::DebugDraw>().lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.color, (common::Color{1, 0.92156863f, 0.015686275f, 1}));
        EXPECT_NEAR(common::Distance(line.from, line.to), onServer.maxHitDistance, 1e-3);
        // The shooter faces up, so each line should be 10 degrees from straight up. The absolute
        // value accepts either side, as the order of the two lines is not fixed here.
        EXPECT_NEAR(std::fabs(common::SignedAngle(Vec2(0, 1), line.to - line.from)), 10, 1e-3);
    }
}

TEST(GunFireHost, TheHostsOwnShotPlaysItsSoundAndAnimationOnce) {
    Fixture f({}, /*host=*/true);
    Peer& host = *f.server;
    Peer& other = f.Client("other");
    // Client id 0 is the host itself, so the same peer is both the shooter and the server that
    // judges the shot.
    NetworkObject& o = f.Spawn(0);
    auto gun = guntest::NewGun(host, "glock");
    Fixture::On<items::ItemManage>(host, o).AddItem(gun);
    f.Deliver();
    GunFire& mine = Fixture::On<GunFire>(host, o);
    guntest::ProbeSounds(mine);
    guntest::ProbeSounds(Fixture::On<GunFire>(other, o));
    {
        World::Scope s(host.world());
        mine.PullTrigger();
        EXPECT_TRUE(mine.gunAnimator->IsTriggerSet("Fire"));
        // Cleared by hand so that the later check can show that nothing set the trigger a second
        // time.
        mine.gunAnimator->ResetTrigger("Fire");
        mine.ReleaseTrigger();
    }
    // The server half ran at once, and with it the tracer RPC on the host's own client.
    EXPECT_EQ(gun->AmmoLeft(), 19);
    // The host both fires and receives the shot as a client, so playing the sound in both roles
    // would give 2 here.
    EXPECT_EQ(CountNamed(host, "FireSound"), 1);
    EXPECT_EQ(CountNamed(host, "Tracer"), 1);
    EXPECT_FALSE(mine.gunAnimator->IsTriggerSet("Fire"));
    // Only the remote client needs frames to pass; the host's results above were checked without a
    // single step.
    f.Deliver();
    EXPECT_EQ(CountNamed(other, "FireSound"), 1);
    EXPECT_EQ(CountNamed(other, "Tracer"), 1);
}

TEST(GunFireNoFacility, WithoutLagCompensationTheRayMeetsTheCurrentPositions) {
    Fixture f({}, /*host=*/false, /*maxLagUpdate=*/0);
    Peer& a = f.Client("a");
    NetworkObject& o = f.Spawn(a.clientId());
    auto gun = guntest::NewGun(*f.server, "glock");
    Fixture::On<items::ItemManage>(*f.server, o).AddItem(gun);
    NetworkObject& victim = f.Spawn(0, {0, 5});
    f.Deliver();
    {
        World::Scope s(f.server->world());
        // Confirms that the scene really has no facility, so the hit below cannot come from a
        // rewind. The lookup is made inside the server's world scope because that is the world
        // whose facility is in question.
        ASSERT_EQ(character::LagCompensation::Instance(), nullptr);
    }
    GunFire& mine = Fixture::On<GunFire>(a, o);
    {
        World::Scope s(a.world());
        mine.PullTrigger();
        // Released without a frame in between: the glock is semi-automatic and has already fired
        // at the press.
        mine.ReleaseTrigger();
    }
    f.Deliver();
    EXPECT_LT(Fixture::On<HealthStateManage>(*f.server, victim).CurrentHealth(), 100);
}
