// Health and damage across a server and its clients: the hit-effect threshold, the same-side
// factor, death, healing, the hit-effect angle and refused values.
#include "character/health_state_manage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/team.h"
#include "integration/harness/harness.h"
#include "items/item_type.h"
#include "platform/render/particle_effect.h"
#include "session/player_info.h"

using character::HealthStateManage;
using common::Team;
using common::Vec2;
using nettest::Harness;
using nettest::Peer;
using platform::GameObject;
using platform::World;

namespace {

constexpr const char* kCharacter = "templates/test/health_character.json";

// What one peer's copy of a character reported.
struct Seen {
    std::vector<float> hurt;
    std::vector<std::pair<Vec2, float>> effects;
    std::vector<float> health;
};

struct Death {
    GameObject* killed;
    GameObject* killer;
    items::ItemTypeRef itemType;
    Vec2 direction;
};

int CountNamed(Peer& p, const std::string& name) {
    int n = 0;
    for (GameObject* o : p->objects())
        if (o->name == name) ++n;
    return n;
}

// A dedicated server with two clients; `a` owns the characters it is given.
class Health : public ::testing::Test {
protected:
    Harness h;
    Peer& server = h.StartServer();
    Peer& a = h.ConnectClient("a");
    Peer& b = h.ConnectClient("b");

    // A character spawned on the server for `owner`, once every client has it.
    HealthStateManage& Spawn(uint64_t owner, Vec2 position = {}, float rotation = 0) {
        GameObject& g = server->Instantiate(kCharacter, {position.x, position.y, 0}, rotation);
        auto* o = g.GetComponent<platform::NetworkObject>();
        o->SpawnWithOwnership(owner);
        const uint64_t id = o->NetworkObjectId();
        EXPECT_TRUE(h.RunUntil([&] { return a.Find(id) && b.Find(id); }));
        return *g.GetComponent<HealthStateManage>();
    }

    // Gives a client a player record on `side`, once every peer has it.
    void Record(uint64_t clientId, Team side) {
        GameObject& g = server->Instantiate("templates/session/player_info.json");
        auto* o = g.GetComponent<platform::NetworkObject>();
        o->SpawnWithOwnership(clientId);
        g.GetComponent<session::PlayerInfo>()->teamSide.SetValue(side);
        const uint64_t id = o->NetworkObjectId();
        ASSERT_TRUE(h.RunUntil([&] {
            auto* ra = a.Find<session::PlayerInfo>(id);
            auto* rb = b.Find<session::PlayerInfo>(id);
            return ra && rb && ra->teamSide.Value() == side && rb->teamSide.Value() == side;
        }));
    }

    static HealthStateManage& On(Peer& p, const HealthStateManage& c) {
        return *p.Find<HealthStateManage>(c.NetworkObjectId());
    }

    static Seen& Watch(HealthStateManage& c, Seen& seen) {
        c.onHurt.Add([&seen](HealthStateManage*, float d) { seen.hurt.push_back(d); });
        c.onHurtClientEffectSide.Add([&seen](Vec2 p, float angle) { seen.effects.push_back({p, angle}); });
        c.onHealthUpdate.Add([&seen](float v) { seen.health.push_back(v); });
        return seen;
    }

