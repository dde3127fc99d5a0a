// The rewind property: over a lossy, jittery network a shooter that aims exactly where its own screen
// shows a running target hits it, because the server judges the shot where the shooter saw it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "character/recoil_simulate.h"
#include "gun_support.h"
#include "platform/net/network_transform.h"

using character::GunFire;
using common::Vec2;
using guntest::Fixture;
using nettest::Peer;
using platform::NetworkObject;
using platform::World;

namespace {

// Runs back and forth across the shooter's view at 3 units/s, as its owner moves it.
class Runner : public platform::Component {
public:
    float speed = 3, halfWidth = 6;
    float direction = 1;
    void Update() override {
        common::Vec3 p = transform().position();
        p.x += direction * speed * world().deltaTime();
        if (p.x > halfWidth) {
            p.x = halfWidth;
            direction = -1;
        } else if (p.x < -halfWidth) {
            p.x = -halfWidth;
            direction = 1;
        }
        transform().SetPosition(p);
    }
};

struct Tally {
    int sent = 0, accepted = 0, hits = 0;
    double rate() const { return accepted ? static_cast<double>(hits) / accepted : 0; }
};

// `shots` single shots, one every half second, at a target running at `distance` in front of the
// shooter; `maxLagUpdate` is the server's history in fixed steps (0: no lag compensation).
Tally Shoot(float distance, float maxLagUpdate, int shots, uint64_t seed) {
    Fixture f({.seed = seed, .conditions = {.latency = 0.075, .jitter = 0.02, .loss = 0.01}}, /*host=*/false,
              maxLagUpdate);
    Peer& server = *f.server;
    Peer& shooterPeer = f.Client("shooter");
    Peer& runnerPeer = f.Client("runner");
    NetworkObject& shooter = f.Spawn(shooterPeer.clientId(), {0, 0});
    NetworkObject& target = f.Spawn(runnerPeer.clientId(), {0, distance});
    auto glock = guntest::NewGun(server, "glock");
    Fixture::On<items::ItemManage>(server, shooter).AddItem(glock);
    Fixture::On<NetworkObject>(runnerPeer, target).gameObject().AddComponent<Runner>();

    Tally tally;
    Fixture::On<GunFire>(server, shooter).Fired.Add([&] {
        ++tally.accepted;
        glock->SetAmmoLeft(glock->GunType().ammoPerClip);  // a bottomless magazine
        glock->ResetGunFireState(glock.get());
    });
    Fixture::On<character::HealthStateManage>(server, target)
        .onHurt.Add([&](character::HealthStateManage* h, float) {
            ++tally.hits;
            h->Heal(100);  // stays in play
        });
    f.h.Advance(3);  // clocks and interpolation settle

    GunFire& gun = Fixture::On<GunFire>(shooterPeer, shooter);
    auto& recoil = Fixture::On<character::RecoilSimulate>(shooterPeer, shooter);
    platform::Transform& me = shooterPeer.Find(shooter.NetworkObjectId())->transform();
    platform::Transform& seen = shooterPeer.Find(target.NetworkObjectId())->transform();
    for (int shot = 0; shot < shots; ++shot) {
        f.h.Advance(0.5);
        World::Scope s(shooterPeer.world());
        // Turned so that the direction sent (facing plus the recoil offset) points at the drawn target.
        const Vec2 toTarget = seen.position().xy() - me.position().xy();
        me.SetRotation(common::UpToRotation(toTarget) - recoil.CurrentAngle() * gun.crosshairOffset);
        gun.PullTrigger();
        gun.ReleaseTrigger();
        ++tally.sent;
    }
    f.h.Advance(1);
    return tally;
}

}  // namespace

// Shots reach the server about 0.3 s after the moment the shooter saw (half the round trip down, the
// interpolation buffer, half the round trip up); one whose packet was lost arrives a retransmission
// (0.22 s) later. The history must reach that far back: the default 18 steps (0.36 s) covers the
// first, 30 steps (0.6 s) both.
TEST(GunRewind, ShotsAimedWhereTheShooterSeesARunningTargetHitIt) {
    struct Variant {
        const char* name;
        float maxLagUpdate;
        Tally total;
    } variants[] = {{"history of 30 steps", 30, {}},
                    {"default history (18 steps)", 18, {}},
                    {"no lag compensation", 0, {}}};
    for (float distance : {10.0f, 15.0f, 20.0f}) {
        for (Variant& v : variants) {
            const Tally t = Shoot(distance, v.maxLagUpdate, 200, 11 + static_cast<uint64_t>(distance));
            std::printf("distance %.0f, %s: %d hits of %d shots accepted (%d sent)\n", distance, v.name,
                        t.hits, t.accepted, t.sent);
            v.total.sent += t.sent;
            v.total.accepted += t.accepted;
            v.total.hits += t.hits;
        }
    }
    for (Variant& v : variants) {
        std::printf("hit rate, %s: %.1f %%\n", v.name, 100 * v.total.rate());
        RecordProperty(v.name, std::to_string(v.total.rate()));
        EXPECT_GE(v.total.accepted, v.total.sent * 95 / 100) << v.name;
    }
    EXPECT_GE(variants[0].total.rate(), 0.98);
    EXPECT_LT(variants[2].total.rate(), 0.5);  // the target has moved on by the time the shot arrives
}
