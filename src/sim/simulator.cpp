/*
 * Reads the command line into options, then plays a whole match in one process: a server world and
 * the bot worlds are built around one simulated network, whose clock times the run. Construction
 * sets up the server before the bots; after that, a step moves the network on, runs the server's
 * frame and, on the ticks where they are due, the bots' frames. Run repeats that step until the
 * time is up, gathers the traffic figures, makes the bots leave and reads the totals last. The
 * worlds own transports that refer to the network, so they must be destroyed before it.
 */
#include "sim/simulator.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

#include "bots/bot.h"
#include "maps/tiled_map_loader.h"
#include "platform/core/runner.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "session/network_starter.h"

namespace sim {

// The defaults quoted here are copies of the initial values in SimOptions, and the option names
// repeat the two tables in ParseSimOptions, so a change in one place has to be made by hand in the
// others.
const char* const kSimHelp = R"(usage: velkor-sim [options]   (option names are read in lower case)
  -mode MODE      game mode: retake or respawn (default retake)
  -map NAME       map to play: maps/NAME.tmj of the game data, such as foundry or depot
                  (default foundry)
  -check          check the map instead of playing: load it, build the bots' walking grid and
                  report spawn points in walls, spawns or sites that cannot be walked to, and
                  retake spawns too close to their site; exit status 1 when there is a problem
  -players N      bots in the match, 1..64 (default 10)
  -seed N         seed of the network and of every world's random numbers (default 7)
  -duration S     simulated seconds to play, more than 0 (default 600)
  -min N          players the retake mode waits for before rounds start (default: all of them)
  -skill X        bot skill, 0..1 (default 0.5)
  -botfps N       frames per simulated second of each bot, 1..240 (default 60; the server runs 60)
  -latency MS     one-way delay of every link in milliseconds (default 0)
  -jitter MS      each packet's delay varies by up to this much (default 0)
  -loss P         chance that a packet is lost, 0..1 (default 0)
  -events FILE    write the event log there, one JSON object per line (default: none)
  -realtime       pace the match to the wall clock instead of running as fast as possible
  -help           this text
)";

