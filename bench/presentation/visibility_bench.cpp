// Cost of one frame of the visible area at the worst viewpoint of a map with 128 colliders within
// detectDistance (circle and fan shapes), the share of it that is ray casting, and the heap
// allocations a steady frame makes (counted by this binary's own operator new).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <random>

#include "common/tags.h"
#include "platform/core/world.h"
#include "platform/physics/physics2d.h"
#include "platform/render/mesh.h"
#include "presentation/mesh_updater.h"
#include "presentation/visibility_2d.h"

namespace {
// Relaxed order is enough: the benchmarks only subtract two readings, and no other data is
// published through it.
std::atomic<long> g_allocations{0};
}  // namespace

// The replacements below pair malloc with free themselves; GCC, seeing them inlined into new and
// delete expressions, would take that for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhaustion here and thrown, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    // Forwards instead of counting itself, so an array allocation adds one to the counter, not
    // two.
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace platform;
using common::Vec2;
using common::Vec3;
using presentation::MeshUpdater;
using presentation::Visibility2D;

namespace {

constexpr Vec2 kMapCenter{50, 50};

struct Scene {
    // Order matters: members are destroyed in reverse, so the scope ends while the world it was
    // built from still exists.
    World world;
    World::Scope scope;
    GameObject* viewpoint = nullptr;
    Visibility2D* vis = nullptr;
    MeshFilter* filter = nullptr;

    static WorldOptions Options() {
        WorldOptions o;
        o.name = "bench";
        o.seed = 3;
        o.prefsPath = std::filesystem::temp_directory_path() / "velkor-presentation-bench-prefs.json";
        return o;
    }

