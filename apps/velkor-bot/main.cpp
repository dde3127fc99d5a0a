// velkor-bot: N bot players in one process and one thread, each a client world of its own on its own
// UDP connection, stepped in real time. Ctrl-C or SIGTERM disconnects them and stops.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bot_options.h"
#include "bots/bot.h"
#include "hud_echo.h"
#include "platform/core/runner.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"

namespace {

// How long a stopping bot waits for the server to acknowledge its disconnect.
constexpr double kCloseGrace = 2.0;

// A bot moves from Connecting to Connected to Gone, or straight to Gone when it never gets in.
// Gone is final. The world is held by pointer, so its address stays the same when the Bot is moved
// into the vector.
struct Bot {
    std::string nickname;
    std::unique_ptr<platform::World> world;
    enum class State { Connecting, Connected, Gone } state = State::Connecting;
    uint64_t clientId = 0;
    platform::NetworkManager& net() { return world->Get<platform::NetworkManager>(); }
};

// Reports each bot's connect and disconnect once; true when every bot is gone.
bool TrackConnections(std::vector<Bot>& bots) {
    bool allGone = true;
    for (Bot& b : bots) {
        platform::World::Scope scope(*b.world);
        auto& net = b.net();
        // The branch for a lost connection waits until the world has run more than one frame, so a
        // bot whose client has not had time to start is not taken for one that failed.
        if (b.state == Bot::State::Connecting && net.IsConnectedClient()) {
            b.state = Bot::State::Connected;
            b.clientId = net.LocalClientId();
            platform::LogInfo("{} connected to {}:{} as client {}", b.nickname,
                              net.transport().connectionData.address, net.transport().connectionData.port,
                              b.clientId);
        } else if (b.state != Bot::State::Gone && !net.IsListening() && b.world->frameCount() > 1) {
            if (b.state == Bot::State::Connected)
                platform::LogInfo("{} disconnected (the server closed or lost the connection)", b.nickname);
            else
                platform::LogWarning("{} could not connect to {}:{}", b.nickname,
                                     net.transport().connectionData.address,
                                     net.transport().connectionData.port);
            b.state = Bot::State::Gone;
        }
        // Read after the state change above, so a bot lost in this very call already counts as
        // gone.
        allGone = allGone && b.state == Bot::State::Gone;
    }
    return allGone;
}

void PrintTraffic(std::vector<Bot>& bots, double seconds) {
    // Keeps both divisors below above zero.
    if (seconds <= 0 || bots.empty()) return;
    uint64_t down = 0, up = 0;
    for (Bot& b : bots) {
        auto s = b.net().transport().stats();
        down += s.bytesReceived;
        up += s.bytesSent;
    }
    // The totals are averaged over bots and time: 10 bots that received 6,000,000 bytes in 60 s
    // give 10,000 B/s down each.
    const double n = static_cast<double>(bots.size());
    std::fprintf(stderr, "velkor-bot: %zu bots for %.1f s; per bot %.0f B/s down, %.0f B/s up\n", bots.size(),
                 seconds, down / n / seconds, up / n / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> errors;
    const velkor_bot::BotOptions o = velkor_bot::ParseBotOptions(args, errors);
    if (o.help) {
        std::fputs(velkor_bot::kBotHelp, stdout);
        return 0;
    }
    if (!errors.empty()) {
        for (auto& e : errors) std::fprintf(stderr, "velkor-bot: %s\n", e.c_str());
        return 2;
    }
    // Lines from -print are read by scripts as they come.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // A scene given by hand wins over the mode, which then has no effect on the choice.
    const std::string scene = !o.scene.empty()      ? o.scene
                              : o.mode == "respawn" ? "scenes/respawn.json"
                                                    : "scenes/retake.json";
    // The process id keeps the preference files of several bot processes on one machine apart.
    const auto prefsRoot =
        std::filesystem::temp_directory_path() / ("velkor-bot-" + std::to_string(::getpid()));
    std::vector<Bot> bots;
    bots.reserve(o.count);
    for (int i = 0; i < o.count; ++i) {
        // With -first 6 and -count 5 the numbers run from 6 to 10. The number goes into the world
        // name, the nickname, the preferences path and the seed: base 1 and bot 6 give 1000009.
        const int number = o.first + i;
        bots::BotWorldOptions w;
        w.name = "bot-" + std::to_string(number);
        w.nickname = o.nameBase + " " + std::to_string(number);
        w.scene = scene;
        w.skill = o.skill;
        // Distinct, reproducible seeds: one bot's choices never mirror another's.
        w.seed = o.seed * 1000003ULL + static_cast<uint64_t>(number);
        w.prefsPath = prefsRoot / w.name / "prefs.json";
        w.address = o.address;
        w.port = o.port;
        // The echo reads the first bot's kill feed, which a world that presents nothing never fills.
        w.presents = o.print && i == 0;
        Bot b;
        // Copied first, because w is moved from when the world is created.
        b.nickname = w.nickname;
        try {
            b.world = bots::CreateBotWorld(std::move(w));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velkor-bot: cannot load scene %s: %s\n", scene.c_str(), e.what());
            // The worlds made so far are destroyed before their preferences folder is deleted. The
            // removal uses the error_code form, so a failed clean-up does not throw and the exit
            // status stays 1.
            bots.clear();
            std::error_code ec;
            std::filesystem::remove_all(prefsRoot, ec);
            return 1;
        }
        bots.push_back(std::move(b));
    }

    std::unique_ptr<velkor_bot::HudEcho> echo;
    const auto start = std::chrono::steady_clock::now();
    // The echo keeps a reference to the first bot's world, so it must not be polled after bots is
    // cleared.
    if (o.print)
        echo = std::make_unique<velkor_bot::HudEcho>(*bots.front().world, [&](const std::string& line) {
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("[%7.1f] %s\n", t, line.c_str());
        });

    // Borrowed pointers: bots must keep its worlds alive for as long as the run uses them.
    std::vector<platform::World*> worlds;
    for (Bot& b : bots) worlds.push_back(b.world.get());
    platform::InstallStopSignals();
    bool allGone = false, everConnected = false;
    auto stats = platform::RunRealtime(worlds, 60, [&] {
        if (echo) echo->Poll();
        allGone = TrackConnections(bots);
        // The id stays set after a bot is gone, so this remembers a connection that has since been
        // lost. The exit status depends on it.
        for (const Bot& b : bots) everConnected = everConnected || b.clientId != 0;
        return allGone;
    });
    // Printed before the shutdown below, so the byte counts cover the same span as stats.seconds.
    PrintTraffic(bots, stats.seconds);

    // Leave the way a person's client leaves: close the connection and let the server hear of it.
    for (Bot& b : bots) {
        platform::World::Scope scope(*b.world);
        // Also takes in bots that are still connecting, since their client is already running.
        if (b.state == Bot::State::Connected || b.net().IsListening()) {
            platform::LogInfo("{} disconnecting", b.nickname);
            b.net().Shutdown();
        }
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCloseGrace);
    for (;;) {
        bool closing = false;
        for (Bot& b : bots) {
            // Stepping the world keeps its transport moving, so the disconnect can go out and be
            // acknowledged. The call stands apart from the short-circuited test below it, so each
            // world is stepped even when an earlier one is known to be closing. The loop makes at
            // least one pass and ends when no transport is closing or the grace time is over.
            b.world->Frame(1.0 / 60);
            closing = closing || b.net().transport().closing();
        }
        if (!closing || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bots.clear();
    std::error_code ec;
    std::filesystem::remove_all(prefsRoot, ec);

    // allGone holds the result of the last tick. A run stopped by a signal while a bot was still
    // there exits with 0; if all bots were gone, the status is 0 when at least one had connected
    // and 1 when none had.
    if (!allGone) return 0;
    std::fprintf(stderr, "velkor-bot: every bot is disconnected; stopping\n");
    return everConnected ? 0 : 1;
}
