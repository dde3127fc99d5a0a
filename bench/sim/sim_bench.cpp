// The match simulator's speed: a 10-player retake match over an 80 ms, 1 % loss network, played for
// 60 simulated seconds per iteration on this one thread. "speed" is simulated seconds per wall
// second; the argument is the bots' frame rate (the server always runs 60 frames per second).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/assets.h"
#include "sim/simulator.h"

namespace {

void BM_SimulatedRetakeMatch(benchmark::State& state) {
    if (!std::getenv("VELKOR_ASSETS"))
        platform::Assets::SetRoot(std::filesystem::path(VELKOR_SOURCE_DIR) / "assets");
    std::string error;
    auto options =
        sim::ParseSimOptions({"-players", "10", "-seed", "7", "-duration", "60", "-latency", "80", "-jitter",
                              "10", "-loss", "0.01", "-botfps", std::to_string(state.range(0))},
                             error);
    if (!options) {
        state.SkipWithError(error.c_str());
        return;
    }
    double simulated = 0, wall = 0, server = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        sim::Simulator simulator(*options, nullptr);
        const sim::SimSummary s = simulator.Run();
        simulated += s.simulatedSeconds;
        wall += s.wallSeconds;
        server += s.serverWallSeconds;
        steps += s.serverFixedSteps;
    }
    state.counters["speed"] = wall > 0 ? simulated / wall : 0;
    state.counters["server_us_per_step"] = steps > 0 ? 1e6 * server / static_cast<double>(steps) : 0;
}
BENCHMARK(BM_SimulatedRetakeMatch)->Arg(60)->Arg(30)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
