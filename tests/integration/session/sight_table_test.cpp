// The map's sight table answers only what the line casts would: "never" only where all five sight
// lines hit a wall, "always" only where the line between the two points is clear, on the shipped maps
// and on small walls built for the cases that could fool it; and it notices walls that change.
#include "session/sight_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "maps/tiled_map_loader.h"
#include "platform/core/assets.h"
#include "platform/core/game_object.h"
#include "platform/core/layers.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"
#include "support/test_world.h"
#include "unit/platform/core/test_support.h"

using common::Vec2;
using session::SightTable;
using Answer = SightTable::Answer;

namespace {

constexpr float kMargin = 1.2f;
constexpr float kReach = 60 + 2 * kMargin;

// The rule's sight lines between `eye` and `target`, each end widened by the margin: whether one is clear.
bool AnyLineClear(platform::PhysicsScene& physics, Vec2 eye, Vec2 target) {
    const Vec2 d = target - eye;
    const Vec2 side = Vec2{-d.y, d.x} * (kMargin / d.Length());
    const Vec2 ends[5][2] = {{eye, target},
                             {eye + side, target + side},
                             {eye - side, target - side},
                             {eye + side, target - side},
                             {eye - side, target + side}};
    const auto walls = platform::LayerMask::Of(platform::Layers::Walls);
    for (auto& e : ends)
        if (!physics.Linecast(e[0], e[1], walls)) return true;
    return false;
}

bool CentreClear(platform::PhysicsScene& physics, Vec2 eye, Vec2 target) {
    return !physics.Linecast(eye, target, platform::LayerMask::Of(platform::Layers::Walls));
}

// The answer must agree with the casts; a wrong one is reported with its points.
void ExpectAgrees(platform::PhysicsScene& physics, Answer answer, Vec2 eye, Vec2 target) {
    if (answer == Answer::Never) {
        EXPECT_FALSE(AnyLineClear(physics, eye, target)) << "never, but a line is clear: " << eye.x << ","
                                                         << eye.y << " -> " << target.x << "," << target.y;
    }
    if (answer == Answer::Always) {
        EXPECT_TRUE(CentreClear(physics, eye, target)) << "always, but the line is blocked: " << eye.x << ","
                                                       << eye.y << " -> " << target.x << "," << target.y;
    }
}

class ShippedMapSight : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedMapSight, EveryAnswerOfTheTableIsWhatTheLineCastsSay) {
    // A scene of the map alone, in a folder of its own with what the map needs.
    const std::filesystem::path shipped = platform::Assets::Root();
    testing_support::TempAssets assets;
    for (const std::string& file : {maps::MapPath(GetParam()), std::string(maps::kMapsFolder) + "/velkor.tsj",
                                    std::string(maps::kFootstepsFolder)}) {
        std::filesystem::create_directories((assets.dir() / file).parent_path());
        std::filesystem::copy(shipped / file, assets.dir() / file, std::filesystem::copy_options::recursive);
    }
    assets.Write("scenes/map.json", R"({"name": "map", "map": ")" + maps::MapPath(GetParam()) + R"("})");
    platform::World world(testsupport::TestWorldOptions("sight-table"));
    platform::World::Scope scope(world);
    world.LoadScene("scenes/map.json");
    world.Frame(0.02);
    auto& physics = world.Get<platform::PhysicsScene>();
    SightTable table = SightTable::ForWorld(world, 0.5f, kMargin);
    ASSERT_FALSE(table.empty());

