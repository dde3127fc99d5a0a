// The navigation grid: blocked cells from colliders inflated by the character's radius, A* paths that
// keep off walls and do not cut blocked corners, and no path where none exists.
#include "bots/nav_grid.h"

#include <gtest/gtest.h>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics2d.h"

namespace {

using bots::Cell;
using bots::NavGrid;
using common::Vec2;

// A grid from rows of text, top row first: '#' blocked, '.' open; one unit per cell, origin (0, 0).
NavGrid FromRows(const std::vector<std::string>& rows) {
    NavGrid g({0, 0}, 1, static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t x = 0; x < rows[r].size(); ++x)
            if (rows[r][x] == '#')
                g.SetBlocked({static_cast<int>(x), static_cast<int>(rows.size() - 1 - r)}, true);
    return g;
}

// Whether every point of the path and every segment between them stays on open cells.
bool StaysOpen(const NavGrid& g, Vec2 from, const std::vector<Vec2>& path) {
    Vec2 a = from;
    for (Vec2 b : path) {
        if (!g.Clear(a, b)) return false;
        a = b;
    }
    return true;
}

TEST(NavGrid, PathsGoAroundWallsAndReachTheGoal) {
    const NavGrid g = FromRows({
        "..........",
        ".########.",
        ".#......#.",
        ".#.#..#.#.",
        ".#.#..#.#.",
        "...#..#...",
    });
    // From the pocket in the middle up to the top row: through the ring, out at its bottom, round.
    const Vec2 from{4.5f, 0.5f}, to{4.5f, 5.5f};
    std::vector<Vec2> path = g.FindPath(from, to);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), to);
    EXPECT_TRUE(StaysOpen(g, from, path));
    // A straight line would cross walls, so the path has corners; smoothing keeps only a few.
    EXPECT_GE(path.size(), 3u);
    EXPECT_LE(path.size(), 12u);
}

TEST(NavGrid, DiagonalStepsDoNotCutABlockedCorner) {
    // Two cells touching only at a corner: the walker must go round.
    const NavGrid g = FromRows({
        "...",
        ".#.",
        "#..",
    });
    std::vector<Vec2> path = g.FindPath({0.5f, 1.5f}, {1.5f, 0.5f});
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(StaysOpen(g, {0.5f, 1.5f}, path));
    EXPECT_GE(path.size(), 2u);
}

TEST(NavGrid, NoPathIntoAClosedRoomAndEndsInWallsMoveToOpenCells) {
    const NavGrid g = FromRows({
        "......",
        ".####.",
        ".#..#.",
        ".####.",
        "......",
    });
    EXPECT_TRUE(g.FindPath({0.5f, 0.5f}, {2.5f, 2.5f}).empty());
    EXPECT_TRUE(NavGrid().FindPath({0, 0}, {1, 1}).empty());
    // A goal inside a wall ends on the nearest open cell instead.
    std::vector<Vec2> path = g.FindPath({0.5f, 0.5f}, {1.5f, 1.5f});
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(g.Walkable(path.back()));
    EXPECT_LE(common::Distance(path.back(), {1.5f, 1.5f}), 1.5f);
}

TEST(NavGrid, BuiltFromCollidersInflatedByTheRadius) {
    platform::World world(platform::WorldOptions{.name = "grid"});
    platform::World::Scope scope(world);
    // A 10 x 10 room of four walls and a 2 x 2 crate in the middle.
    const auto box = [&](Vec2 centre, Vec2 size, int layer) {
        auto& o = world.CreateObject("box");
        o.layer = layer;
        o.transform().SetPosition(centre);
        o.AddComponent<platform::BoxCollider2D>().SetSize(size);
    };
    box({5, -0.5f}, {12, 1}, platform::Layers::Walls);
    box({5, 10.5f}, {12, 1}, platform::Layers::Walls);
    box({-0.5f, 5}, {1, 12}, platform::Layers::Walls);
    box({10.5f, 5}, {1, 12}, platform::Layers::Walls);
    box({5, 5}, {2, 2}, platform::Layers::Obstacles);
    box({2, 8}, {1, 1}, platform::Layers::Players);  // not on the mask: walkable
    const platform::LayerMask mask = platform::LayerMask::Of(platform::Layers::Walls) |
                                     platform::LayerMask::Of(platform::Layers::Obstacles);
    const NavGrid g = NavGrid::Build(world, mask, 0.5f, 0.35f);
    ASSERT_FALSE(g.empty());
    const struct {
        Vec2 p;
        bool walkable;
    } cases[] = {
        {{2.25f, 2.25f}, true},                           // open floor
        {{5.25f, 5.25f}, false},                          // the crate
        {{6.25f, 5.25f}, false},                          // within the radius of the crate's side (6.0)
        {{6.75f, 5.25f}, true},                           // beyond it
        {{0.25f, 5.25f}, false},                          // hugging the west wall
        {{0.75f, 5.25f}, true},  {{2.25f, 8.25f}, true},  // another layer does not block
        {{-3, 5}, false},                                 // outside the map
    };
    for (const auto& c : cases) EXPECT_EQ(g.Walkable(c.p), c.walkable) << c.p.x << "," << c.p.y;
    std::vector<Vec2> path = g.FindPath({2, 5}, {8, 5});
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(StaysOpen(g, {2, 5}, path));
}

}  // namespace
