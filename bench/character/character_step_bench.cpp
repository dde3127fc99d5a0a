// The server's cost per fixed step with characters from the character template, each the player
// object of its own connected client, and the lag-compensation facility of a game scene: idle (the
// usual state between fights), or all running. Only the server's frame is timed; the clients are
// stepped outside the measurement.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "character/movement_control.h"
#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/sim_transport.h"

using namespace platform;

namespace {

constexpr int kClients = 10;

struct Match {
    SimNetwork network{11};
    std::unique_ptr<World> server;
    std::vector<std::unique_ptr<World>> clients;
    std::vector<uint64_t> characterIds;

    static std::unique_ptr<World> MakeWorld(SimNetwork& network, const std::string& name, bool isServer) {
        WorldOptions o;
        o.name = name;
        o.seed = 7;
        o.prefsPath = std::filesystem::temp_directory_path() / ("velkor-step-bench-" + name + ".json");
        auto w = std::make_unique<World>(o);
        auto transport = std::make_unique<SimTransport>(network);
        transport->connectionData.address = isServer ? "0.0.0.0" : "127.0.0.1";
        transport->connectionData.port = 7777;
        w->Get<NetworkManager>().SetTransport(std::move(transport));
        return w;
    }

    void StepAll() {
        network.Advance(server->fixedDeltaTime);
        server->Frame(server->fixedDeltaTime);
        for (auto& c : clients) c->Frame(c->fixedDeltaTime);
    }

    Match(int characters, bool running) {
        Log::SetConsoleEnabled(false);
        if (!std::getenv("VELKOR_ASSETS"))
            Assets::SetRoot(std::filesystem::path(VELKOR_SOURCE_DIR) / "assets");
        server = MakeWorld(network, "server", true);
        server->Get<NetworkManager>().StartServer();
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(MakeWorld(network, "client" + std::to_string(i), false));
            clients.back()->Get<NetworkManager>().StartClient();
        }
        for (int i = 0; i < 100; ++i) StepAll();
        NetworkManager& net = server->Get<NetworkManager>();
        if (net.ConnectedClientsList().size() != kClients)
            throw std::runtime_error("clients did not connect");
        {
            World::Scope s(*server);
            // The game scene's lag-compensation facility, which records every character each step.
            server->Instantiate("templates/test/lag_compensation.json")
                .GetComponent<NetworkObject>()
                ->Spawn();
            for (int i = 0; i < characters; ++i) {
                GameObject& g = server->Instantiate("templates/character/character.json",
                                                    common::Vec3(static_cast<float>(i) * 2, 0, 0));
                auto* o = g.GetComponent<NetworkObject>();
                o->SpawnAsPlayerObject(
                    net.ConnectedClientsList()[static_cast<size_t>(i % kClients)].clientId);
                characterIds.push_back(o->NetworkObjectId());
            }
        }
        for (int i = 0; i < 100; ++i) StepAll();
        if (running) {
            for (size_t i = 0; i < characterIds.size(); ++i) {
                World& owner = *clients[i % kClients];
                World::Scope s(owner);
                NetworkObject* o = owner.Get<NetworkManager>().GetSpawnedObject(characterIds[i]);
                if (!o) throw std::runtime_error("a character did not reach its owner");
                // Round and round: forward while turning, so no one runs into a wall of others.
                auto* m = o->GetComponent<character::MovementControl>();
                m->Move({0, 1});
                o->gameObject().AddComponent<Turner>().movement = m;
            }
        }
        for (int i = 0; i < 100; ++i) StepAll();
    }

    // Turns its character a little every frame, as a player's aim would.
    class Turner : public Component {
    public:
        Ref<character::MovementControl> movement;
        void Update() override {
            if (auto* m = movement.get()) m->Rotate(90 * world().deltaTime());
        }
    };
};

void ServerStep(benchmark::State& state, bool running) {
    Match m(static_cast<int>(state.range(0)), running);
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        m.network.Advance(m.server->fixedDeltaTime);
        const auto start = Clock::now();
        m.server->Frame(m.server->fixedDeltaTime);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        for (auto& c : m.clients) c->Frame(c->fixedDeltaTime);
    }
    state.counters["characters"] = static_cast<double>(m.characterIds.size());
}

void BM_ServerFixedStepIdleCharacters(benchmark::State& state) {
    ServerStep(state, false);
}
void BM_ServerFixedStepRunningCharacters(benchmark::State& state) {
    ServerStep(state, true);
}

}  // namespace

// Argument: characters (0 shows the cost of the ten connections alone).
BENCHMARK(BM_ServerFixedStepIdleCharacters)->Arg(0)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerFixedStepRunningCharacters)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
