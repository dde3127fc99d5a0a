// The shipped maps: each loads through a scene, holds what the game modes look for, and is sound:
// walls are real colliders, every spawn point stands in the open inside the outer wall, and every
// point can be walked to from every other.
#include <array>
#include <deque>

#include "map_test_support.h"
#include "platform/core/registry.h"

namespace maps_test {

// Stands in for a game mode's scene references to the map's spawn transforms.
class MapTestProbe : public Component {
public:
    Ref<GameObject> warmUpSpawnPoints, retakeSpawnPoints, spawnPoints;
    static void Describe(TypeBuilder<MapTestProbe>& t) {
        t.Field("warmUpSpawnPoints", &MapTestProbe::warmUpSpawnPoints)
            .Field("retakeSpawnPoints", &MapTestProbe::retakeSpawnPoints)
            .Field("spawnPoints", &MapTestProbe::spawnPoints);
    }
};
VELKOR_COMPONENT(MapTestProbe);

namespace {

const LayerMask kSolid = LayerMask::Of(Layers::Walls) | LayerMask::Of(Layers::Obstacles);

// What each map's tests look at: its size, its floors at known places, a door that is open and a wall
// beside it, and a point in its middle.
struct Shipped {
    const char* name;
    float width, height;
    std::vector<std::pair<Vec2, const char*>> floors;
    Vec2 doorFrom, doorTo, wallFrom, wallTo;
    Vec2 middle;
    float outerWallX;  // the inner face of the west outer wall
};

const Shipped kShipped[] = {
    {"foundry",
     80,
     60,
     {{{11, 47}, "metal"}, {{64, 7}, "metal"}, {{40, 35}, "wood"}, {{14, 9}, "concrete"}},
     {40, 36},  // through mid's door into A long
     {40, 40},
     {36, 36},  // the row wall beside it
     {36, 40},
     {40.5f, 30.5f},
     1},
    {"depot",
     84,
     64,
     {{{12, 52}, "metal"}, {{70, 54}, "wood"}, {{36, 30}, "metal"}, {{20, 8}, "concrete"}},
     {36, 38},  // up mid's west lane into the counter-terrorists' yard
     {36, 46},
     {28, 38},  // A ramp room's wall beside it
     {28, 46},
     {42, 34},
     4},
};

class ShippedMap : public MapTest, public ::testing::WithParamInterface<Shipped> {
protected:
    MapTestProbe* probe = nullptr;
    const Shipped& map = GetParam();
    const float kWidth = map.width, kHeight = map.height;

    void SetUp() override {
        CopyMap(map.name);
        assets.Write("scenes/probe.json", R"({"name": "probe", "map": ")" + maps::MapPath(map.name) +
                                              R"(", "objects": [
          {"name": "Mode", "components": [{"type": "MapTestProbe",
            "warmUpSpawnPoints": "/Map/WarmUpSpawnPoints", "retakeSpawnPoints": "/Map/RetakeSpawnPoints",
            "spawnPoints": "/Map/SpawnPoints"}]}]})");
        world.LoadScene("scenes/probe.json");
        probe = world.FindObjectOfType<MapTestProbe>();
        ASSERT_NE(probe, nullptr);
        ASSERT_TRUE(probe->warmUpSpawnPoints && probe->retakeSpawnPoints && probe->spawnPoints);
    }

    // Every spawn point of every kind, with what it is for the messages.
    std::vector<std::pair<std::string, Vec2>> AllPoints() {
        std::vector<std::pair<std::string, Vec2>> out;
        for (auto* p : Children(*probe->warmUpSpawnPoints)) out.push_back({"warm-up " + p->name, Pos(*p)});
        for (auto* p : Children(*probe->spawnPoints)) out.push_back({"respawn " + p->name, Pos(*p)});
        for (auto* site : Children(*probe->retakeSpawnPoints))
            for (auto* group : Children(*site))
                for (auto* p : Children(*group)) out.push_back({site->name + " " + p->name, Pos(*p)});
        return out;
    }
    static Vec2 Pos(GameObject& o) { return o.transform().position().xy(); }
};

