// velkor: the game a person plays. Hosts a match (server and player in one process, with bots) or joins
// one; draws it in a window with sound, or runs -headless. Closing the window, Ctrl-C or SIGTERM leaves
// the match cleanly.
// SDL takes over the entry point where the platform owns it (phones): it renames main.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client_options.h"
#include "game_window.h"
#include "local_match.h"
#include "platform/core/runner.h"
#include "platform/core/world.h"

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> errors;
    const velkor_app::ClientOptions o = velkor_app::ParseClientOptions(args, errors);
    if (o.help) {
        std::fputs(velkor_app::kClientHelp, stdout);
        return 0;
    }
    if (!errors.empty()) {
        for (auto& e : errors) std::fprintf(stderr, "velkor: %s\n", e.c_str());
        return 2;
    }
    // Status lines are read by scripts and tests as they come.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    velkor_app::LocalMatch match(o);
    std::string error;
    std::unique_ptr<velkor_app::GameWindow> window;
    if (!o.headless) {
        std::string warning;
        window = velkor_app::GameWindow::Open(match.player(), o, start, error, warning);
        if (!window) {
            std::fprintf(stderr, "velkor: %s (-headless plays without a window)\n", error.c_str());
            return 1;
        }
        if (!warning.empty()) std::fprintf(stderr, "velkor: %s\n", warning.c_str());
    }
    if (!match.Load(error)) {
        std::fprintf(stderr, "velkor: %s\n", error.c_str());
        return 1;
    }
    platform::InstallStopSignals();
    if (!match.Start(error)) {
        std::fprintf(stderr, "velkor: %s\n", error.c_str());
        return 1;
    }
    if (o.host)
        std::printf(
            "velkor: hosting the %s match on UDP port %u with %d bots; others join with "
            "velkor -connect ADDRESS:%u -mode %s\n",
            o.mode.c_str(), match.port(), o.bots, match.port(), o.mode.c_str());

    long frames = 0;
    int status = 0;
    platform::RunHooks hooks;
    if (window) hooks.beforeFrame = [&] { window->BeforeFrame(); };
    hooks.until = [&] {
        ++frames;
        if (window) {
            if (!window->AfterFrame()) {
                std::fprintf(stderr, "velkor: cannot write the screenshot %s\n", o.screenshot.c_str());
                status = 1;
            }
            if (frames == 1)
                std::printf("velkor: first frame shown %.0f ms after start\n",
                            window->firstFrameSeconds() * 1e3);
        }
        return match.Poll() || (o.frames > 0 && frames >= o.frames);
    };
    const auto stats = platform::RunRealtime(match.worlds(), match.player().app().targetFrameRate, hooks);
    match.Shutdown();
    std::printf("velkor: stopped after %ld frames in %.1f s\n", stats.frames, stats.seconds);
    if (!o.screenshot.empty() && status == 0) std::printf("velkor: saved %s\n", o.screenshot.c_str());
    return status ? status : match.exitCode();
}
