// velkor-server: the headless dedicated server for Linux.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agones_sdk.h"
#include "maps/tiled_map_loader.h"
#include "platform/core/assets.h"
#include "platform/core/runner.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "server_metrics.h"
#include "session/commandline_helper.h"

namespace {

// Each game mode is one scene, played on the map that -map names; retake is the game's main mode.
struct Mode {
    const char* name;
    const char* scene;
};
constexpr Mode kModes[] = {{"retake", "scenes/retake.json"}, {"respawn", "scenes/respawn.json"}};

const char* kHelp = R"(usage: velkor-server [options]   (keys and values are read in lower case)
  -port N      UDP port to listen on, 0..65535 (default 5555; 0 takes any free port, which is logged)
  -max N       most clients admitted at once, 1..65535 (default 10)
  -name TEXT   server name published to the directory (default "Velkor 服务器")
  -min N       players needed before rounds start in the retake mode, 1..65535 (default 3)
  -url PREFIX  directory service, host:port/path without a scheme (default 127.0.0.1:8080/velkor-support)
  -mode MODE   game mode: retake (rounds at the bomb sites) or respawn (free respawn) (default retake)
  -map NAME    map to play: the file maps/NAME.tmj of the game data, such as foundry or depot
               (default foundry)
  -scene PATH  scene data file to run instead of the mode's scene (for tests and tools)
  -stats S     log a line of load figures every S seconds (CPU, fixed steps, traffic, memory)
  -metrics N   serve Prometheus metrics at http://0.0.0.0:N/metrics (0 takes any free port, logged)
  -log-format F  text (default) or json: one JSON object per line, for log collectors
  -agones      run as an Agones game server: Ready, Health, Allocate and Shutdown through the SDK's
               REST interface at localhost:$AGONES_SDK_HTTP_PORT (9358); stops when its match is over
  -help        this text

Every option but -help and -agones needs a value; a missing or bad value stops the server with exit status 2,
a port that cannot be bound with exit status 1. Unknown options are named in a warning and ignored.
Game data is read from $VELKOR_ASSETS, else from the first folder named assets (holding templates/)
found upwards from the working directory, then upwards from this program's folder.
)";

// Where the game data was looked for and what was found, for -help and for a scene that cannot load.
std::string AssetsWhere() {
    const std::filesystem::path& root = platform::Assets::Root();
    std::error_code ec;
    const bool found = std::filesystem::is_directory(root / "templates", ec);
    const char* env = std::getenv("VELKOR_ASSETS");
    std::string where = env && *env
                            ? "$VELKOR_ASSETS (" + std::string(env) + ")"
                            : "the first assets folder upwards from " +
                                  std::filesystem::current_path(ec).string() + " or from " +
                                  std::filesystem::canonical("/proc/self/exe", ec).parent_path().string();
    return found ? "game data is read from " + std::filesystem::absolute(root, ec).string() + " (found as " +
                       where + ")"
                 : "no game data found: looked in " + where + "; set VELKOR_ASSETS to the assets folder";
}

// A "stats:" log line every `interval` seconds of wall time, for load runs: CPU per fixed step and
// as a share of one core, fixed steps lost to long frames (the frame clock clamps them away), the
// longest frame gap, bytes per client per second each way (as the transport counts them, and with the
// IP and UDP headers of each datagram), packets per client per second each way, and memory.
class StatsReporter {
public:
    StatsReporter(platform::World& world, double interval) : world_(world), interval_(interval) {
        Sample(last_);
    }