namespace {

std::string Lower(std::string s) {
    // The cast matters for bytes above 127: where char is signed they would reach tolower as
    // negative numbers, which it does not accept.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Succeeds when the whole text is one number that fits T: "10x" stops at the x and is refused, and
// so are "", " 10" and "+10". An unsigned T refuses "-1" as well. After a refusal out may already
// have changed ("10x" leaves 10), so callers must drop it.
template <typename T>
bool ReadNumber(const std::string& text, T& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string Invalid(const std::string& key, const std::string& value, const char* expected) {
    return "invalid value for " + key + ": \"" + value + "\" (expected " + expected + ")";
}

}  // namespace

// Stops at the first bad word, so error describes one problem and the options read so far are
// discarded. Repeating an option such as -seed keeps the later value.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error) {
    SimOptions o;
    static const char* const kFlags[] = {"-realtime", "-check", "-help", "-h", "--help"};
    // These take the next word as their value. A name listed here also needs a branch below:
    // without one its value would be consumed and dropped with no error.
    static const char* const kValued[] = {"-mode",  "-map",    "-players", "-seed",   "-duration", "-min",
                                          "-skill", "-botfps", "-latency", "-jitter", "-loss",     "-events"};
    std::vector<std::string> netArgs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string key = Lower(args[i]);
        if (std::find(std::begin(kFlags), std::end(kFlags), key) != std::end(kFlags)) {
            if (key == "-realtime")
                o.realtime = true;
            else if (key == "-check")
                o.check = true;
            else
                o.help = true;
            continue;
        }
        if (std::find(std::begin(kValued), std::end(kValued), key) == std::end(kValued)) {
            error = "unknown option: \"" + args[i] + "\" (see -help)";
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            error = "option " + key + " needs a value";
            return std::nullopt;
        }
        // Moving i past the value keeps the loop from reading it as an option. The word is taken
        // as it stands, even with a leading dash: "-events -check" sets the path to "-check" and
        // does not turn checking on.
        const std::string value = args[++i];
        if (key == "-mode") {
            o.mode = Lower(value);
            if (o.mode != "retake" && o.mode != "respawn") {
                error = Invalid(key, value, "retake or respawn");
                return std::nullopt;
            }
        } else if (key == "-map") {
            o.map = Lower(value);
            if (std::string why = maps::CheckMapName(o.map); !why.empty()) {
                error = "invalid value for " + key + ": \"" + value + "\" (" + why + ")";
                return std::nullopt;
            }
        } else if (key == "-players") {
            if (!ReadNumber(value, o.players) || o.players < 1 || o.players > 64) {
                error = Invalid(key, value, "1..64");
                return std::nullopt;
            }
        } else if (key == "-seed") {
            if (!ReadNumber(value, o.seed)) {
                error = Invalid(key, value, "an integer 0..18446744073709551615");
                return std::nullopt;
            }
        } else if (key == "-duration") {
            // from_chars also parses "nan" and "inf". NaN would slip past both bounds, since
            // comparisons with it are false, so isfinite has to refuse it.
            if (!ReadNumber(value, o.duration) || !std::isfinite(o.duration) || o.duration <= 0 ||
                o.duration > 1e7) {
                error = Invalid(key, value, "seconds, more than 0");
                return std::nullopt;
            }
        } else if (key == "-min") {
            // Zero is refused here although it is the field's initial value: there it means that
            // no -min was given, and the constructor then uses the number of bots.
            if (!ReadNumber(value, o.minPlayers) || o.minPlayers < 1 || o.minPlayers > 64) {
                error = Invalid(key, value, "1..64");
                return std::nullopt;
            }
        } else if (key == "-skill") {
            if (!ReadNumber(value, o.skill) || !std::isfinite(o.skill) || o.skill < 0 || o.skill > 1) {
                error = Invalid(key, value, "a number 0..1");
                return std::nullopt;
            }
        } else if (key == "-botfps") {
            if (!ReadNumber(value, o.botFps) || o.botFps < 1 || o.botFps > 240) {
                error = Invalid(key, value, "1..240");
                return std::nullopt;
            }
        } else if (key == "-latency" || key == "-jitter" || key == "-loss") {
            double v = 0;
            const bool chance = key == "-loss";
            // The three network figures are range-checked here but handed on as text: netArgs
            // collects name and value in pairs for SimConditions::Parse after the loop. Only the
            // chance has an upper bound.
            if (!ReadNumber(value, v) || !std::isfinite(v) || v < 0 || (chance && v > 1)) {
                error = Invalid(key, value, chance ? "a fraction 0..1" : "milliseconds, 0 or more");
                return std::nullopt;
            }
            netArgs.push_back(key);
            netArgs.push_back(value);
        } else if (key == "-events") {
            if (value.empty()) {
                error = Invalid(key, value, "a file path");
                return std::nullopt;
            }
            o.eventsPath = value;  // a path keeps its case
        }
    }
    std::string netError;
    auto conditions = platform::SimConditions::Parse(netArgs, netError);
    if (!conditions) {
        error = netError;
        return std::nullopt;
    }
    o.conditions = *conditions;
    return o;
}

namespace {
// Numbers the simulators of this process, so that two alive at once get different directories; the
// process id in the name keeps separate processes apart.
std::atomic<int> g_simulators{0};
}

