// Query and step costs in a map of 500 static colliders (boxes, turned boxes, concave polygons,
// edge chains, circles on a 100 x 100 area) with 10 characters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "platform/core/world.h"
#include "platform/physics/physics2d.h"

using namespace platform;
using common::Vec2;
using common::Vec3;

namespace {

struct Map {
    World world;
    World::Scope scope;
    std::vector<GameObject*> characters;
    std::vector<std::pair<Vec2, Vec2>> rays;  // origin, direction
    std::vector<Vec2> points;

    static WorldOptions Options() {
        WorldOptions o;
        o.name = "bench";
        o.seed = 7;
        o.prefsPath = std::filesystem::temp_directory_path() / "velkor-physics-bench-prefs.json";
        return o;
    }

    explicit Map(RigidbodyType2D characterType = RigidbodyType2D::Dynamic) : world(Options()), scope(world) {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> pos(0, 100), unit(0, 1), angle(0, 360);
        GameObject& root = world.CreateObject("map");
        for (int i = 0; i < 500; ++i) {
            GameObject& o = world.CreateObject("wall" + std::to_string(i), &root.transform());
            o.layer = Layers::Walls;
            o.transform().SetLocalPosition({pos(rng), pos(rng), 0});
            switch (i % 5) {
                case 0:
                    o.AddComponent<BoxCollider2D>().SetSize({1 + 3 * unit(rng), 1 + 3 * unit(rng)});
                    break;
                case 1:
                    o.transform().SetLocalRotation(angle(rng));
                    o.AddComponent<BoxCollider2D>().SetSize({0.5f + 4 * unit(rng), 0.5f});
                    break;
                case 2:  // an L, concave
                    o.AddComponent<PolygonCollider2D>().SetPoints(
                        {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}});
                    break;
                case 3:
                    o.AddComponent<EdgeCollider2D>().SetPoints({{0, 0}, {2, 0.5f}, {3, 2}, {3, 4}});
                    break;
                case 4:
                    o.AddComponent<CircleCollider2D>().SetRadius(0.3f + unit(rng));
                    break;
            }
        }
        for (int i = 0; i < 10; ++i) {
            GameObject& c = world.CreateObject("character" + std::to_string(i));
            c.layer = Layers::Players;
            c.transform().SetPosition(Vec3{10.0f + 8 * i, 50, 0});
            c.AddComponent<CircleCollider2D>().SetRadius(0.4f);
            auto& rb = c.AddComponent<Rigidbody2D>();
            rb.SetBodyType(characterType);
            rb.SetFreezeRotation(true);
            characters.push_back(&c);
        }
        for (int i = 0; i < 1024; ++i) {
            rays.push_back({{pos(rng), pos(rng)}, common::Rotate({1, 0}, angle(rng))});
            points.push_back({pos(rng), pos(rng)});
        }
        Physics2D::SyncTransforms();
    }
};

void BM_Raycast20(benchmark::State& state) {
    Map map;
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        auto& [o, d] = map.rays[i++ & 1023];
        RaycastHit2D hit = Physics2D::Raycast(o, d, 20, LayerMask::Of(Layers::Walls));
        hits += hit ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Raycast20);

void BM_RaycastAll20(benchmark::State& state) {
    Map map;
    RaycastHit2D buffer[16];
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        auto& [o, d] = map.rays[i++ & 1023];
        hits += static_cast<size_t>(Physics2D::Raycast(o, d, ContactFilter2D::NoFilter(), buffer, 20));
    }
    state.counters["hits per ray"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RaycastAll20);

void BM_OverlapCircle20(benchmark::State& state) {
    Map map;
    std::vector<Ref<Collider2D>> buffer(128);
    size_t i = 0, found = 0;
    for (auto _ : state)
        found += static_cast<size_t>(Physics2D::OverlapCircleNonAlloc(map.points[i++ & 1023], 20, buffer,
                                                                      LayerMask::Of(Layers::Walls)));
    state.counters["colliders"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverlapCircle20);

void BM_OverlapPoint(benchmark::State& state) {
    Map map;
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Physics2D::OverlapPoint(map.points[i++ & 1023]));
}
BENCHMARK(BM_OverlapPoint);

void BM_CircleCast(benchmark::State& state) {
    Map map;
    auto* grenade = map.characters[0]->GetComponent<CircleCollider2D>();
    RaycastHit2D hit[1];
    size_t i = 0;
    for (auto _ : state) {
        Vec2 d = map.rays[i++ & 1023].second;
        benchmark::DoNotOptimize(grenade->Cast(d, ContactFilter2D::NoFilter(), hit, 0.4f));
    }
}
BENCHMARK(BM_CircleCast);

// A fixed step with 10 dynamic characters steered every step, as movement does.
void BM_Step10Characters(benchmark::State& state) {
    Map map;
    auto& scene = map.world.Get<PhysicsScene>();
    int n = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < map.characters.size(); ++k) {
            float a = static_cast<float>(n + 37 * static_cast<int>(k)) * 0.05f;
            map.characters[k]->GetComponent<Rigidbody2D>()->SetVelocity({3 * std::cos(a), 3 * std::sin(a)});
        }
        scene.Simulate(0.02f);
        ++n;
    }
}
BENCHMARK(BM_Step10Characters);

