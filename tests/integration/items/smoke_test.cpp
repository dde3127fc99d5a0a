// Smoke over fire across a dedicated server and its clients: the cells it puts out and everything
// that spread from them, no sound without fire, and the buffer limit.
#include "items/smoke.h"

#include <gtest/gtest.h>

#include <set>

#include "integration/items/grenade_effects_fixture.h"
#include "items/fire.h"
#include "items/fire_hurt.h"

using namespace effects_test;
using items::Fire;
using items::FireHurt;
using items::Smoke;

namespace {

// Works out to 1.2, the distance from the root to a cell of the first ring.
constexpr float kRing = 0.75f * 1.6f;
// Works out to 0.8. A cloud touches a cell when their centres are no further apart than its range
// plus this radius.
constexpr float kCellRadius = 0.5f * 1.6f;

// With 0 waves the fire stays a single cell; with 2 the first test counts 19.
Fire& Root(EffectsMatch& m, Vec2 at, int waves) {
    GameObject& g = m.Spawn(kFire, at, 0, m.client(0).clientId(), [&](GameObject& o) {
        Fire* f = o.GetComponent<Fire>();
        f->spreadTimes = waves;
        f->spreadTimesSubtractPercentage = 1;
    });
    return *g.GetComponent<Fire>();
}

GameObject& SmokeAt(EffectsMatch& m, Vec2 at, float range, int buffer = 128) {
    return m.Spawn(kSmoke, at, 0, m.client(0).clientId(), [&](GameObject& o) {
        Smoke* s = o.GetComponent<Smoke>();
        s->extinguishRange = range;
        s->bufferArraySize = buffer;
    });
}

void AddWithDescendants(const Fire* cell, std::set<const Fire*>& out) {
    // A null cell or one already in the set ends the recursion, so each cell is walked once even
    // when two starting cells share descendants.
    if (!cell || !out.insert(cell).second) return;
    for (const auto& sub : cell->subFires()) AddWithDescendants(sub.get(), out);
}

}  // namespace

// The expected losses are worked out from the server's fire tree before the smoke is spawned, then
// compared with what is left.
TEST(Smoke, PartOfAFireGoesWithEveryCellThatSpreadFromItEvenOutsideTheCloud) {
    EffectsMatch m(2);
    Fire& root = Root(m, {0, 0}, 2);
    m.h.Advance(1.5);
    const auto before = EffectsMatch::Live<Fire>(*m.server);
    ASSERT_EQ(before.size(), 19u);

    // A small cloud over the second cell of the first ring only.
    const Vec2 centre = common::Rotate({0, kRing}, -60);
    // The cloud reaches 0.2 + 0.8 = 1.0 from its centre. The root is 1.2 away, so it stays out of
    // reach, and the other lost cells go only because they spread from the one touched.
    const float range = 0.2f;
    std::set<const Fire*> gone;
    for (const Fire* f : before)
        if (common::Distance(f->transform().position().xy(), centre) <= range + kCellRadius)
            AddWithDescendants(f, gone);
    // Confirms that the set holds just the touched cell and its direct children, so the geometry
    // above picked a single cell.
    ASSERT_EQ(gone.size(), 1u + root.subFires()[1]->subFires().size());
    ASSERT_GT(gone.size(), 1u);  // it did spread, beyond the cloud
    const uint64_t standing = m.Extra(centre);
    m.h.Advance(0.1);
    // The character must be standing in exactly one cell first, or the empty list checked later
    // would prove nothing.
    ASSERT_EQ(m.server->Find<FireHurt>(standing)->fires().size(), 1u);

    SmokeAt(m, centre, range);
    m.h.Advance(0.3);

    std::set<const Fire*> left;
    for (Fire* f : EffectsMatch::Live<Fire>(*m.server)) left.insert(f);
    EXPECT_EQ(left.size(), before.size() - gone.size());
    for (const Fire* f : gone) EXPECT_EQ(left.count(f), 0u);
    // The root survives, which is why the fire's loop sound goes on.
    EXPECT_EQ(left.count(&root), 1u);
    // The character's list lost the cell; every client heard it once and kept the fire's loop.
    EXPECT_TRUE(m.server->Find<FireHurt>(standing)->fires().empty());
    for (Peer* c : m.clients) {
        EXPECT_EQ(EffectsMatch::Live<Fire>(*c).size(), left.size());
        EXPECT_EQ(EffectsMatch::CountNamed(*c, "ExtinguishSound"), 1);
        EXPECT_EQ(EffectsMatch::CountNamed(*c, "FireLoopSound"), 1);
    }
}

TEST(Smoke, OverTheRootItEndsTheWholeFireWithoutTheFadeOut) {
    EffectsMatch m(1);
    Root(m, {0, 0}, 2);
    m.h.Advance(1.5);
    // The same reach of 1.0 touches only the root, since the first ring lies at 1.2. The rest of
    // the fire ends because all of it spread from there.
    SmokeAt(m, {0, 0}, 0.2f);
    m.h.Advance(0.3);
    for (Peer* p : m.h.peers()) EXPECT_TRUE(EffectsMatch::Live<Fire>(*p).empty());
    Peer& c = m.client(0);
    EXPECT_EQ(EffectsMatch::CountNamed(c, "ExtinguishSound"), 1);
    EXPECT_EQ(EffectsMatch::CountNamed(c, "FireFadeOutSound"), 0);
    EXPECT_EQ(EffectsMatch::CountNamed(c, "FireLoopSound"), 0);
}

TEST(Smoke, WithoutFireInRangeThereIsNoSound) {
    EffectsMatch m(1);
    Root(m, {10, 0}, 0);
    m.h.Advance(0.3);
    // The cloud reaches 4 + 0.8 = 4.8, well short of the fire at 10.
    SmokeAt(m, {0, 0}, 4);
    m.h.Advance(0.3);
    EXPECT_EQ(EffectsMatch::CountNamed(m.client(0), "ExtinguishSound"), 0);
    EXPECT_EQ(EffectsMatch::Live<Fire>(*m.server).size(), 1u);
}

TEST(Smoke, OnlyABufferFullOfFireCollidersIsPutOutTheNearestFirst) {
    EffectsMatch m(1);
    std::vector<Fire*> roots;
    for (int i = 0; i < 5; ++i) roots.push_back(&Root(m, {2.0f * static_cast<float>(i), 0}, 0));
    m.h.Advance(0.3);
    // The roots stand at x = 0, 2, 4, 6 and 8, so they are 1, 3, 5, 7 and 9 from the cloud and all
    // within its range of 20. Only the buffer of 2 limits what goes out.
    SmokeAt(m, {-1, 0}, 20, 2);
    m.h.Advance(0.3);
    const auto left = EffectsMatch::Live<Fire>(*m.server);
    ASSERT_EQ(left.size(), 3u);
    // The two nearest, at 0 and 2, are gone, so survivor 0 is root 2, survivor 1 is root 3 and
    // survivor 2 is root 4. This relies on the live list keeping spawn order.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(left[i], roots[i + 2]);
}