TEST_P(ShippedMap, HasTwoSitesWithTheirGroupsAndEnoughSpawnPoints) {
    auto sites = Children(*probe->retakeSpawnPoints);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0]->name, "A");
    EXPECT_EQ(sites[1]->name, "B");
    for (GameObject* site : sites) {
        SCOPED_TRACE(site->name);
        auto groups = Children(*site);
        ASSERT_EQ(groups.size(), 3u);
        // Ten players a side: a round takes 10 CT, 9 T and 1 Bomb point.
        EXPECT_GE(site->transform().Find("CT")->childCount(), 10);
        EXPECT_GE(site->transform().Find("T")->childCount(), 9);
        EXPECT_GE(site->transform().Find("Bomb")->childCount(), 2);
        // Retakers start off the site: every CT point is farther from the bomb points than every T point.
        // The site object sits in the middle of its bomb points.
        Vec2 bomb = Pos(*site);
        float nearestCT = 1e9f, farthestT = 0;
        for (auto* p : Children(*Find("Map/RetakeSpawnPoints/" + site->name + "/CT")))
            nearestCT = std::min(nearestCT, common::Distance(Pos(*p), bomb));
        for (auto* p : Children(*Find("Map/RetakeSpawnPoints/" + site->name + "/T")))
            farthestT = std::max(farthestT, common::Distance(Pos(*p), bomb));
        EXPECT_GT(nearestCT, farthestT);
        // A retaker faces its site.
        for (auto* p : Children(*Find("Map/RetakeSpawnPoints/" + site->name + "/CT")))
            EXPECT_GT(common::Dot(p->transform().up(), (bomb - Pos(*p)).Normalized()), 0.7f) << p->name;
    }
    EXPECT_GE(probe->warmUpSpawnPoints->transform().childCount(), 20);
    EXPECT_GE(probe->spawnPoints->transform().childCount(), 20);
}

TEST_P(ShippedMap, WallsAndBoxesAreSolidCollidersOnTheirLayersThatStopRays) {
    int walls = 0, obstacles = 0;
    std::array<int, 4> kinds{};
    for (auto* c : world.FindObjectsOfType<Collider2D>()) {
        if (c->gameObject().layer == Layers::Floor) continue;
        ASSERT_TRUE(c->gameObject().layer == Layers::Walls || c->gameObject().layer == Layers::Obstacles)
            << c->gameObject().name;
        EXPECT_FALSE(c->isTrigger());
        ++(c->gameObject().layer == Layers::Walls ? walls : obstacles);
        ++kinds[static_cast<size_t>(c->shapeKind())];
    }
    EXPECT_EQ(walls + obstacles,
              Children(*Find("Map/Walls")).size() + Children(*Find("Map/Obstacles")).size());
    EXPECT_GE(walls, 20);
    EXPECT_GE(obstacles, 15);
    for (int n : kinds) EXPECT_GT(n, 0) << "every collider kind appears on the map";

    // From A site's first bomb point: west to the outer wall's inner face.
    Vec2 bombA = Pos(Find("Map/RetakeSpawnPoints/A/Bomb")->transform().GetChild(0)->gameObject());
    RaycastHit2D west = Physics2D::Raycast(bombA, {-1, 0}, kUnlimitedDistance, LayerMask::Of(Layers::Walls));
    ASSERT_TRUE(west);
    EXPECT_EQ(west.collider->gameObject().layer, Layers::Walls);
    EXPECT_NEAR(west.point.x, map.outerWallX, 1e-3f);
    // Through a door (open), and beside it (a wall).
    EXPECT_FALSE(Physics2D::Linecast(map.doorFrom, map.doorTo, kSolid));
    EXPECT_TRUE(Physics2D::Linecast(map.wallFrom, map.wallTo, kSolid));
    // Nothing leaves the map: rays from the middle in every direction end on a wall inside the bounds.
    for (int deg = 0; deg < 360; deg += 15) {
        RaycastHit2D hit = Physics2D::Raycast(map.middle, common::RotationToUp(static_cast<float>(deg)),
                                              kUnlimitedDistance, kSolid);
        ASSERT_TRUE(hit) << deg;
        EXPECT_TRUE(hit.point.x >= 0 && hit.point.x <= kWidth && hit.point.y >= 0 && hit.point.y <= kHeight);
    }
}

