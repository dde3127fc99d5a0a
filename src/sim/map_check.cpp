/*
 * Collects every spawn point of the loaded map into one list of labelled positions, then runs that
 * list through three tests: distance from the site's bomb, clearance from solid colliders, and
 * walkability on the bots' grid. Findings gather in one report, and a failed test does not stop
 * the later ones unless there is no map or no grid to work on. The loading entry point builds its
 * own server world, times the loads and hands that world to the same checks, so a map already in
 * memory and one named on the command line are judged alike.
 */
#include "sim/map_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <optional>

#include "bots/nav_grid.h"
#include "maps/tiled_map_loader.h"
#include "platform/core/layers.h"
#include "platform/core/world.h"
#include "platform/physics/physics2d.h"

namespace sim {

using common::Vec2;
using platform::GameObject;

namespace {

// A position with the label its findings carry, such as "site A, CT 12"; the label is built while
// the hierarchy is walked, so later checks need not look at the objects again.
struct Point {
    std::string what;
    Vec2 at;
};

// Null gives an empty list, so a lookup that fails can be passed straight in and reads as a group
// without points.
std::vector<GameObject*> Children(GameObject* o) {
    std::vector<GameObject*> out;
    if (!o) return out;
    for (platform::Transform* c : o->transform().children()) out.push_back(&c->gameObject());
    return out;
}

GameObject* Find(platform::World& world, const std::string& path) {
    GameObject* root = world.FindByName(std::string(maps::kRootName));
    if (!root) return nullptr;
    platform::Transform* t = root->transform().Find(path);
    return t ? &t->gameObject() : nullptr;
}

// Rounds to one decimal for messages, after any comparison was made on the full value: a distance
// of 7.96 fails the limit of 8 yet prints as "8.0".
std::string Format(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
    return buf;
}

std::string At(Vec2 p) {
    return "(" + Format(p.x) + ", " + Format(p.y) + ")";
}

}  // namespace

// Needs the map objects to be in the world already. The scope is entered first because the physics
// queries further down take no world argument.
MapCheckReport CheckLoadedMap(platform::World& world) {
    platform::World::Scope scope(world);
    MapCheckReport report;
    auto problem = [&](std::string object, std::string message) {
        report.problems.push_back({std::move(object), std::move(message)});
    };
    if (!world.FindByName(std::string(maps::kRootName))) {
        problem("map", "no map is loaded");
        return report;
    }

    // Every spawn point, and each site's groups.
    std::vector<Point> points;
    for (GameObject* p : Children(Find(world, std::string(maps::kWarmUpSpawnPointsName))))
        points.push_back({"warm-up point " + p->name, p->transform().position().xy()});
    for (GameObject* p : Children(Find(world, std::string(maps::kSpawnPointsName))))
        points.push_back({"respawn point " + p->name, p->transform().position().xy()});
    const std::vector<GameObject*> sites = Children(Find(world, std::string(maps::kRetakeSpawnPointsName)));
    for (GameObject* site : sites) {
        std::vector<Vec2> bombs;
        std::vector<Point> cts;
        int counts[3] = {0, 0, 0};
        for (GameObject* group : Children(site)) {
            // Index 0 is CT, 1 is T, and a group of any other name falls to 2 and is treated as
            // bomb points. The same index fills counts and selects the lists used for the distance
            // check.
            const int g = group->name == "CT" ? 0 : group->name == "T" ? 1 : 2;
            for (GameObject* p : Children(group)) {
                Point pt{"site " + site->name + ", " + p->name, p->transform().position().xy()};
                points.push_back(pt);
                ++counts[g];
                if (g == 2) bombs.push_back(pt.at);
                if (g == 0) cts.push_back(pt);
            }
        }
        float nearest = INFINITY;
        for (const Point& ct : cts) {
            // Distance to the closest bomb point of this site: a CT point at (10, 0) with bombs at
            // (4, 0) and (0, 0) gets min(6, 10) = 6, which is under 8 and is reported. Without
            // bomb points it stays infinite and no distance problem is raised.
            float d = INFINITY;
            for (Vec2 b : bombs) d = std::min(d, (ct.at - b).Length());
            nearest = std::min(nearest, d);
            if (d < kMinRetakeDistance)
                problem(ct.what, "is " + Format(d) +
                                     " units from the bomb; counter-terrorists start a retake "
                                     "off the site, at least " +
                                     Format(kMinRetakeDistance) +
                                     " units from every Bomb point: move it out");
        }
        report.facts.push_back("site " + site->name + ": " + std::to_string(counts[2]) + " Bomb, " +
                               std::to_string(counts[1]) + " T and " + std::to_string(counts[0]) +
                               " CT points; the nearest CT point " + Format(nearest) +
                               " units from the bomb");
        // A shortage is a warning, so ok() stays true: 8 CT and 9 T points warn, 10 and 9 do not.
        if (counts[0] < kFullCtPoints || counts[1] < kFullTPoints)
            report.warnings.push_back(
                {"site " + site->name,
                 "has " + std::to_string(counts[0]) + " CT and " + std::to_string(counts[1]) +
                     " T points; a round of ten players a side takes " + std::to_string(kFullCtPoints) +
                     " and " + std::to_string(kFullTPoints) +
                     ", and a player without a point is not placed"});
    }
    if (sites.empty()) problem("map", "has no bomb site: a retake round has nowhere to start");

    // Inside a wall or box.
    const platform::LayerMask solid = platform::LayerMask::Of(platform::Layers::Walls) |
                                      platform::LayerMask::Of(platform::Layers::Obstacles);
    // The overlap queries below read colliders, and no physics step runs in this function, so
    // moved or newly loaded transforms are synchronised first.
    platform::Physics2D::SyncTransforms();
    for (const Point& p : points)
        if (platform::Collider2D* c = platform::Physics2D::OverlapCircle(p.at, kSpawnClearance, solid))
            problem(p.what, "at " + At(p.at) + " stands in or against \"" + c->gameObject().name +
                                "\": move it " + Format(kSpawnClearance) + " units clear of walls and boxes");

    // Walking: the region of the bots' grid that holds the most points is the map; every point must
    // be in it, and it must not reach the grid's edge (a gap in the outer wall).
    bots::NavGrid grid = bots::NavGrid::ForBots(world);
    // Ends the check here, but the report still carries the distance and clearance findings made
    // so far.
    if (grid.empty()) {
        problem("map", "has no walls: the bots' walking grid has nothing to stand on");
        return report;
    }
    // One entry per cell, indexed y * width + x: on a grid 50 wide, cell (3, 2) is entry 103. The
    // value -1 means no region, which is what blocked cells keep.
    std::vector<int> region(static_cast<size_t>(grid.width() * grid.height()), -1);
    std::vector<int> sizes;
    std::vector<bool> leaks;
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x) {
            bots::Cell start{x, y};
            // A cell that already has a region was reached by an earlier fill, so each region is
            // started once and ids run 0, 1, 2 in scan order, matching the indexes of sizes and
            // leaks.
            if (grid.Blocked(start) || region[static_cast<size_t>(y * grid.width() + x)] >= 0) continue;
            const int id = static_cast<int>(sizes.size());
            sizes.push_back(0);
            leaks.push_back(false);
            std::deque<bots::Cell> queue{start};
            // Cells are marked when they are queued, not when they are taken out; otherwise two
            // neighbours could queue the same cell and its region's size would count it twice.
            region[static_cast<size_t>(y * grid.width() + x)] = id;
            while (!queue.empty()) {
                bots::Cell c = queue.front();
                queue.pop_front();
                ++sizes[static_cast<size_t>(id)];
                // Reaching the outermost row or column means the walk got out past the outer
                // walls. It is noted per region, because it matters just for the one chosen as the
                // map.
                if (c.x == 0 || c.y == 0 || c.x == grid.width() - 1 || c.y == grid.height() - 1)
                    leaks[static_cast<size_t>(id)] = true;
                // Four neighbours, no diagonals: two areas that touch at a corner stay separate
                // regions.
                for (bots::Cell n : {bots::Cell{c.x + 1, c.y}, bots::Cell{c.x - 1, c.y},
                                     bots::Cell{c.x, c.y + 1}, bots::Cell{c.x, c.y - 1}}) {
                    // Must come before the index below: neighbours of an edge cell can lie outside
                    // the grid, and the lookup relies on Blocked being true for them.
                    if (grid.Blocked(n)) continue;
                    int& r = region[static_cast<size_t>(n.y * grid.width() + n.x)];
                    if (r >= 0) continue;
                    r = id;
                    queue.push_back(n);
                }
            }
        }
    // A point counts where a bot would stand: its own cell, else the walkable cell next to it.
    auto regionOf = [&](Vec2 p) {
        std::optional<bots::Cell> c = grid.NearestWalkable(grid.CellOf(p), 1);
        return c ? region[static_cast<size_t>(c->y * grid.width() + c->x)] : -1;
    };
    // The region is chosen by spawn points, not by area, so a large empty space outside the walls
    // does not win: with 30 points in region 1 and 2 in region 0, region 1 is the map and the
    // other two points are reported. A tie goes to the lower id.
    std::vector<int> votes(sizes.size(), 0);
    for (const Point& p : points)
        if (int r = regionOf(p.at); r >= 0) ++votes[static_cast<size_t>(r)];
    const int main = static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
    for (const Point& p : points)
        if (regionOf(p.at) != main)
            problem(p.what, "at " + At(p.at) +
                                " cannot be walked to from the rest of the map (a room without a "
                                "door, or a gap narrower than a character): open a way in or move it");
    if (leaks[static_cast<size_t>(main)])
        problem("map", "is open: a character can walk past its outer walls; close the outer wall");
    // Sums all regions so the fact can show what is cut off: regions of 900 and 40 cells read as
    // 900 walkable together, 940 in all.
    int walkable = 0;
    for (int s : sizes) walkable += s;
    report.facts.push_back("walking grid " + std::to_string(grid.width()) + " x " +
                           std::to_string(grid.height()) + " cells of " + Format(grid.cellSize()) +
                           " units; " + std::to_string(sizes[static_cast<size_t>(main)]) +
                           " cells walkable together (" + std::to_string(walkable) + " in all), " +
                           std::to_string(points.size()) + " spawn points");
    return report;
}

