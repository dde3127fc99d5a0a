// velkor-sim: a whole match in one process (one server world, N bot worlds, a simulated network),
// stepped as fast as the CPU allows, writing a JSON-lines event log.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/runner.h"
#include "sim/simulator.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = sim::ParseSimOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "velkor-sim: %s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(sim::kSimHelp, stdout);
        return 0;
    }
    std::ofstream file;
    if (!options->eventsPath.empty()) {
        file.open(options->eventsPath, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::fprintf(stderr, "velkor-sim: cannot write the event log \"%s\"\n",
                         options->eventsPath.c_str());
            return 1;
        }
    }
    platform::InstallStopSignals();
    sim::SimSummary s;
    try {
        sim::Simulator simulator(*options, file.is_open() ? &file : nullptr);
        s = simulator.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velkor-sim: %s\n", e.what());
        return 1;
    }
    file.close();
    std::printf(
        "velkor-sim: %s on %s, %d players, seed %llu\n"
        "  simulated %.1f s in %.2f s wall: %.1fx real time\n"
        "  rounds %d, kills %d, events %llu\n"
        "  per client: %.0f B/s down, %.0f B/s up\n"
        "  wall time: server %.2f s (%.1f us per fixed step), bots %.2f s\n",
        options->mode.c_str(), options->map.c_str(), options->players,
        static_cast<unsigned long long>(options->seed), s.simulatedSeconds, s.wallSeconds, s.speed(),
        s.rounds, s.kills, static_cast<unsigned long long>(s.events), s.bytesDownPerClient,
        s.bytesUpPerClient, s.serverWallSeconds,
        s.serverFixedSteps > 0 ? 1e6 * s.serverWallSeconds / static_cast<double>(s.serverFixedSteps) : 0.0,
        s.botWallSeconds);
    return 0;
}
