// The explosive grenade's blast across a dedicated server and its clients: damage by distance, what
// shields a character, the thrower named as the attacker, and the blast shown on clients.
#include "items/hegrenade_explode.h"

#include <gtest/gtest.h>

#include "integration/items/grenade_effects_fixture.h"
#include "items/nade.h"

using namespace effects_test;
using character::HealthStateManage;
using items::HegerenadeExplode;

namespace {

// A thrown explosive grenade that detonates on its first step, where it was made.
void Throw(EffectsMatch& m, const char* projectile, Vec2 at, uint64_t thrower) {
    m.Spawn(projectile, at, 0, thrower, [](GameObject& g) {
        g.GetComponent<items::Nade>()->speedCurve = common::Curve::Linear({{0, 0}, {1, 0}});
    });
}

}  // namespace

TEST(HegerenadeExplode, HurtsTheCharactersItSeesByDistanceAndNamesTheThrower) {
    EffectsMatch m(2);
    Peer& thrower = m.client(0);
    const uint64_t own = m.Character(thrower, {30, 30});
    const uint64_t near = m.Character(m.client(1), {3, 0});
    const uint64_t far = m.Extra({0, -6});
    const uint64_t outside = m.Extra({0, -8.3f});
    const uint64_t blocker = m.Extra({0, 4});
    const uint64_t shadowed = m.Extra({0, 6});
    m.Wall({-3, 0}, {0.4f, 3});
    const uint64_t walled = m.Extra({-5, 0});
    {
        World::Scope s(m.server->world());
        m.Health(near).Hurt(nullptr, 95, {}, {});  // the blast finishes it
    }
    std::vector<Death> deaths;
    m.WatchDeaths(near, deaths);

    Throw(m, "templates/grenades/hegrenade.json", {0, 0}, thrower.clientId());
    m.h.Advance(0.3);

    auto blasts = m.server->All<HegerenadeExplode>();
    ASSERT_EQ(blasts.size(), 1u);
    const HegerenadeExplode& blast = *blasts[0];
    auto expected = [&](float distance) {
        return 100 - blast.damageCurve.Evaluate(distance / blast.explodeRange);
    };
    EXPECT_FLOAT_EQ(m.Health(far).CurrentHealth(), expected(6));
    EXPECT_FLOAT_EQ(m.Health(blocker).CurrentHealth(), expected(4));
    for (uint64_t untouched : {own, outside, shadowed, walled})
        EXPECT_FLOAT_EQ(m.Health(untouched).CurrentHealth(), 100);

    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_EQ(deaths[0].killer, m.ServerObject(own));
    EXPECT_EQ(deaths[0].itemTypeId, "hegrenade");
    EXPECT_EQ(deaths[0].direction, Vec2(1, 0));

    // Every client shows the blast under the blast object; a dedicated server shows nothing.
    for (Peer* c : m.clients) EXPECT_EQ(EffectsMatch::CountNamed(*c, "HeGrenadeBlastEffect"), 1);
    EXPECT_EQ(EffectsMatch::CountNamed(*m.server, "HeGrenadeBlastEffect"), 0);
    // The blast object removes itself.
    m.h.Advance(4);
    EXPECT_TRUE(m.server->All<HegerenadeExplode>().empty());
    for (Peer* c : m.clients) EXPECT_TRUE(c->All<HegerenadeExplode>().empty());
}

TEST(HegerenadeExplode, AThrowerWithoutACharacterStillHurtsButKillsWithoutAKiller) {
    EffectsMatch m(2);
    const uint64_t victim = m.Character(m.client(1), {0, 1});
    {
        World::Scope s(m.server->world());
        m.Health(victim).Hurt(nullptr, 99, {}, {});
    }
    std::vector<Death> deaths;
    m.WatchDeaths(victim, deaths);
    // Client 0 has no character: its blast has no attacker.
    m.Spawn("templates/grenades/effects/hegrenade_explode.json", {0, 0}, 0, m.client(0).clientId());
    m.h.Advance(0.2);
    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_EQ(deaths[0].killer, nullptr);
    EXPECT_EQ(deaths[0].itemTypeId, "hegrenade");
}
