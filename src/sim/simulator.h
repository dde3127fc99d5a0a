#pragma once
// The match simulator: one dedicated-server world and N bot worlds in one process, joined by a
// simulated network seeded from the run's seed, stepped in simulated time as fast as the CPU allows
// (or paced to real time), writing what happens to a JSON-lines event log. The same options give
// the same log, byte for byte.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/net/sim_transport.h"
#include "sim/event_log.h"
#include "sim/match_observer.h"

namespace platform {
class World;
}

namespace sim {

struct SimOptions {
    std::string mode = "retake";  // retake | respawn
    std::string map = "foundry";
    int players = 10;
    uint64_t seed = 7;
    double duration = 600;  // simulated seconds
    // Players the retake mode waits for before rounds start (0: all of them).
    int minPlayers = 0;
    float skill = 0.5f;
    // Frames per simulated second of the server and of the bots (a coarser bot frame is cheaper;
    // fixed steps stay 0.02 s either way).
    int serverFps = 60;
    int botFps = 60;
    platform::SimConditions conditions;
    std::string eventsPath;  // empty: no log file
    bool realtime = false;
    // Check the map instead of playing (velkor-sim -check).
    bool check = false;
    bool help = false;

    std::string scene() const { return mode == "respawn" ? "scenes/respawn.json" : "scenes/retake.json"; }
};

// Reads the command line (without the program name). On a bad option returns nothing and sets
// `error` to a line naming the option and its value.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error);
extern const char* const kSimHelp;

struct SimSummary {
    double simulatedSeconds = 0;
    double wallSeconds = 0;
    int rounds = 0;
    int kills = 0;
    uint64_t events = 0;
    // Average bytes per second per bot, down (server to bot) and up, transport headers included.
    double bytesDownPerClient = 0, bytesUpPerClient = 0;
    // Wall seconds spent in the server's frames and in the bots' frames, and the server's fixed steps.
    double serverWallSeconds = 0, botWallSeconds = 0;
    int64_t serverFixedSteps = 0;
    double speed() const { return wallSeconds > 0 ? simulatedSeconds / wallSeconds : 0; }
};

class Simulator {
public:
    // `events` receives the log lines (may be null). Throws platform::LoadError when a scene does
    // not load.
    Simulator(SimOptions options, std::ostream* events);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Steps the match until `duration` simulated seconds have passed (or a stop is requested), then
    // disconnects the bots, lets the server see them go and writes the end.
    SimSummary Run();

    // One tick of the simulated clock: the server's frame, then the bots' frames when due.
    void Step();
    double now() const { return network_.now(); }

    platform::World& server() { return *server_; }
    size_t botCount() const { return bots_.size(); }
    platform::World& bot(size_t i) { return *bots_.at(i); }
    EventLog& log() { return log_; }
    const SimOptions& options() const { return options_; }

private:
    void Finish();

    SimOptions options_;
    EventLog log_;
    std::filesystem::path tempDir_;
    platform::SimNetwork network_;
    std::unique_ptr<platform::World> server_;
    std::vector<std::unique_ptr<platform::World>> bots_;
    std::vector<platform::SimTransport*> botTransports_;
    int botEvery_ = 1;
    int64_t tick_ = 0;
    double serverWall_ = 0, botWall_ = 0;
    bool finished_ = false;
};

}  // namespace sim