    void Tick() {
        const auto now = Clock::now();
        maxGap_ = std::max(maxGap_, std::chrono::duration<double>(now - lastFrame_).count());
        lastFrame_ = now;
        if (std::chrono::duration<double>(now - last_.wall).count() < interval_) return;
        Point p;
        Sample(p);
        const double wall = std::chrono::duration<double>(p.wall - last_.wall).count();
        const double cpu = p.cpu - last_.cpu;
        const double steps = p.steps - last_.steps;
        auto& net = world_.Get<platform::NetworkManager>();
        const size_t clients = net.ConnectedClientsList().size();
        const double perClient = clients ? 1.0 / (static_cast<double>(clients) * wall) : 0;
        long rss = 0, hwm = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
            if (line.rfind("VmHWM:", 0) == 0) hwm = std::stol(line.substr(6));
        }
        const double down = (p.sent - last_.sent) * perClient, up = (p.received - last_.received) * perClient;
        const double packetsDown = (p.packetsSent - last_.packetsSent) * perClient;
        const double packetsUp = (p.packetsReceived - last_.packetsReceived) * perClient;
        platform::World::Scope scope(world_);
        platform::LogInfo(
            "stats: wall {:.1f} s, clients {}, fixed steps {:.0f}, missed steps {:.0f}, cpu {:.1f} us/step, "
            "cpu {:.3f} % of a core, longest frame {:.1f} ms, per client {:.0f} B/s down {:.0f} B/s up, "
            "with IP/UDP headers {:.0f} B/s down {:.0f} B/s up, "
            "{:.1f} packets/s down {:.1f} packets/s up, rss {} kB, peak {} kB",
            wall, clients, steps, p.missed - last_.missed, steps > 0 ? cpu * 1e6 / steps : 0,
            cpu * 100 / wall, maxGap_ * 1e3, down, up, down + packetsDown * kIpUdpHeader,
            up + packetsUp * kIpUdpHeader, packetsDown, packetsUp, rss, hwm);
        // Which messages the bytes down are: what a change to the traffic is weighed against.
        const auto& ns = net.stats();
        std::string kinds;
        for (size_t k = 0; k < ns.bytesByKind.size(); ++k) {
            const double bytes = static_cast<double>(ns.bytesByKind[k] - lastKindBytes_[k]);
            const double count = static_cast<double>(ns.sentByKind[k] - lastKindCount_[k]);
            if (bytes > 0)
                kinds += fmt::format("{}{} {:.0f} B/s {:.1f}/s", kinds.empty() ? "" : ", ",
                                     platform::wire::MsgName(static_cast<uint8_t>(k)), bytes * perClient,
                                     count * perClient);
        }
        lastKindBytes_ = ns.bytesByKind;
        lastKindCount_ = ns.sentByKind;
        if (!kinds.empty()) platform::LogInfo("traffic by kind per client down: {}", kinds);
        last_ = p;
        maxGap_ = 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    // What each datagram costs on the wire beyond the transport's bytes: an IPv4 and a UDP header.
    static constexpr double kIpUdpHeader = 28;
    struct Point {
        Clock::time_point wall;
        double cpu = 0, steps = 0, missed = 0;
        double sent = 0, received = 0, packetsSent = 0, packetsReceived = 0;
    };
    void Sample(Point& p) {
        p.wall = Clock::now();
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        p.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
        // Outside a fixed step time() is the frame clock, whose steps all ran; what the real time
        // ran ahead of it was clamped away by the longest allowed frame.
        p.steps = world_.time() / world_.fixedDeltaTime;
        p.missed = (world_.realtimeSinceStartup() - world_.time()) / world_.fixedDeltaTime;
        if (auto* net = world_.Find<platform::NetworkManager>()) {
            auto s = net->transport().stats();
            p.sent = static_cast<double>(s.bytesSent);
            p.received = static_cast<double>(s.bytesReceived);
            p.packetsSent = static_cast<double>(s.packetsSent);
            p.packetsReceived = static_cast<double>(s.packetsReceived);
        }
    }

    platform::World& world_;
    double interval_;
    Point last_;
    std::array<uint64_t, 64> lastKindBytes_{}, lastKindCount_{};
    Clock::time_point lastFrame_ = Clock::now();
    double maxGap_ = 0;
};

