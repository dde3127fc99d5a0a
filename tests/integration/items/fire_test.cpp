// Incendiary fire across a dedicated server and its clients: the spreading ring, what blocks it,
// smoke at the landing point, the damage ticks and two throwers' fires.
#include "items/fire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "integration/items/grenade_effects_fixture.h"
#include "items/fire_explode.h"
#include "items/fire_hurt.h"
#include "items/nade.h"
#include "platform/render/mesh.h"

using namespace effects_test;
using character::HealthStateManage;
using items::Fire;
using items::FireHurt;

namespace {

constexpr float kCellScale = 1.6f;  // the fire template's scale
constexpr float kRing = 0.75f * kCellScale;

// A fire root as the incendiary leaves it, with `waves` waves in which every new cell loses one.
Fire& Root(EffectsMatch& m, Vec2 at, float rotation, uint64_t owner, int waves, float damage = -1) {
    GameObject& g = m.Spawn(kFire, at, rotation, owner, [&](GameObject& o) {
        Fire* f = o.GetComponent<Fire>();
        f->spreadTimes = waves;
        f->spreadTimesSubtractPercentage = 1;
        if (damage >= 0) f->damageByTimeCurve = common::Curve::Linear({{0, damage}, {1, damage}});
    });
    return *g.GetComponent<Fire>();
}

Vec2 At(const Fire& f) {
    return f.transform().position().xy();
}

}  // namespace

TEST(Fire, TheFirstWaveIsASixCellRingClockwiseFromTheFacing) {
    EffectsMatch m(2);
    Fire& root = Root(m, {2, 3}, 30, m.client(0).clientId(), 1);
    m.h.Advance(1);

    ASSERT_EQ(root.subFires().size(), 6u);
    const Vec2 facing = common::RotationToUp(30);
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const Fire* cell = root.subFires()[k].get();
        ASSERT_NE(cell, nullptr);
        const Vec2 expected = Vec2(2, 3) + common::Rotate(facing, -60.0f * static_cast<float>(k)) * kRing;
        EXPECT_NEAR(At(*cell).x, expected.x, 1e-4);
        EXPECT_NEAR(At(*cell).y, expected.y, 1e-4);
        EXPECT_EQ(cell->rootFire(), &root);
        EXPECT_EQ(cell->spreadTimes, 0);
        EXPECT_TRUE(cell->subFires().empty());
        EXPECT_EQ(cell->OwnerClientId(), m.client(0).clientId());
    }
    // Every client has the cells, each with its outline drawn upright; one fire has one loop sound,
    // on clients only. A dedicated server draws nothing.
    auto outlineOf = [](const Fire& cell) { return cell.GetComponentInChildren<items::FireExplode>(); };
    auto outlineVertices = [&](const Fire& cell) {
        return outlineOf(cell)->GetComponent<platform::MeshFilter>()->mesh->vertices.size();
    };
    for (Peer* c : m.clients) {
        const auto cells = EffectsMatch::Live<Fire>(*c);
        EXPECT_EQ(cells.size(), 7u);
        for (const Fire* cell : cells) {
            EXPECT_EQ(outlineVertices(*cell), 24u * 3);
            EXPECT_FLOAT_EQ(outlineOf(*cell)->transform().rotation(), 0);
        }
        EXPECT_EQ(EffectsMatch::CountNamed(*c, "FireLoopSound"), 1);
    }
    EXPECT_EQ(EffectsMatch::CountNamed(*m.server, "FireLoopSound"), 0);
    EXPECT_EQ(outlineVertices(root), 0u);
}

TEST(Fire, TheSecondWaveFillsTheHexagonWithoutDoublingOwnCells) {
    EffectsMatch m(1);
    Root(m, {0, 0}, 0, m.client(0).clientId(), 2);
    m.h.Advance(1.5);
    const auto cells = EffectsMatch::Live<Fire>(*m.server);
    EXPECT_EQ(cells.size(), 19u);  // 1 + 6 + 12
    for (size_t i = 0; i < cells.size(); ++i)
        for (size_t j = i + 1; j < cells.size(); ++j)
            EXPECT_GT(common::Distance(At(*cells[i]), At(*cells[j])), kRing - 1e-3f);
}

