// The cost of one rewind (move every tracked character back, sync physics, run the hit test, put them
// back, sync again) on a server with 10 tracked characters and full histories.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <memory>
#include <random>

#include "character/lag_compensation.h"
#include "platform/core/assets.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/sim_transport.h"
#include "platform/physics/physics2d.h"

using namespace platform;
using character::LagCompensation;
using common::Vec2;
using common::Vec3;

namespace {

struct Server {
    SimNetwork network;
    World world;
    World::Scope scope;
    LagCompensation* facility = nullptr;
    std::vector<GameObject*> characters;

    static WorldOptions Options() {
        WorldOptions o;
        o.name = "bench";
        o.seed = 7;
        o.prefsPath = std::filesystem::temp_directory_path() / "velkor-character-bench-prefs.json";
        return o;
    }

    Server(int characterCount, int wallCount) : world(Options()), scope(world) {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> pos(0, 100), size(0.5f, 4);
        for (int i = 0; i < wallCount; ++i) {
            GameObject& w = world.CreateObject("wall");
            w.layer = Layers::Walls;
            w.transform().SetPosition(Vec3(pos(rng), pos(rng), 0));
            w.AddComponent<BoxCollider2D>().SetSize({size(rng), size(rng)});
        }
        auto transport = std::make_unique<SimTransport>(network);
        transport->connectionData.address = "0.0.0.0";
        transport->connectionData.port = 7777;
        NetworkManager& net = world.Get<NetworkManager>();
        net.SetTransport(std::move(transport));
        net.StartServer();

        // Spawned objects come from templates (clients must be able to make them).
        Assets::SetRoot(std::filesystem::path(VELKOR_SOURCE_DIR) / "assets");
        GameObject& f = world.Instantiate("templates/test/lag_compensation.json");
        facility = f.GetComponent<LagCompensation>();
        f.GetComponent<NetworkObject>()->Spawn();

        for (int i = 0; i < characterCount; ++i) {
            // A kinematic body with a circle on the players layer and a LagCompensationObject.
            GameObject& c =
                world.Instantiate("templates/test/lag_character.json", Vec3(pos(rng), pos(rng), 0));
            c.GetComponent<NetworkObject>()->Spawn();
            characters.push_back(&c);
        }
        // Fill every history with moving characters.
        for (int step = 0; step < 40; ++step) {
            for (GameObject* c : characters) c->transform().Translate({0.06f, 0.03f});
            world.Frame(world.fixedDeltaTime);
        }
    }
};

void RunInBacktrack(benchmark::State& state, bool withRay) {
    Server s(10, static_cast<int>(state.range(0)));
    NetworkManager& net = s.world.Get<NetworkManager>();
    const Vec2 origin = s.characters[0]->transform().position().xy();
    const Vec2 direction = (s.characters[1]->transform().position().xy() - origin).Normalized();
    std::array<RaycastHit2D, 15> hits{};
    ContactFilter2D filter;
    filter.SetLayerMask(LayerMask::Of(Layers::Players));
    int found = 0;
    for (auto _ : state) {
        // A frame (not timed) between shots, as in play: the characters move on, the histories
        // record, and the physics step drains what the last rewind left to Box2D.
        state.PauseTiming();
        for (GameObject* c : s.characters) c->transform().Translate({0.06f, 0.03f});
        s.world.Frame(s.world.fixedDeltaTime);
        const float clientTime = static_cast<float>(net.ServerTime() - 0.11);
        state.ResumeTiming();
        s.facility->RunInBacktrack(
            [&] {
                if (withRay) found += Physics2D::Raycast(origin, direction, filter, hits, 200);
            },
            clientTime);
    }
    benchmark::DoNotOptimize(found);
    state.counters["tracked"] = static_cast<double>(s.facility->trackedCount());
}

void BM_RunInBacktrack(benchmark::State& state) {
    RunInBacktrack(state, false);
}
void BM_RunInBacktrackWithDamageRay(benchmark::State& state) {
    RunInBacktrack(state, true);
}

}  // namespace

// Argument: static wall colliders in the scene (0, or a map's worth).
BENCHMARK(BM_RunInBacktrack)->Arg(0)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunInBacktrackWithDamageRay)->Arg(0)->Arg(500)->Unit(benchmark::kMicrosecond);