TEST_P(ShippedMap, FloorsCarryTheirFootstepSetsAndTheTopmostWins) {
    auto setAt = [&](Vec2 p) -> std::string {
        Collider2D* floor = Physics2D::OverlapPoint(p, LayerMask::Of(Layers::Floor));
        if (!floor) return "none";
        EXPECT_TRUE(floor->isTrigger());
        auto* store = floor->GetComponent<items::AudioClipsStore>();
        if (!store || store->audioClips.empty()) return "no clips";
        std::string path = store->audioClips.front()->path();
        return path.substr(path.rfind('/') + 1, path.rfind('_') - path.rfind('/') - 1);
    };
    for (auto& [at, set] : map.floors) EXPECT_EQ(setAt(at), set) << at.x << ", " << at.y;
    auto* store = Physics2D::OverlapPoint(map.floors.front().first, LayerMask::Of(Layers::Floor))
                      ->GetComponent<items::AudioClipsStore>();
    EXPECT_EQ(store->audioClips.size(), 4u);
    // Every spawn point stands on a floor.
    for (auto& [what, p] : AllPoints()) EXPECT_NE(setAt(p), "none") << what;
}

TEST_P(ShippedMap, SpawnPointsStandInTheOpenAndReachEachOther) {
    // A grid of half-unit cells over the map and a margin around it; a cell is open when a character
    // (radius 0.4) fits at its centre.
    constexpr float kCell = 0.5f, kMargin = 2;
    const int nx = static_cast<int>((kWidth + 2 * kMargin) / kCell),
              ny = static_cast<int>((kHeight + 2 * kMargin) / kCell);
    auto centre = [&](int i, int j) {
        return Vec2{-kMargin + (i + 0.5f) * kCell, -kMargin + (j + 0.5f) * kCell};
    };
    auto cellOf = [&](Vec2 p) {
        return std::pair{static_cast<int>((p.x + kMargin) / kCell),
                         static_cast<int>((p.y + kMargin) / kCell)};
    };
    std::vector<char> open(static_cast<size_t>(nx * ny));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            open[static_cast<size_t>(j * nx + i)] =
                Physics2D::OverlapCircle(centre(i, j), 0.4f, kSolid) == nullptr;

    auto points = AllPoints();
    ASSERT_GE(points.size(), 40u);
    for (auto& [what, p] : points) {
        EXPECT_EQ(Physics2D::OverlapCircle(p, 0.4f, kSolid), nullptr) << what << " is inside a wall or box";
        EXPECT_TRUE(p.x > 1 && p.x < kWidth - 1 && p.y > 1 && p.y < kHeight - 1) << what;
    }

    // Flood from the first warm-up point.
    std::vector<char> seen(open.size());
    std::deque<std::pair<int, int>> queue{cellOf(points.front().second)};
    seen[static_cast<size_t>(queue.front().second * nx + queue.front().first)] = 1;
    bool leaked = false;
    while (!queue.empty()) {
        auto [i, j] = queue.front();
        queue.pop_front();
        if (i == 0 || j == 0 || i == nx - 1 || j == ny - 1) leaked = true;
        for (auto [di, dj] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            int a = i + di, b = j + dj;
            if (a < 0 || b < 0 || a >= nx || b >= ny) continue;
            size_t k = static_cast<size_t>(b * nx + a);
            if (open[k] && !seen[k]) {
                seen[k] = 1;
                queue.push_back({a, b});
            }
        }
    }
    EXPECT_FALSE(leaked) << "the walk got out of the map";
    for (auto& [what, p] : points) {
        auto [i, j] = cellOf(p);
        EXPECT_TRUE(seen[static_cast<size_t>(j * nx + i)]) << what << " cannot be reached";
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, ShippedMap, ::testing::ValuesIn(kShipped),
                         [](const ::testing::TestParamInfo<Shipped>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace maps_test