// The lag-compensation rewind: move 10 kinematic characters, sync, cast, move back, sync. A step
// (not timed) follows each, as in play, so Box2D's moved-proxy buffer is drained as it would be.
void BM_RewindAndRay(benchmark::State& state) {
    Map map(RigidbodyType2D::Kinematic);
    auto& scene = map.world.Get<PhysicsScene>();
    std::vector<Vec3> saved;
    for (auto _ : state) {
        state.PauseTiming();
        scene.Simulate(0.02f);
        state.ResumeTiming();
        saved.clear();
        for (GameObject* c : map.characters) {
            saved.push_back(c->transform().position());
            c->transform().SetPosition(saved.back() + Vec3{0.3f, 0, 0});
        }
        Physics2D::SyncTransforms();
        benchmark::DoNotOptimize(Physics2D::Raycast({0, 50}, {1, 0}, 200, LayerMask::Of(Layers::Players)));
        for (size_t k = 0; k < saved.size(); ++k) map.characters[k]->transform().SetPosition(saved[k]);
        Physics2D::SyncTransforms();
    }
}
BENCHMARK(BM_RewindAndRay);

// What a sync costs when something unrelated moved: no body's chain runs through it.
void BM_SyncAfterUnrelatedMove(benchmark::State& state) {
    Map map;
    GameObject& marker = map.world.CreateObject("marker");
    float x = 0;
    for (auto _ : state) {
        marker.transform().SetPosition(Vec3{x += 1, 0, 0});
        Physics2D::SyncTransforms();
    }
}
BENCHMARK(BM_SyncAfterUnrelatedMove);

// The common case in play: one character moved through its transform among 510 bodies.
void BM_SyncAfterOneBodyMoved(benchmark::State& state) {
    Map map(RigidbodyType2D::Kinematic);
    Transform& t = map.characters[3]->transform();
    Vec3 start = t.position();
    float x = 0;
    for (auto _ : state) {
        x = x > 1 ? 0 : x + 0.01f;
        t.SetPosition(start + Vec3{x, 0, 0});
        Physics2D::SyncTransforms();
    }
}
BENCHMARK(BM_SyncAfterOneBodyMoved);

// A fixed step of a map whose characters stand still (the layer and pose checks, triggers, Box2D).
void BM_StepStandingCharacters(benchmark::State& state) {
    Map map(RigidbodyType2D::Kinematic);
    auto& scene = map.world.Get<PhysicsScene>();
    for (auto _ : state) scene.Simulate(0.02f);
}
BENCHMARK(BM_StepStandingCharacters);

// A fixed step of 10 characters moved through their transforms (as receivers move them) over a map
// whose floor is 100 trigger regions that meet nothing, with `cells` fire cells that do: a handful
// are checked directly by each character, many through the broad phase.
void BM_StepMovingAmongTriggers(benchmark::State& state) {
    Map map(RigidbodyType2D::Kinematic);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(0, 100);
    for (int i = 0; i < 100; ++i) {
        GameObject& floor = map.world.CreateObject("floor" + std::to_string(i));
        floor.layer = Layers::Floor;
        floor.transform().SetPosition(Vec3{5.0f + 10 * (i % 10), 5.0f + 10 * (i / 10), 0});
        auto& box = floor.AddComponent<BoxCollider2D>();
        box.SetSize({10, 10});
        box.SetTrigger(true);
    }
    for (int i = 0; i < state.range(0); ++i) {
        GameObject& cell = map.world.CreateObject("fire" + std::to_string(i));
        cell.layer = Layers::Fire;
        cell.transform().SetPosition(Vec3{pos(rng), pos(rng), 0});
        cell.AddComponent<BoxCollider2D>().SetTrigger(true);
    }
    auto& scene = map.world.Get<PhysicsScene>();
    int n = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < map.characters.size(); ++k) {
            Transform& t = map.characters[k]->transform();
            const float a = static_cast<float>(n + 37 * static_cast<int>(k)) * 0.05f;
            t.SetPosition(t.position() + Vec3{0.06f * std::cos(a), 0.06f * std::sin(a), 0});
        }
        scene.Simulate(0.02f);
        ++n;
    }
}
BENCHMARK(BM_StepMovingAmongTriggers)->Arg(3)->Arg(40);

// A client's fixed step: its own character moved by velocity, the other 9 kinematic and moved through
// their transforms (as received poses move them), half of them standing still at any time.
void BM_StepOwnCharacterAmongReceivedOnes(benchmark::State& state) {
    Map map(RigidbodyType2D::Kinematic);
    Rigidbody2D* own = map.characters[0]->GetComponent<Rigidbody2D>();
    own->SetBodyType(RigidbodyType2D::Dynamic);
    auto& scene = map.world.Get<PhysicsScene>();
    int n = 0;
    for (auto _ : state) {
        const float a = static_cast<float>(n) * 0.05f;
        own->SetVelocity({3 * std::cos(a), 3 * std::sin(a)});
        for (size_t k = 1; k < map.characters.size(); ++k) {
            if ((n / 50 + static_cast<int>(k)) % 2) continue;
            Transform& t = map.characters[k]->transform();
            const float b = static_cast<float>(n + 37 * static_cast<int>(k)) * 0.05f;
            t.SetPosition(t.position() + Vec3{0.06f * std::cos(b), 0.06f * std::sin(b), 0});
        }
        scene.Simulate(0.02f);
        ++n;
    }
}
BENCHMARK(BM_StepOwnCharacterAmongReceivedOnes);

}  // namespace