    // Wall corners: where a line slips past a wall's end or an eye stands against or inside a wall.
    std::vector<Vec2> corners;
    for (platform::Collider2D* c : world.FindObjectsOfType<platform::Collider2D>()) {
        if (c->gameObject().layer != platform::Layers::Walls) continue;
        const auto b = c->bounds();
        corners.insert(corners.end(), {b.min, b.max, {b.min.x, b.max.y}, {b.max.x, b.min.y}});
    }
    ASSERT_FALSE(corners.empty());
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    int asked = 0, never = 0, always = 0, blocked = 0;
    for (int n = 0; n < 20000; ++n) {
        Vec2 eye;
        if (n % 2 == 0) {
            eye = {unit(random) * 90 - 5, unit(random) * 70 - 5};
        } else {
            const Vec2 c = corners[random() % corners.size()];
            eye = c + Vec2{unit(random) * 4 - 2, unit(random) * 4 - 2};
        }
        const float angle = unit(random) * 6.2831853f;
        const float length = 2 * kMargin + unit(random) * (kReach - 2 * kMargin);
        const Vec2 target = eye + Vec2{std::cos(angle), std::sin(angle)} * length;
        const Answer a = table.Ask(eye, target);
        ExpectAgrees(physics, a, eye, target);
        // Asked again: the answer kept.
        EXPECT_EQ(table.Ask(eye, target), a);
        // A line said to run through a wall piece must be one its cast finds blocked.
        const Vec2 to = n % 3 == 0 ? target : target + Vec2{unit(random) - 0.5f, unit(random) - 0.5f};
        if (table.SurelyBlocked(eye, to)) {
            ++blocked;
            EXPECT_FALSE(CentreClear(physics, eye, to)) << "said blocked, but the cast is clear: " << eye.x
                                                        << "," << eye.y << " -> " << to.x << "," << to.y;
        }
        ++asked;
        never += a == Answer::Never;
        always += a == Answer::Always;
    }
    // The table must settle a good share of the questions, or it only costs.
    EXPECT_GT(never, asked / 10) << "never " << never << ", always " << always << " of " << asked;
    EXPECT_GT(always, asked / 50) << "never " << never << ", always " << always << " of " << asked;
    EXPECT_GT(blocked, asked / 10) << blocked << " lines through a wall piece of " << asked;
}

INSTANTIATE_TEST_SUITE_P(Maps, ShippedMapSight, ::testing::Values("foundry", "depot"));

struct Walls {
    platform::World world{testsupport::TestWorldOptions("sight-walls")};
    platform::World::Scope scope{world};

    platform::BoxCollider2D& Wall(Vec2 at, Vec2 size, bool trigger = false) {
        auto& o = world.CreateObject("Wall");
        o.layer = platform::Layers::Walls;
        o.transform().SetPosition(at);
        auto& box = o.AddComponent<platform::BoxCollider2D>();
        box.SetSize(size);
        box.SetTrigger(trigger);
        return box;
    }
    // Corner posts: the table covers the walls' extent.
    void Posts() {
        Wall({-20, -20}, {1, 1});
        Wall({100, 40}, {1, 1});
    }
    platform::PhysicsScene& physics() { return world.Get<platform::PhysicsScene>(); }
};

TEST(SightTable, SmallWallsGiveTheAnswersTheCastsAllow) {
    Walls w;
    // A thick wall across x = 0; a short one whose end the widened lines pass; two halves of a wall
    // that block only together; a thin one; a wall on the walls layer that is only a trigger.
    w.Wall({0, 0}, {6, 20});
    w.Wall({20, 4}, {1, 4});
    w.Wall({40, 3}, {1, 6});
    w.Wall({40, -3}, {1, 6});
    w.Wall({60, 0}, {0.01f, 20});
    w.Wall({80, 0}, {1, 20}, true);
    w.Posts();
    w.world.Frame(0.02);  // the walls take their place in the physics world
    SightTable table = SightTable::ForWorld(w.world, 1, kMargin);

    const struct {
        const char* what;
        Vec2 eye, target;
        Answer expected;
    } cases[] = {
        {"behind the thick wall", {-8, 0.5f}, {8, 0.5f}, Answer::Never},
        {"standing in the thick wall", {0.5f, 0.5f}, {8, 0.5f}, Answer::Never},
        {"open floor", {-6, 30.5f}, {6, 30.5f}, Answer::Always},
        {"past the short wall's end, within the margin", {14, 6.2f}, {26, 6.2f}, Answer::Maybe},
        {"behind two halves meeting on the line", {34, 0.5f}, {46, 0.5f}, Answer::Maybe},
        {"behind the thin wall", {54, 0.5f}, {66, 0.5f}, Answer::Maybe},
        {"through the trigger wall", {74, 0.5f}, {86, 0.5f}, Answer::Maybe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = table.Ask(c.eye, c.target);
        EXPECT_EQ(a, c.expected);
        ExpectAgrees(w.physics(), a, c.eye, c.target);
        // Either way round.
        EXPECT_EQ(table.Ask(c.target, c.eye), a);
    }
    // Outside the table: asked of the casts.
    EXPECT_EQ(table.Ask({-500, 0}, {-490, 0}), Answer::Maybe);
    EXPECT_EQ(table.Ask({NAN, 0}, {6, 0}), Answer::Maybe);

    // Single lines: through a solid piece only, never a trigger, a sliver or past a wall's end, and
    // never with an end outside the physics world (where a cast finds nothing).
    const struct {
        const char* what;
        Vec2 from, to;
        bool blocked;
    } lines[] = {
        {"through the thick wall", {-8, 0.5f}, {8, 3}, true},
        {"from inside the thick wall", {0.5f, 0.5f}, {8, 0.5f}, true},
        {"ending inside the thick wall", {-8, 0.5f}, {0, 0.5f}, true},
        {"short of the thick wall", {-8, 0.5f}, {-3.1f, 0.5f}, false},
        {"past the short wall's end", {14, 6.2f}, {26, 6.2f}, false},
        {"through the short wall near its end", {14, 5.8f}, {26, 5.8f}, true},
        {"between two halves meeting on the line", {34, 0}, {46, 0}, false},
        {"through the thin wall", {54, 0.5f}, {66, 0.5f}, false},
        {"through the trigger wall", {74, 0.5f}, {86, 0.5f}, false},
        {"from outside the physics world", {-1e6f, 0.5f}, {8, 0.5f}, false},
        {"with no start", {NAN, 0.5f}, {8, 0.5f}, false},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.what);
        EXPECT_EQ(table.SurelyBlocked(l.from, l.to), l.blocked);
        EXPECT_EQ(table.SurelyBlocked(l.to, l.from), l.blocked);
        if (l.blocked) {
            EXPECT_FALSE(CentreClear(w.physics(), l.from, l.to));
        }
    }
}