    // 128 separate walls within 19 units of the map centre: boxes, turned and scaled boxes,
    // convex polygons, concave L shapes, edge chains and a few circles, as a map's walls and
    // obstacles mix them.
    // `enclosed`: 124 of them, inside four long walls that close the whole area (as a map's outer
    // walls do), which cross every direction and so meet every ray.
    Scene(bool fan, bool enclosed) : world(Options()), scope(world) {
        GameObject& holder = world.CreateObject("VisibleArea");
        holder.tag = common::SceneObjectTags::VisibilityAreaMesh;
        filter = &holder.AddComponent<MeshFilter>();
        holder.AddComponent<MeshUpdater>();

        // The fixed seed repeats the layout on each run with the same standard library. An added,
        // removed or reordered draw shifts all the later ones.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> unit(0, 1), angle(0, 360);
        std::vector<std::pair<Vec2, float>> placed;
        int made = 0;
        if (enclosed) {
            // The inner faces lie 19.8 - 0.2 = 19.6 from the centre. An inner wall's centre is at
            // most 2.5 + 15.5 = 18 out and its radius at most 1.6, so it stays inside them.
            const float reach = 19.8f;
            for (int side = 0; side < 4; ++side) {
                GameObject& o = world.CreateObject("outer wall");
                o.layer = Layers::Walls;
                // Sides 0 and 1 are horizontal, at y 69.8 and 30.2; sides 2 and 3 vertical, at x
                // 69.8 and 30.2. Each is 39.6 long, so the ends overlap and the corners are
                // closed.
                const bool horizontal = side < 2;
                const float sign = side % 2 ? -1.0f : 1.0f;
                o.transform().SetPosition(
                    Vec3(kMapCenter + (horizontal ? Vec2{0, sign * reach} : Vec2{sign * reach, 0})));
                o.AddComponent<BoxCollider2D>().SetSize(horizontal ? Vec2{2 * reach, 0.4f}
                                                                   : Vec2{0.4f, 2 * reach});
            }
        }
        // With the four outer walls, 124 makes 128 again, the number the viewpoint search asks
        // for. There is no retry limit, so count, radii and gap must leave room in the ring.
        while (made < (enclosed ? 124 : 128)) {
            int kind = made % 8;
            // Bounds how far the shape reaches from its centre, which the spacing test relies on.
            // Each case below has to fit in it; the first boxes have a half diagonal of at most
            // about 0.96 of it.
            float radius = 0.6f + 1.0f * unit(rng);
            // The square root moves walls outwards, where a ring has more area: a draw of 0.25
            // gives 2.5 + 7.75 = 10.25 units, not 6.4.
            Vec2 at = kMapCenter + common::Rotate({(2.5f + 15.5f * std::sqrt(unit(rng))), 0}, angle(rng));
            bool clear = true;
            // Radii 1.0 and 1.2 need centres more than 3.0 apart. A rejected spot leaves made as
            // it is, so the same kind is tried again with new draws.
            for (auto& [c, r] : placed) clear &= (c - at).Length() > r + radius + 0.8f;
            if (!clear) continue;
            placed.push_back({at, radius});
            GameObject& o = world.CreateObject("wall");
            o.layer = Layers::Walls;
            o.transform().SetPosition(Vec3(at));
            o.transform().SetLocalRotation(kind == 0 ? 0 : angle(rng));
            switch (kind) {
                case 0:
                case 1:
                case 2:
                    o.AddComponent<BoxCollider2D>().SetSize({radius * 1.3f, radius * (0.4f + unit(rng))});
                    break;
                case 3:
                    o.transform().SetLocalScale({1.5f, 0.7f, 1});
                    o.AddComponent<BoxCollider2D>().SetSize({radius, radius * 0.8f});
                    break;
                case 4:
                case 5: {
                    std::vector<Vec2> pts;
                    // Kinds 4 and 5 leave made % 4 at 0 and 1, so this yields triangles and
                    // squares.
                    int n = 3 + made % 4;
                    for (int i = 0; i < n; ++i) pts.push_back(common::Rotate({radius, 0}, 360.0f * i / n));
                    o.AddComponent<PolygonCollider2D>().SetPoints(pts);
                    break;
                }
                case 6: {
                    // A square of side w with one corner cut away, leaving two arms of thickness
                    // t. With radius 1, w is 1.4 and t 0.4, and the inward corner is at (-0.3,
                    // -0.3).
                    float w = radius * 1.4f, t = radius * 0.4f;
                    o.AddComponent<PolygonCollider2D>().SetPoints({{-w / 2, -w / 2},
                                                                   {w / 2, -w / 2},
                                                                   {w / 2, t - w / 2},
                                                                   {t - w / 2, t - w / 2},
                                                                   {t - w / 2, w / 2},
                                                                   {-w / 2, w / 2}});
                    break;
                }
                case 7:
                    // Every second wall of this kind is a circle: 7, 23, 39 and so on, while 15,
                    // 31 and 47 become edge chains.
                    if (made % 16 == 7)
                        o.AddComponent<CircleCollider2D>().SetRadius(radius * 0.6f);
                    else
                        o.AddComponent<EdgeCollider2D>().SetPoints(
                            {{-radius, 0}, {0, radius * 0.5f}, {radius, 0}});
                    break;
            }
            ++made;
        }

        viewpoint = &world.CreateObject("viewpoint");
        // Kept inactive until mask, fan flag and polygon are set, so the component is fully set up
        // when it is activated.
        viewpoint->SetActive(false);
        vis = &viewpoint->AddComponent<Visibility2D>();
        vis->detectLayerMask = LayerMask::Of(Layers::Walls);
        if (fan) {
            vis->fanShape = true;
            viewpoint->AddComponent<PolygonCollider2D>();
        }
        viewpoint->SetActive(true);
        world.Frame(1.0 / 60.0);  // Start: the contact filter and the fan's query polygon
        // The search calls LateUpdate by hand, so it has to come after the frame that ran Start.
        PickWorstViewpoint(fan);
    }

    void Place(Vec2 at, float rotation) {
        viewpoint->transform().SetPosition(Vec3(at));
        viewpoint->transform().SetRotation(rotation);
        // Callers run LateUpdate with no world frame in between, so the new pose is handed to
        // physics here; otherwise queries could still use the old one.
        Physics2D::SyncTransforms();
    }

