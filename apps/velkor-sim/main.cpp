// velkor-sim: a whole match in one process (one server world, N bot worlds, a simulated network),
// stepped as fast as the CPU allows, writing a JSON-lines event log.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "maps/tiled_map_loader.h"
#include "platform/core/runner.h"
#include "sim/map_check.h"
#include "sim/simulator.h"

namespace {

// -check: the map's findings, one per line, and exit status 1 when any is a problem.
int CheckMap(const sim::SimOptions& options) {
    std::printf("velkor-sim: checking map %s (%s) with %s\n", options.map.c_str(),
                maps::MapPath(options.map).c_str(), options.scene().c_str());
    // Facts and warnings are only printed; the exit status rests on report.ok() alone.
    const sim::MapCheckReport report = sim::CheckMap(options.map, options.scene());
    for (const std::string& fact : report.facts) std::printf("  %s\n", fact.c_str());
    for (const sim::MapFinding& w : report.warnings)
        std::printf("  warning: %s %s\n", w.object.c_str(), w.message.c_str());
    for (const sim::MapFinding& p : report.problems)
        std::printf("  problem: %s %s\n", p.object.c_str(), p.message.c_str());
    if (report.ok())
        std::printf("velkor-sim: map %s is fine\n", options.map.c_str());
    else
        std::printf("velkor-sim: map %s has %zu problems\n", options.map.c_str(), report.problems.size());
    return report.ok() ? 0 : 1;
}

}  // namespace

// Exit status 2 means the options could not be read, 1 that the run, the event log or the map
// check failed, and 0 success, help included.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = sim::ParseSimOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "velkor-sim: %s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        // fputs prints the text as it stands, so a percent sign in it is not taken for a format.
        std::fputs(sim::kSimHelp, stdout);
        return 0;
    }
    // Help and the map check return before the event log is opened, so neither empties a log left
    // by an earlier run.
    if (options->check) return CheckMap(*options);
    std::ofstream file;
    if (!options->eventsPath.empty()) {
        // Binary mode keeps line ends the same on each platform, and trunc drops the events of an
        // earlier run.
        file.open(options->eventsPath, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::fprintf(stderr, "velkor-sim: cannot write the event log \"%s\"\n",
                         options->eventsPath.c_str());
            return 1;
        }
    }
    platform::InstallStopSignals();
    // Declared outside the try block because the report below still needs it once the simulator is
    // gone.
    sim::SimSummary s;
    try {
        // A null stream stands for no event log. The simulator lives only inside this block, so it
        // is destroyed before the file it was given is closed.
        sim::Simulator simulator(*options, file.is_open() ? &file : nullptr);
        s = simulator.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velkor-sim: %s\n", e.what());
        return 1;
    }
    file.close();
    // The 64-bit counts are cast to match %llu, whatever type the platform uses for them. Time per
    // step is in microseconds: 2.5 s of server time over 50000 steps is 50.0 us, and a run without
    // a fixed step prints 0.0 instead of dividing by zero.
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