TEST(Fire, AWallBlocksACandidateButAnotherFiresCellGetsANewOne) {
    EffectsMatch m(2);
    // Candidates of a root at the origin facing up: k = 1 lies at (1.04, 0.6), k = 3 at (0, -1.2).
    m.Wall({1.04f, 0.6f}, {0.3f, 0.3f});
    Fire& other = Root(m, {0, -kRing}, 0, m.client(1).clientId(), 0);
    m.h.Advance(0.2);
    Fire& root = Root(m, {0, 0}, 0, m.client(0).clientId(), 1);
    m.h.Advance(1);

    std::vector<Vec2> made;
    for (const auto& cell : root.subFires()) made.push_back(At(*cell));
    ASSERT_EQ(made.size(), 5u);
    const Vec2 expected[] = {{0, kRing},
                             common::Rotate({0, kRing}, -120),
                             {0, -kRing},
                             common::Rotate({0, kRing}, -240),
                             common::Rotate({0, kRing}, -300)};
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_NEAR(made[i].x, expected[i].x, 1e-4);
        EXPECT_NEAR(made[i].y, expected[i].y, 1e-4);
    }
    EXPECT_EQ(root.subFires()[2]->rootFire(), &root);
    EXPECT_EQ(other.rootFire(), &other);
    EXPECT_TRUE(other.subFires().empty());
}

TEST(Fire, TwoFiresOnOnePointEachFillTheirHexagonWithoutDoublingOwnCells) {
    // Every candidate of one fire then holds a cell of the other as well as, from the second wave
    // on, cells of its own: the other fire's cell must not hide them.
    EffectsMatch m(2);
    Fire& first = Root(m, {0, 0}, 0, m.client(0).clientId(), 2);
    Fire& second = Root(m, {0, 0}, 0, m.client(1).clientId(), 2);
    m.h.Advance(1.5);
    std::map<const Fire*, std::vector<Vec2>> byFire;
    for (const Fire* cell : EffectsMatch::Live<Fire>(*m.server))
        byFire[cell->rootFire()].push_back(At(*cell));
    ASSERT_EQ(byFire.size(), 2u);
    for (const Fire* root : {&first, &second}) {
        const auto& cells = byFire[root];
        EXPECT_EQ(cells.size(), 19u);
        int doubled = 0;
        for (size_t i = 0; i < cells.size(); ++i)
            for (size_t j = i + 1; j < cells.size(); ++j)
                doubled += common::Distance(cells[i], cells[j]) < kRing - 1e-3f;
        EXPECT_EQ(doubled, 0);
    }
}

TEST(Fire, AnIncendiaryLandingInSmokeIsPutOutAtOnceAndNeverSpreads) {
    EffectsMatch m(2);
    m.Spawn(kSmoke, {0, 0});
    m.h.Advance(0.2);
    m.Spawn("templates/grenades/incgrenade.json", {1, 0}, 0, m.client(0).clientId(), [](GameObject& g) {
        g.GetComponent<items::Nade>()->speedCurve = common::Curve::Linear({{0, 0}, {1, 0}});
    });
    m.h.Advance(0.1);
    for (Peer* c : m.clients) {
        EXPECT_EQ(EffectsMatch::CountNamed(*c, "ExtinguishSound"), 1);
        EXPECT_EQ(EffectsMatch::CountNamed(*c, "FireStartSound"), 0);
        EXPECT_EQ(EffectsMatch::CountNamed(*c, "FireLoopSound"), 0);
    }
    m.h.Advance(1);
    for (Peer* p : m.h.peers()) EXPECT_TRUE(EffectsMatch::Live<Fire>(*p).empty());
}