// The seed comes from the member options_, because the parameter has been moved from by then. This
// relies on options_ being declared before network_, as members are initialised in declaration
// order.
Simulator::Simulator(SimOptions options, std::ostream* events)
    : options_(std::move(options)), log_(events), network_(options_.seed) {
    network_.SetConditions(options_.conditions);
    tempDir_ = std::filesystem::temp_directory_path() /
               ("velkor-sim-" + std::to_string(::getpid()) + "-" + std::to_string(g_simulators++));
    // An earlier process with the same id may have left this directory behind. Its preference
    // files must not reach the new worlds, or equal options could give different matches.
    std::filesystem::remove_all(tempDir_);
    std::filesystem::create_directories(tempDir_);

    const int players = options_.players;
    const int minPlayers = options_.minPlayers > 0 ? options_.minPlayers : players;
    platform::WorldOptions serverOptions;
    serverOptions.name = "server";
    serverOptions.seed = options_.seed;
    serverOptions.platform = platform::Platform::LinuxServer;
    // The maximum does not go below 10: 4 bots give "-min 4 -max 10", and 24 bots give "-min 24
    // -max 24".
    serverOptions.args = {"-min", std::to_string(minPlayers), "-max", std::to_string(std::max(players, 10))};
    serverOptions.prefsPath = tempDir_ / "server.json";
    server_ = std::make_unique<platform::World>(serverOptions);
    maps::ChooseMap(*server_, options_.map);
    {
        platform::World::Scope scope(*server_);
        server_->Get<platform::NetworkManager>().SetTransport(
            std::make_unique<platform::SimTransport>(network_));
        server_->LoadScene(options_.scene());
        // Nobody outside this process can join the simulated match.
        if (auto* starter = server_->FindObjectOfType<session::NetworkStarter>(true))
            starter->directoryDuties = false;
    }
    // Every peer stamps its events with the server's frame clock, which the simulated network's clock
    // equals (both add the same steps): one time line for all peers, never going backwards.
    platform::SimNetwork* network = &network_;
    auto serverClock = [network] { return network->now(); };
    server_->Get<MatchObserver>().Attach(log_, "server", true, serverClock);

    for (int i = 1; i <= players; ++i) {
        bots::BotWorldOptions b;
        b.name = "Bot " + std::to_string(i);
        b.nickname = b.name;
        b.scene = options_.scene();
        b.map = options_.map;
        b.skill = options_.skill;
        // Gives each bot its own seed, derived from the run's: with seed 7, bot 1 gets 7000022 and
        // bot 2 gets 7000023. The factor is far above the 64 bots the command line allows, so runs
        // with neighbouring seeds do not share bot seeds. Large seeds wrap, which is well defined
        // for unsigned numbers.
        b.seed = options_.seed * 1000003 + static_cast<uint64_t>(i);
        b.prefsPath = tempDir_ / ("bot-" + std::to_string(i) + ".json");
        b.address = "127.0.0.1";
        b.port = 5555;
        auto transport = std::make_unique<platform::SimTransport>(network_);
        // The bare pointer is taken before ownership moves on with b. It serves to read the
        // traffic counters in Run, while the bot worlds are still alive.
        botTransports_.push_back(transport.get());
        b.transport = std::move(transport);
        // Copied because b is moved away before the observer needs the name.
        const std::string name = b.name;
        bots_.push_back(bots::CreateBotWorld(std::move(b)));
        bots_.back()->Get<MatchObserver>().Attach(log_, name, false, serverClock);
    }
    // Server ticks per bot frame, rounded: 20 bot frames against 60 server frames give 3, and 40
    // give 1.5, which becomes 2. At 240 the quotient rounds to 0; max lifts it to 1, as Step
    // divides by it.
    botEvery_ =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(options_.serverFps) / options_.botFps)));
}

Simulator::~Simulator() {
    // Worlds go before the network their transports belong to.
    bots_.clear();
    server_.reset();
    // The worlds are gone by now, so none can still write its preferences here. The error_code
    // form reports failure without throwing, since an exception leaving a destructor would end the
    // program.
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
}

void Simulator::Step() {
    using Clock = std::chrono::steady_clock;
    const double dt = 1.0 / options_.serverFps;
    // The network goes first: its clock stamps the events, so both frames below log the new tick's
    // time.
    network_.Advance(dt);
    // Wall time is only measured for the summary; nothing in the match reads it.
    const auto t0 = Clock::now();
    server_->Frame(dt);
    const auto t1 = Clock::now();
    serverWall_ += std::chrono::duration<double>(t1 - t0).count();
    // With botEvery_ at 3 the bots run on ticks 3, 6, 9 and so on, with 3/60 = 0.05 s at a time,
    // so their time catches up with the server's on those ticks.
    if (++tick_ % botEvery_ == 0) {
        for (auto& bot : bots_) bot->Frame(dt * botEvery_);
        botWall_ += std::chrono::duration<double>(Clock::now() - t1).count();
    }
}