// Nothing is drawn here: a frame more often than a fixed step would only wake the process for frames
// that step nothing, so the server sleeps until the next step is due.
int FrameRate(platform::World& world) {
    const int stepRate = static_cast<int>(std::lround(1.0 / world.fixedDeltaTime));
    return std::max(1, std::min(world.app().targetFrameRate, stepRate));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto table = session::CommandlineHelper::Parse(args);
    if (table.contains("-help") || table.contains("-h") || table.contains("--help")) {
        std::fputs(kHelp, stdout);
        std::printf("Now: %s.\n", AssetsWhere().c_str());
        return 0;
    }
    auto errors = session::CommandlineHelper::Check(table);
    if (!errors.empty()) {
        for (auto& e : errors) std::fprintf(stderr, "velkor-server: %s\n", e.c_str());
        return 2;
    }
    if (auto it = table.find("-log-format"); it != table.end()) {
        const std::string format = it->second.value_or("");
        if (format != "text" && format != "json") {
            std::fprintf(stderr, "invalid value for -log-format: \"%s\" (expected text or json)\n",
                         format.c_str());
            return 2;
        }
        if (format == "json") platform::Log::SetFormat(platform::LogFormat::Json);
    }
    if (auto unknown = session::CommandlineHelper::UnknownKeys(table); !unknown.empty()) {
        std::string names;
        for (auto& k : unknown) names += (names.empty() ? "" : ", ") + k;
        platform::LogWarning("unknown command-line option{} {} ignored (known: {})",
                             unknown.size() > 1 ? "s" : "", names, session::CommandlineHelper::KnownKeys());
    }

    double statsInterval = 0;
    if (auto it = table.find("-stats"); it != table.end()) {
        const std::string text = it->second.value_or("");
        char* end = nullptr;
        statsInterval = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !(statsInterval > 0) || statsInterval > 1e6) {
            std::fprintf(stderr, "invalid value for -stats: \"%s\" (expected seconds above 0)\n",
                         text.c_str());
            return 2;
        }
    }

    // Without -mode the bare session scene runs (no game mode), which the session end-to-end clients
    // load; the game needs -mode.
    std::string scene = kModes[0].scene;
    if (auto it = table.find("-mode"); it != table.end()) {
        const std::string mode = it->second.value_or("");
        const Mode* found = nullptr;
        for (const Mode& m : kModes)
            if (mode == m.name) found = &m;
        if (!found) {
            std::fprintf(stderr, "invalid value for -mode: \"%s\" (expected retake or respawn)\n",
                         mode.c_str());
            return 2;
        }
        scene = found->scene;
    }
    std::string map;
    if (auto it = table.find("-map"); it != table.end()) {
        map = it->second.value_or("");
        if (std::string why = maps::CheckMapName(map); !why.empty()) {
            std::fprintf(stderr, "invalid value for -map: \"%s\" (%s)\n", map.c_str(), why.c_str());
            return 2;
        }
    }
    if (auto it = table.find("-scene"); it != table.end() && it->second) scene = *it->second;

    platform::WorldOptions options;
    options.name = "server";
    options.platform = platform::Platform::LinuxServer;
    options.args = args;
    platform::World world(options);
    if (!map.empty()) maps::ChooseMap(world, map);
    platform::InstallStopSignals();
    {
        platform::World::Scope scope(world);
        platform::LogInfo("velkor-server {} starting ({} frames/s, fixed step {} s)",
                          platform::Application::version(), FrameRate(world), world.fixedDeltaTime);
        try {
            world.LoadScene(scene);
        } catch (const std::exception& e) {
            platform::LogError("cannot load scene: {}; {}", e.what(), AssetsWhere());
            return 1;
        }
        platform::LogInfo("playing {} on {}", scene,
                          map.empty() ? std::string("the map it names") : maps::MapPath(map));
    }
    std::function<bool()> tick;
    std::unique_ptr<StatsReporter> reporter;
    if (statsInterval > 0) reporter = std::make_unique<StatsReporter>(world, statsInterval);
    std::unique_ptr<ServerMetrics> metrics;
    if (auto it = table.find("-metrics"); it != table.end()) {
        metrics = std::make_unique<ServerMetrics>(world);
        platform::World::Scope scope(world);
        if (auto error = metrics->Serve(static_cast<int>(
                session::CommandlineHelper::ReadNumber("-metrics", it->second.value_or("")).value_or(0)))) {
            platform::LogError("{}", *error);
            return 1;
        }
        platform::LogInfo("metrics on http://0.0.0.0:{}/metrics", metrics->port());
    }
    std::unique_ptr<AgonesSdk> agones;
    if (table.contains("-agones")) agones = std::make_unique<AgonesSdk>();
    if (reporter || metrics || agones)
        tick = [&] {
            if (reporter) reporter->Tick();
            if (metrics) metrics->Tick();
            if (agones) {
                platform::World::Scope scope(world);
                auto& net = world.Get<platform::NetworkManager>();
                // A match is one allocation: once its players have gone, a fresh server takes its place.
                if (agones->Tick(net.IsListening(), net.ConnectedClientsList().size()) &&
                    !platform::StopRequested())
                    platform::RequestStop();
            }
            return false;
        };
    auto stats = platform::RunRealtime({&world}, FrameRate(world), tick);
    platform::World::Scope scope(world);
    if (!world.Get<platform::NetworkManager>().IsListening() && !platform::StopRequested()) {
        // The session starter has logged why (a port that is taken, say).
        platform::LogError("velkor-server stopped: it could not start its server");
        return 1;
    }
    // Every client gets its goodbye before the process ends: the transport sends it once what is queued
    // for that client has been acknowledged, so it is kept moving for its grace time, not just flushed.
    auto& net = world.Get<platform::NetworkManager>();
    const size_t clients = net.ConnectedClientsList().size();
    net.Shutdown();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    for (platform::TransportEvent event;
         net.transport().closing() && std::chrono::steady_clock::now() < until;) {
        while (net.transport().Poll(event)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    platform::LogInfo("velkor-server stopped after {} frames in {:.1f} s ({} clients told)", stats.frames,
                      stats.seconds, clients);
    if (agones) agones->Shutdown();
    return 0;
}