TEST(Fire, ACharacterIsHurtOnEnteringThenEveryTickUntilTheFireBurnsOut) {
    EffectsMatch m(1);
    Peer& thrower = m.client(0);
    const uint64_t own = m.Character(thrower, {20, 20});
    const uint64_t victim = m.Extra({5, 0});
    HealthStateManage& health = m.Health(victim);
    std::vector<double> hurtAt;
    std::vector<float> changes;
    health.onHurt.Add([&](HealthStateManage*, float change) {
        hurtAt.push_back(m.server->world().time());
        changes.push_back(change);
    });
    GameObject& fire = m.Spawn(kFire, {0, 0}, 0, thrower.clientId(), [](GameObject& o) {
        Fire* f = o.GetComponent<Fire>();
        f->spreadTimes = 0;
        f->duration = 3;
    });
    m.h.Advance(1);
    ASSERT_TRUE(hurtAt.empty());

    // Walking in: hurt on the step it enters.
    double entered = 0;
    {
        World::Scope s(m.server->world());
        health.transform().SetPosition(Vec2{0.5f, 0});
        entered = m.server->world().time();
    }
    m.h.Advance(1.5);
    ASSERT_GE(hurtAt.size(), 3u);
    EXPECT_LE(hurtAt[0] - entered, 0.05);
    for (size_t i = 1; i < hurtAt.size(); ++i) {
        const double gap = hurtAt[i] - hurtAt[i - 1];
        EXPECT_GT(gap, 0.4);
        EXPECT_LE(gap, 0.4 + 0.021);
    }
    const float damage = fire.GetComponent<Fire>()->GetDamage();
    for (float c : changes) EXPECT_FLOAT_EQ(c, -damage);

    // Once the fire has burnt out its cell has left the character's list and nothing more happens.
    m.h.Advance(1);
    EXPECT_TRUE(m.server->Find<FireHurt>(victim)->fires().empty());
    const size_t count = hurtAt.size();
    m.h.Advance(1);
    EXPECT_EQ(hurtAt.size(), count);
    for (Peer* c : m.clients) {
        EXPECT_EQ(EffectsMatch::CountNamed(*c, "FireLoopSound"), 0);
        EXPECT_EQ(EffectsMatch::Live<Fire>(*c).size(), 0u);
    }
    (void)own;
}

TEST(Fire, TwoThrowersFiresHurtOnlyByTheStrongerAndCreditIt) {
    EffectsMatch m(2);
    const uint64_t weakThrower = m.Character(m.client(0), {20, 20});
    const uint64_t strongThrower = m.Character(m.client(1), {-20, 20});
    const uint64_t victim = m.Extra({0, 0});
    {
        World::Scope s(m.server->world());
        m.Health(victim).Hurt(nullptr, 85, {}, {});
    }
    std::vector<float> changes;
    m.Health(victim).onHurt.Add([&](HealthStateManage*, float change) { changes.push_back(change); });
    std::vector<Death> deaths;
    m.WatchDeaths(victim, deaths);

    // The weaker fire is first in the character's list; the stronger one still decides every tick.
    Root(m, {0.3f, 0}, 0, m.client(0).clientId(), 0, 6);
    m.h.Advance(0.1);
    Root(m, {-0.3f, 0}, 0, m.client(1).clientId(), 0, 9);
    m.h.Advance(1.5);

    ASSERT_GE(changes.size(), 2u);
    EXPECT_FLOAT_EQ(changes[0], -6);  // alone in the weaker fire: 9 left
    EXPECT_FLOAT_EQ(changes[1], -9);  // then once per tick, by the stronger one only
    for (size_t i = 2; i < changes.size(); ++i) EXPECT_FLOAT_EQ(changes[i], 0);  // nothing left to take
    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_EQ(deaths[0].killer, m.ServerObject(strongThrower));
    EXPECT_EQ(deaths[0].itemTypeId, "incgrenade");
    EXPECT_EQ(deaths[0].direction, Vec2(0, 0));
    EXPECT_NE(deaths[0].killer, m.ServerObject(weakThrower));
}