SimSummary Simulator::Run() {
    using Clock = std::chrono::steady_clock;
    const auto wallStart = Clock::now();
    const double start = now();
    // Adding 1/60 many times can end a hair below the duration; the 1e-9 margin prevents one step
    // too many for that. A requested stop takes effect between steps.
    while (now() - start < options_.duration - 1e-9 && !platform::StopRequested()) {
        Step();
        if (options_.realtime) {
            // The due time is counted from the start of the match, not from the last step, so
            // sleeping errors do not add up. After a slow step it lies in the past, the sleep
            // returns at once and the match catches up.
            const auto due = wallStart + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(now() - start));
            std::this_thread::sleep_until(due);
        }
    }
    SimSummary s;
    s.simulatedSeconds = now() - start;
    s.serverWallSeconds = serverWall_;
    s.botWallSeconds = botWall_;
    // The small margin keeps a quotient such as 29999.9999999 from being floored to 29999: 600 s
    // in steps of 0.02 s is 30000.
    s.serverFixedSteps =
        static_cast<int64_t>(std::floor(s.simulatedSeconds / server_->fixedDeltaTime + 1e-6));
    // Traffic of the match itself, before the bots leave.
    for (platform::SimTransport* t : botTransports_) {
        s.bytesDownPerClient += static_cast<double>(t->stats().bytesReceived);
        s.bytesUpPerClient += static_cast<double>(t->stats().bytesSent);
    }
    // A stop before the first step leaves zero seconds, which must not become a divisor. Otherwise
    // the sums become bytes per second per bot: 30,000,000 bytes over 10 bots and 600 s are 5000.
    if (!botTransports_.empty() && s.simulatedSeconds > 0) {
        const double n = static_cast<double>(botTransports_.size()) * s.simulatedSeconds;
        s.bytesDownPerClient /= n;
        s.bytesUpPerClient /= n;
    }
    // Must come before the totals below, so that they take in what happens while the bots leave
    // and the closing log line. simulatedSeconds was fixed earlier and leaves this phase out,
    // while wallSeconds includes it.
    Finish();
    s.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const MatchObserver& observer = server_->Get<MatchObserver>();
    s.rounds = observer.rounds();
    s.kills = observer.deaths();
    s.events = log_.total();
    return s;
}

void Simulator::Finish() {
    // A repeated call must not shut the bots down again or write a second end line.
    if (finished_) return;
    finished_ = true;
    // Each bot leaves as a player closing the game would; the server sees every connection end.
    for (auto& bot : bots_) {
        platform::World::Scope scope(*bot);
        bot->Get<platform::NetworkManager>().Shutdown();
    }
    auto& serverNet = server_->Get<platform::NetworkManager>();
    const double dt = 1.0 / options_.serverFps;
    // Steps just the network and the server, as the bots have left. It stops once the client list
    // is empty, or after five simulated seconds (300 steps at 60), so a connection that does not
    // end cannot hold up the run.
    for (int i = 0; i < options_.serverFps * 5 && !serverNet.ConnectedClientsList().empty(); ++i) {
        network_.Advance(dt);
        server_->Frame(dt);
    }
    const MatchObserver& observer = server_->Get<MatchObserver>();
    // The event total is read before this line is written. The duration is the one asked for, even
    // after an early stop; the line's own time shows when the match really ended.
    log_.Write(now(), "server", "end",
               EventFields()
                   .Num("duration", options_.duration)
                   .Int("players", options_.players)
                   .Int("rounds", observer.rounds())
                   .Int("kills", observer.deaths())
                   .Int("events", static_cast<int64_t>(log_.total())));
}

}  // namespace sim
