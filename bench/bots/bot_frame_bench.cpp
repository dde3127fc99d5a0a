// What bots cost: a dedicated server world and N bot worlds playing the retake mode over the
// simulated network, stepped as fast as possible. Reported per bot frame: the brain alone (its
// decisions and inputs), and the whole bot world (the client game code the brain drives: its view,
// movement, network); and how many simulated seconds pass per wall-clock second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bots/bot.h"
#include "bots/mind.h"
#include "bots/nav_grid.h"
#include "platform/core/application.h"
#include "platform/core/assets.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/sim_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Match {
    platform::SimNetwork network{7};
    std::unique_ptr<platform::World> server;
    std::vector<std::unique_ptr<platform::World>> bots;
    std::filesystem::path dir;

    Match(const std::string& scene, int players) {
        if (!std::getenv("VELKOR_ASSETS"))
            platform::Assets::SetRoot(std::filesystem::path(VELKOR_SOURCE_DIR) / "assets");
        dir = std::filesystem::temp_directory_path() / ("velkor-bots-bench-" + std::to_string(::getpid()));
        server = std::make_unique<platform::World>(
            platform::WorldOptions{.name = "server", .seed = 1, .prefsPath = dir / "server.json"});
        {
            platform::World::Scope s(*server);
            auto t = std::make_unique<platform::SimTransport>(network);
            t->connectionData.port = 5555;
            t->connectionData.address = "0.0.0.0";
            server->Get<platform::NetworkManager>().SetTransport(std::move(t));
            server->app().platform = platform::Platform::LinuxServer;
            server->LoadScene(scene);
        }
        for (int i = 0; i < players; ++i) {
            bots::BotWorldOptions o;
            o.name = "bot" + std::to_string(i + 1);
            o.nickname = "Bot " + std::to_string(i + 1);
            o.scene = scene;
            o.seed = 100 + static_cast<uint64_t>(i);
            o.prefsPath = dir / (o.name + ".json");
            o.transport = std::make_unique<platform::SimTransport>(network);
            bots.push_back(bots::CreateBotWorld(std::move(o)));
        }
    }
    ~Match() {
        bots.clear();
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void Step(double dt) {
        network.Advance(dt);
        server->Frame(dt);
        for (auto& b : bots) b->Frame(dt);
    }
};

// Brain time is taken by running each brain by hand, just before its world's frame, with the brain
// switched off inside the frame; the world's frame is timed on its own.
void BM_RetakeMatch(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    const double dt = 1.0 / static_cast<double>(state.range(1));
    Match m("scenes/retake.json", players);
    // Warm-up and the countdown: rounds are being played from here on.
    for (int i = 0; i < static_cast<int>(20 / dt); ++i) m.Step(dt);
    std::vector<bots::BotBrain*> brains;
    for (auto& b : m.bots) {
        bots::BotBrain* brain = bots::FindBrain(*b);
        brain->SetEnabled(false);
        brains.push_back(brain);
    }
    double brainNs = 0, botNs = 0, serverNs = 0, simulated = 0, wall = 0;
    int64_t botFrames = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int f = 0; f < static_cast<int>(1 / dt); ++f) {
            m.network.Advance(dt);
            auto t0 = Clock::now();
            m.server->Frame(dt);
            auto t1 = Clock::now();
            serverNs += static_cast<double>((t1 - t0).count());
            for (size_t i = 0; i < m.bots.size(); ++i) {
                auto a = Clock::now();
                {
                    platform::World::Scope s(*m.bots[i]);
                    brains[i]->Update();
                }
                auto b = Clock::now();
                m.bots[i]->Frame(dt);
                auto c = Clock::now();
                brainNs += static_cast<double>((b - a).count());
                botNs += static_cast<double>((c - a).count());
                ++botFrames;
            }
            simulated += dt;
        }
        wall += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["brain_us_per_bot_frame"] = brainNs / 1000 / static_cast<double>(botFrames);
    state.counters["bot_world_us_per_frame"] = botNs / 1000 / static_cast<double>(botFrames);
    state.counters["server_us_per_frame"] = serverNs / 1000 / (simulated / dt);
    state.counters["sim_speed_x"] = simulated / wall;
}
BENCHMARK(BM_RetakeMatch)->Args({10, 30})->Args({10, 60})->Unit(benchmark::kMillisecond)->Iterations(60);

// Building the navigation grid of the map, once per bot world.
void BM_NavGridBuild(benchmark::State& state) {
    if (!std::getenv("VELKOR_ASSETS"))
        platform::Assets::SetRoot(std::filesystem::path(VELKOR_SOURCE_DIR) / "assets");
    platform::World world(platform::WorldOptions{.name = "grid"});
    platform::World::Scope s(world);
    world.LoadScene("scenes/retake.json");
    const platform::LayerMask mask = platform::LayerMask::Of(platform::Layers::Walls) |
                                     platform::LayerMask::Of(platform::Layers::Obstacles);
    for (auto _ : state) benchmark::DoNotOptimize(bots::NavGrid::Build(world, mask, 0.5f, 0.35f));
}
BENCHMARK(BM_NavGridBuild)->Unit(benchmark::kMillisecond);

// One path search across the map (A site to B site), the brain's heaviest single step.
void BM_PathAcrossTheMap(benchmark::State& state) {
    if (!std::getenv("VELKOR_ASSETS"))
        platform::Assets::SetRoot(std::filesystem::path(VELKOR_SOURCE_DIR) / "assets");
    platform::World world(platform::WorldOptions{.name = "grid"});
    platform::World::Scope s(world);
    world.LoadScene("scenes/retake.json");
    const bots::NavGrid grid = bots::NavGrid::Build(world,
                                                    platform::LayerMask::Of(platform::Layers::Walls) |
                                                        platform::LayerMask::Of(platform::Layers::Obstacles),
                                                    0.5f, 0.35f);
    for (auto _ : state) benchmark::DoNotOptimize(grid.FindPath({8, 50}, {72, 8}));
    state.counters["cells_expanded"] = grid.lastExpanded();
}
BENCHMARK(BM_PathAcrossTheMap)->Unit(benchmark::kMicrosecond);

}  // namespace