// Uses a fresh world, so nothing from another run affects the result. Exceptions derived from
// std::exception during loading become a single problem and skip the checks.
MapCheckReport CheckMap(const std::string& name, const std::string& scene) {
    platform::WorldOptions options;
    options.name = "map-check";
    options.platform = platform::Platform::LinuxServer;
    platform::World world(options);
    platform::World::Scope scope(world);
    MapCheckReport report;
    using Clock = std::chrono::steady_clock;
    try {
        // The map alone, then the scene with it, as a server loads it.
        const auto t0 = Clock::now();
        { auto alone = maps::LoadTiledMap(world, maps::MapPath(name)); }
        const auto t1 = Clock::now();
        // The map has to be chosen before the scene is loaded, since the scene load takes no map
        // argument.
        maps::ChooseMap(world, name);
        world.LoadScene(scene);
        const auto t2 = Clock::now();
        auto ms = [](auto d) {
            return Format(static_cast<float>(std::chrono::duration<double, std::milli>(d).count()));
        };
        report.facts.push_back("loaded " + maps::MapPath(name) + " in " + ms(t1 - t0) + " ms; " + scene +
                               " with it in " + ms(t2 - t1) + " ms");
    } catch (const std::exception& e) {
        report.problems.push_back({"map", std::string("does not load: ") + e.what()});
        return report;
    }
    MapCheckReport found = CheckLoadedMap(world);
    // Facts are appended so the load times stay first; problems and warnings are still empty here
    // and can be replaced outright.
    report.facts.insert(report.facts.end(), found.facts.begin(), found.facts.end());
    report.problems = std::move(found.problems);
    report.warnings = std::move(found.warnings);
    return report;
}

}  // namespace sim