    // The free spot near the centre (and, for the fan, the facing) with the most corners in sight
    // while all 128 colliders are within reach: the most rays per frame.
    void PickWorstViewpoint(bool fan) {
        // If no spot qualifies, the map centre with rotation 0 stays chosen.
        Vec2 best = kMapCenter;
        float bestRotation = 0;
        size_t most = 0;
        for (float dx = -4; dx <= 4; dx += 0.5f)
            for (float dy = -4; dy <= 4; dy += 0.5f) {
                Vec2 at = kMapCenter + Vec2{dx, dy};
                if (Physics2D::OverlapCircle(at, 0.4f, LayerMask::Of(Layers::Walls))) continue;
                // The circle sees the same at any facing, so its limit of 1 allows rotation 0
                // alone; the fan tries 12 facings, 0 to 330 degrees.
                for (float rotation = 0; rotation < (fan ? 360.0f : 1.0f); rotation += 30) {
                    Place(at, rotation);
                    vis->LateUpdate();
                    // A fan covers only part of the surroundings, so it is not held to the full
                    // 128.
                    if (!fan && vis->gatheredColliderCount() < 128) continue;
                    // Strictly greater, so the first of equal spots wins.
                    if (vis->detectionList().size() > most) {
                        most = vis->detectionList().size();
                        best = at;
                        bestRotation = rotation;
                    }
                }
            }
        Place(best, bestRotation);
        // Brings the records and cast count back from the last spot tried to the chosen one; the
        // rays-alone benchmark reads them without running a frame of its own.
        vis->LateUpdate();
    }