    // A few frames: enough for every RPC to arrive, short of the hit sound's length.
    void Deliver() {
        for (int i = 0; i < 3; ++i) h.Step();
    }
};

TEST_F(Health, HitEffectsNeedMoreThanFiveDamageAndBloodNeedsADirection) {
    struct Case {
        float damage;
        Vec2 direction;
        bool effect, blood;
    } cases[] = {
        {5.0f, {0, 1}, false, false},
        {5.01f, {0, 1}, true, true},
        {5.01f, {0, 0}, true, false},  // fire: no direction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "damage " << c.damage << " direction " << c.direction.x << "," << c.direction.y);
        HealthStateManage& victim = Spawn(a.clientId(), {3, 4});
        Seen onServer, onA, onB;
        Watch(victim, onServer);
        Watch(On(a, victim), onA);
        Watch(On(b, victim), onB);
        victim.Hurt(nullptr, c.damage, {3, 4.5f}, c.direction);
        Deliver();

        EXPECT_FLOAT_EQ(victim.CurrentHealth(), 100 - c.damage);
        EXPECT_FLOAT_EQ(On(b, victim).CurrentHealth(), 100 - c.damage);
        for (Seen* s : {&onServer, &onA, &onB}) {
            ASSERT_EQ(s->hurt.size(), 1u);  // once on every peer
            EXPECT_FLOAT_EQ(s->hurt[0], -c.damage);
            EXPECT_EQ(s->health, std::vector<float>{100 - c.damage});
        }
        EXPECT_TRUE(onServer.effects.empty());  // a dedicated server shows nothing
        for (Peer* p : {&a, &b}) {
            Seen& s = p == &a ? onA : onB;
            EXPECT_EQ(s.effects.size(), c.effect ? 1u : 0u);
            if (c.effect) {
                EXPECT_EQ(s.effects[0].first, Vec2(3, 4.5f));
                EXPECT_FLOAT_EQ(s.effects[0].second, 0);
            }
            EXPECT_EQ(CountNamed(*p, "HitSound"), c.effect ? 1 : 0);
            EXPECT_EQ(CountNamed(*p, "Blood"), c.blood ? 1 : 0);
        }
        EXPECT_EQ(CountNamed(server, "HitSound") + CountNamed(server, "Blood"), 0);
        h.Advance(1);  // the sound and the blood remove themselves
        EXPECT_EQ(CountNamed(a, "HitSound") + CountNamed(a, "Blood"), 0);
    }
}

TEST(HealthSides, SameSideDamageIsScaledOnlyWhenBothRecordsShareASide) {
    // Characters of clients a and b, and of a third client id that has no record.
    struct Case {
        const char* what;
        Team attackerSide, victimSide;
        bool attackerHasRecord;
        float expectedLoss;
    } cases[] = {
        {"other side", Team::CounterTerrorists, Team::Terrorist, true, 30},
        {"same side", Team::Terrorist, Team::Terrorist, true, 9},
        {"both None", Team::None, Team::None, true, 9},
        {"attacker without a record", Team::None, Team::None, false, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness local;
        Peer& s = local.StartServer();
        Peer& ca = local.ConnectClient();
        Peer& cb = local.ConnectClient();
        auto record = [&](uint64_t id, Team side) {
            GameObject& g = s->Instantiate("templates/session/player_info.json");
            g.GetComponent<platform::NetworkObject>()->SpawnWithOwnership(id);
            g.GetComponent<session::PlayerInfo>()->teamSide.SetValue(side);
        };
        record(ca.clientId(), c.victimSide);
        if (c.attackerHasRecord) record(cb.clientId(), c.attackerSide);
        auto spawn = [&](uint64_t owner) -> HealthStateManage& {
            GameObject& g = s->Instantiate(kCharacter);
            g.GetComponent<platform::NetworkObject>()->SpawnWithOwnership(owner);
            return *g.GetComponent<HealthStateManage>();
        };
        HealthStateManage& victim = spawn(ca.clientId());
        HealthStateManage& attacker = spawn(cb.clientId());
        victim.Hurt(&attacker.gameObject(), 30, {}, {0, 1});
        EXPECT_FLOAT_EQ(victim.CurrentHealth(), 100 - c.expectedLoss);
    }
}

TEST_F(Health, SelfHarmCountsAsSameSideAndAMissingRecordAsNoSide) {
    Record(a.clientId(), Team::CounterTerrorists);
    Record(b.clientId(), Team::CounterTerrorists);
    HealthStateManage& victim = Spawn(a.clientId());
    HealthStateManage& teammate = Spawn(b.clientId());

    // Its own grenade.
    victim.Hurt(&victim.gameObject(), 30, {}, {1, 0});
    EXPECT_FLOAT_EQ(victim.CurrentHealth(), 91);

    // The victim's record is gone (its client left while the fire still burns): no factor.
    Peer& c = h.ConnectClient("c");
    HealthStateManage& unrecorded = Spawn(c.clientId());
    unrecorded.Hurt(&teammate.gameObject(), 30, {}, {1, 0});
    EXPECT_FLOAT_EQ(unrecorded.CurrentHealth(), 70);

    // Without an attacker no factor applies, and the death has no killer.
    std::vector<GameObject*> killers;
    victim.onDeadServerSide.Add(
        [&](GameObject*, GameObject* killer, items::ItemTypeRef, Vec2) { killers.push_back(killer); });
    victim.Hurt(nullptr, 91, {}, {1, 0});
    EXPECT_FLOAT_EQ(victim.CurrentHealth(), 0);
    EXPECT_EQ(killers, std::vector<GameObject*>{nullptr});
}

TEST_F(Health, OverkillEmptiesHealthOnceAndOneDeathRaisesOneEvent) {
    Record(a.clientId(), Team::Terrorist);
    Record(b.clientId(), Team::CounterTerrorists);
    HealthStateManage& victim = Spawn(a.clientId());
    HealthStateManage& killer = Spawn(b.clientId());
    Seen onServer, onA;
    Watch(victim, onServer);
    Watch(On(a, victim), onA);
    std::vector<Death> deaths;
    victim.onDeadServerSide.Add([&](GameObject* killed, GameObject* by, items::ItemTypeRef item, Vec2 dir) {
        deaths.push_back({killed, by, std::move(item), dir});
    });
    auto grenade = std::make_shared<items::NadeType>();
    grenade->typeId = "hegrenade";

    victim.Hurt(&killer.gameObject(), 60, {}, {0, 1});
    EXPECT_TRUE(deaths.empty());
    EXPECT_FALSE(victim.isDead);
    victim.Hurt(&killer.gameObject(), 150, {0.5f, 0}, {0.6f, 0.8f}, grenade);
    EXPECT_FLOAT_EQ(victim.CurrentHealth(), 0);
    EXPECT_TRUE(victim.isDead);
    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_EQ(deaths[0].killed, &victim.gameObject());
    EXPECT_EQ(deaths[0].killer, &killer.gameObject());
    EXPECT_EQ(deaths[0].itemType, grenade);
    EXPECT_EQ(deaths[0].direction, Vec2(0.6f, 0.8f));

    // Another hit on the dead character: health and onHurt as always, but no second death.
    victim.Hurt(&killer.gameObject(), 20, {}, {0, 1});
    victim.Hurt(nullptr, 20, {}, {0, 1});
    EXPECT_EQ(deaths.size(), 1u);
    // Healing does not revive, and killing the healed body again is still the same death.
    victim.Heal(50);
    EXPECT_FLOAT_EQ(victim.CurrentHealth(), 50);
    EXPECT_TRUE(victim.isDead);
    victim.Hurt(&killer.gameObject(), 80, {}, {0, 1});
    EXPECT_EQ(deaths.size(), 1u);

    Deliver();
    const std::vector<float> hurt{-60, -40, 0, 0, -50};
    EXPECT_EQ(onServer.hurt, hurt);
    EXPECT_EQ(onA.hurt, hurt);
    EXPECT_EQ(onA.health, (std::vector<float>{40, 0, 50, 0}));
    EXPECT_FLOAT_EQ(On(a, victim).CurrentHealth(), 0);
}

TEST_F(Health, HealingStopsAtMaxHealth) {
    HealthStateManage& c = Spawn(a.clientId());
    c.Hurt(nullptr, 30, {}, {0, 1});
    c.Heal(20);
    EXPECT_FLOAT_EQ(c.CurrentHealth(), 90);
    c.Heal(50);
    EXPECT_FLOAT_EQ(c.CurrentHealth(), 100);
    c.maxHealth = 120;  // the replicated start value stays 100; the bound moves
    c.Heal(50);
    EXPECT_FLOAT_EQ(c.CurrentHealth(), 120);
    Deliver();
    EXPECT_FLOAT_EQ(On(b, c).CurrentHealth(), 120);
}

TEST_F(Health, TheHitMarkAngleIsMeasuredFromTheFacingAsThisClientSeesIt) {
    // Facing 30 degrees to the left of +y; the cases turn the hurt direction away from the facing.
    HealthStateManage& victim = Spawn(a.clientId(), {}, 30);
    HealthStateManage& onB = On(b, victim);
    onB.transform().SetRotation(30);  // until the pose is replicated, place b's copy by hand
    Seen seen;
    Watch(onB, seen);
    const Vec2 up = onB.transform().up();
    struct Case {
        float turn, angle;
    } cases[] = {{0, 0}, {180, 180}, {-90, 270}, {90, 90}};
    for (const Case& c : cases) {
        const Vec2 dir = common::Rotate(up, c.turn);
        seen.effects.clear();
        victim.Hurt(nullptr, 10, {1, 1}, dir);
        Deliver();
        ASSERT_EQ(seen.effects.size(), 1u) << "turn " << c.turn;
        // Float turns leave the result a hair either side of 0/360.
        const float got = std::fmod(seen.effects[0].second + 0.5f, 360.0f) - 0.5f;
        EXPECT_NEAR(got, c.angle, 1e-3) << "turn " << c.turn;
    }
    // Blood is thrown along the hurt direction.
    std::vector<platform::ParticleEffect*> blood = b.All<platform::ParticleEffect>();
    ASSERT_FALSE(blood.empty());
    const Vec2 last = common::Rotate(up, 90);
    EXPECT_NEAR(blood.back()->forward.x, last.x, 1e-5);
    EXPECT_NEAR(blood.back()->forward.y, last.y, 1e-5);
}

TEST_F(Health, NonFiniteValuesAreRefusedWithAWarning) {
    HealthStateManage& c = Spawn(a.clientId());
    Seen seen;
    Watch(c, seen);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    c.Hurt(nullptr, nan, {}, {0, 1});
    c.Hurt(nullptr, inf, {}, {0, 1});
    c.Hurt(nullptr, 10, {nan, 0}, {0, 1});
    c.Hurt(nullptr, 10, {}, {0, -inf});
    c.Heal(nan);
    c.Heal(-inf);
    EXPECT_FLOAT_EQ(c.CurrentHealth(), 100);
    EXPECT_FALSE(c.isDead);
    EXPECT_TRUE(seen.hurt.empty());
    EXPECT_EQ(server.log().Count("HealthStateManage.Hurt on HealthCharacter refused"), 4);
    EXPECT_EQ(server.log().Count("HealthStateManage.Heal on HealthCharacter refused"), 2);
    // Nothing held was lost: the next good hit works.
    c.Hurt(nullptr, 10, {}, {0, 1});
    EXPECT_FLOAT_EQ(c.CurrentHealth(), 90);
}

TEST_F(Health, OnlyTheServerChangesHealth) {
    HealthStateManage& c = Spawn(a.clientId());
    HealthStateManage& onA = On(a, c);
    onA.Hurt(nullptr, 50, {}, {0, 1});
    onA.Heal(10);
    Deliver();
    EXPECT_FLOAT_EQ(c.CurrentHealth(), 100);
    EXPECT_FLOAT_EQ(onA.CurrentHealth(), 100);
    EXPECT_EQ(a.log().Count("only the server changes health"), 2);
}

// On a host the server's own client must not raise onHurt a second time, and it sees the effect.
TEST(HealthOnAHost, EveryPeerRaisesOnHurtOnceAndTheHostSeesTheHitEffect) {
    Harness h;
    Peer& host = h.StartHost();
    Peer& c = h.ConnectClient();
    GameObject& g = host->Instantiate(kCharacter);
    auto* o = g.GetComponent<platform::NetworkObject>();
    o->SpawnWithOwnership(0);
    ASSERT_TRUE(h.RunUntil([&] { return c.Find(o->NetworkObjectId()) != nullptr; }));
    auto& onHost = *g.GetComponent<HealthStateManage>();
    auto& onClient = *c.Find<HealthStateManage>(o->NetworkObjectId());
    int hostHurts = 0, clientHurts = 0, hostEffects = 0;
    onHost.onHurt.Add([&](HealthStateManage*, float) { ++hostHurts; });
    onHost.onHurtClientEffectSide.Add([&](Vec2, float) { ++hostEffects; });
    onClient.onHurt.Add([&](HealthStateManage*, float) { ++clientHurts; });
    onHost.Hurt(nullptr, 20, {}, {0, -1});
    EXPECT_EQ(CountNamed(host, "HitSound"), 1);  // at once, on the host's own client
    EXPECT_EQ(CountNamed(host, "Blood"), 1);
    h.Advance(0.1);
    EXPECT_EQ(hostHurts, 1);
    EXPECT_EQ(hostEffects, 1);
    EXPECT_EQ(clientHurts, 1);
}

}  // namespace