TEST(SightTable, KeepsEveryPairItWorkedOutAsItGrows) {
    // A wall across the middle of a 60 x 60 area; far more pairs asked than the table first holds.
    SightTable table({{{29, 0}, {31, 0}, {31, 60}, {29, 60}}}, {{{29, 0}, {31, 0}, {31, 60}, {29, 60}}},
                     {{0, 0}, {60, 60}}, 1, kMargin);
    std::vector<Answer> first;
    std::set<std::pair<int, int>> pairs;  // cells of 1 unit from the area's corner, either way round
    for (int pass = 0; pass < 2; ++pass) {
        size_t n = 0;
        for (int a = 0; a < 60; a += 3)
            for (int b = 0; b < 3600; b += 7) {
                const Vec2 eye{a + 0.5f, 30.5f}, target{b % 60 + 0.5f, b / 60 + 0.5f};
                const Answer answer = table.Ask(eye, target);
                const int i = a + 30 * 60, j = b % 60 + b / 60 * 60;
                pairs.insert({std::min(i, j), std::max(i, j)});
                if (pass == 0)
                    first.push_back(answer);
                else
                    EXPECT_EQ(answer, first[n])
                        << eye.x << "," << eye.y << " -> " << target.x << "," << target.y;
                ++n;
            }
    }
    EXPECT_GT(pairs.size(), 10000u);
    EXPECT_EQ(table.pairs(), pairs.size());
    EXPECT_GE(table.bytes(), 2 * table.pairs() * 5);
    EXPECT_EQ(table.Ask({10.5f, 30.5f}, {50.5f, 30.5f}), Answer::Never);
    EXPECT_EQ(table.Ask({10.5f, 30.5f}, {20.5f, 30.5f}), Answer::Always);
}

TEST(SightTable, NoticesAWallMovedSwitchedOffOrAdded) {
    const struct {
        const char* what;
        void (*change)(Walls&, platform::BoxCollider2D&);
    } changes[] = {
        {"moved",
         [](Walls&, platform::BoxCollider2D& b) {
             b.transform().SetPosition(Vec2{0, 30});
         }},
        {"switched off", [](Walls&, platform::BoxCollider2D& b) { b.SetEnabled(false); }},
        {"object made inactive", [](Walls&, platform::BoxCollider2D& b) { b.gameObject().SetActive(false); }},
        {"moved off the walls layer", [](Walls&, platform::BoxCollider2D& b) { b.gameObject().layer = 0; }},
        {"another added",
         [](Walls& w, platform::BoxCollider2D&) {
             w.Wall({10, 10}, {1, 1});
         }},
        {"destroyed",
         [](Walls& w, platform::BoxCollider2D& b) {
             w.world.Destroy(&b.gameObject());
             w.world.Frame(0.02);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        Walls w;
        platform::BoxCollider2D& wall = w.Wall({0, 0}, {2, 20});
        w.Posts();
        w.world.Frame(0.02);
        SightTable table = SightTable::ForWorld(w.world, 1, kMargin);
        ASSERT_EQ(table.Ask({-6, 0.5f}, {6, 0.5f}), Answer::Never);
        EXPECT_TRUE(table.Fits(w.world));
        c.change(w, wall);
        EXPECT_FALSE(table.Fits(w.world));
    }
}

}  // namespace