    // Candidate corners (in the fan: those within its angle).
    int CandidateCount() const {
        Vec2 c = viewpoint->transform().position().xy(), up = viewpoint->transform().up();
        std::vector<Ref<Collider2D>> buffer(128);
        int count =
            vis->fanShape
                ? Physics2D::OverlapCollider(*vis->overlapCollider,
                                             ContactFilter2D::ForLayers(vis->detectLayerMask, true), buffer)
                : Physics2D::OverlapCircleNonAlloc(c, vis->detectDistance, buffer, vis->detectLayerMask);
        int n = 0;
        // Moves a corner from the collider's local space to the world, then measures its angle
        // from the facing. A 90 degree fan counts corners up to 45 degrees to either side, plus
        // 0.001 for rounding.
        auto add = [&](const Collider2D& col, Vec2 local) {
            Vec2 p = col.transform().TransformPoint(local + col.offset());
            // Rounding can leave the dot product just outside -1 to 1, where acos gives NaN, hence
            // the clamp.
            float off =
                std::acos(std::clamp(common::Dot((p - c).Normalized(), up), -1.0f, 1.0f)) * common::kRadToDeg;
            if (!vis->fanShape || off <= vis->fanAngle / 2 + 1e-3f) ++n;
        };
        for (int i = 0; i < count; ++i) {
            Collider2D* col = buffer[static_cast<size_t>(i)].get();
            switch (col->shapeKind()) {
                case ColliderShape2D::Box: {
                    Vec2 h = static_cast<BoxCollider2D*>(col)->size() * 0.5f;
                    for (Vec2 p : {Vec2{h.x, h.y}, Vec2{-h.x, h.y}, Vec2{-h.x, -h.y}, Vec2{h.x, -h.y}})
                        add(*col, p);
                    break;
                }
                case ColliderShape2D::Polygon:
                    for (Vec2 p : static_cast<PolygonCollider2D*>(col)->points()) add(*col, p);
                    break;
                case ColliderShape2D::Edge:
                    for (Vec2 p : static_cast<EdgeCollider2D*>(col)->points()) add(*col, p);
                    break;
                case ColliderShape2D::Circle:
                    break;
            }
        }
        return n;
    }
};

// Built once per shape: Google Benchmark calls each case several times.
Scene& SceneFor(bool fan, bool enclosed) {
    static std::unique_ptr<Scene> scenes[4];
    // Fan adds 1 and enclosed 2, so the enclosed circle is slot 2. Benchmarks with the same pair
    // share one scene and its viewpoint.
    auto& s = scenes[(fan ? 1 : 0) + (enclosed ? 2 : 0)];
    if (!s) s = std::make_unique<Scene>(fan, enclosed);
    return *s;
}

void RunFrames(benchmark::State& state, bool fan, bool enclosed = false) {
    Scene& scene = SceneFor(fan, enclosed);
    // Several scenes can be alive at once, so each run makes its own world the current one.
    World::Scope scope(scene.world);
    for (int i = 0; i < 10; ++i) scene.vis->LateUpdate();  // lists reach their steady size
    long before = g_allocations.load();
    for (auto _ : state) {
        scene.vis->LateUpdate();
        benchmark::DoNotOptimize(scene.filter->mesh->vertices.data());
    }
    // Read before the counters are filled in, as inserting into their map allocates too.
    long allocations = g_allocations.load() - before;
    state.counters["allocs/frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["colliders"] = scene.vis->gatheredColliderCount();
    state.counters["records"] = static_cast<double>(scene.vis->detectionList().size());
    state.counters["rays/frame"] = scene.vis->castCount();
    state.counters["corners"] = scene.CandidateCount();
    state.counters["triangles"] = static_cast<double>(scene.filter->mesh->triangles.size() / 3);
}

void BM_VisibilityCircleWorstViewpoint(benchmark::State& state) {
    RunFrames(state, false);
}
BENCHMARK(BM_VisibilityCircleWorstViewpoint)->Unit(benchmark::kMicrosecond);

void BM_VisibilityCircleEnclosedByLongWalls(benchmark::State& state) {
    RunFrames(state, false, true);
}
BENCHMARK(BM_VisibilityCircleEnclosedByLongWalls)->Unit(benchmark::kMicrosecond);

void BM_VisibilityFanWorstViewpoint(benchmark::State& state) {
    RunFrames(state, true);
}
BENCHMARK(BM_VisibilityFanWorstViewpoint)->Unit(benchmark::kMicrosecond);

// The same number of ray and line casts as one circle frame at that viewpoint, with nothing else:
// how much of the frame is the ray caster's.
void BM_VisibilityCircleRaysAlone(benchmark::State& state) {
    Scene& scene = SceneFor(false, false);
    World::Scope scope(scene.world);
    Vec2 c = scene.viewpoint->transform().position().xy();
    const auto& list = scene.vis->detectionList();
    const int rays = scene.vis->castCount();
    std::vector<Vec2> targets;
    // The records may be fewer than the casts, so the targets wrap round: with 300 records, cast
    // 650 aims at record 50. The list must not be empty.
    for (int i = 0; i < rays; ++i) targets.push_back(list[static_cast<size_t>(i) % list.size()].Point);
    LayerMask mask = scene.vis->detectLayerMask;
    long before = g_allocations.load();
    for (auto _ : state) {
        for (size_t i = 0; i < targets.size(); ++i) {
            // One cast in three is a line cast that ends at the target; the others are rays of
            // length 20 towards it, so 9 targets give 3 and 6.
            if (i % 3 == 0)
                benchmark::DoNotOptimize(Physics2D::Linecast(c, targets[i], mask));
            else
                benchmark::DoNotOptimize(Physics2D::Raycast(c, targets[i] - c, 20, mask));
        }
    }
    state.counters["allocs/frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["rays/frame"] = rays;
}
BENCHMARK(BM_VisibilityCircleRaysAlone)->Unit(benchmark::kMicrosecond);

// The circle's collider query, alone.
void BM_VisibilityCircleQueryAlone(benchmark::State& state) {
    Scene& scene = SceneFor(false, false);
    World::Scope scope(scene.world);
    std::vector<Ref<Collider2D>> buffer(128);
    Vec2 c = scene.viewpoint->transform().position().xy();
    for (auto _ : state)
        benchmark::DoNotOptimize(Physics2D::OverlapCircleNonAlloc(c, 20, buffer, scene.vis->detectLayerMask));
}
BENCHMARK(BM_VisibilityCircleQueryAlone)->Unit(benchmark::kMicrosecond);

// The fan's collider query by its polygon, alone.
void BM_VisibilityFanQueryAlone(benchmark::State& state) {
    Scene& scene = SceneFor(true, false);
    World::Scope scope(scene.world);
    std::vector<Ref<Collider2D>> buffer(128);
    ContactFilter2D filter = ContactFilter2D::ForLayers(scene.vis->detectLayerMask, true);
    // Taken after the buffer and filter exist, so only the queries themselves are counted.
    long before = g_allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(Physics2D::OverlapCollider(*scene.vis->overlapCollider, filter, buffer));
    state.counters["allocs/query"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_VisibilityFanQueryAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
