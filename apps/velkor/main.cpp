// velkor: the game a person plays. Starts at the main menu (play online through the server browser,
// play offline against bots, host, settings), or with -host / -connect straight in a match; draws it
// in a window with sound, or runs -headless. Closing the window, Ctrl-C or SIGTERM leaves cleanly.
// SDL takes over the entry point where the platform owns it (phones): it renames main.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client_app.h"
#include "client_options.h"
#include "game_window.h"
#include "platform/core/runner.h"
#include "platform/core/world.h"

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> errors;
    velkor_app::ClientOptions o = velkor_app::ParseClientOptions(args, errors);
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

    velkor_app::ClientApp app(o);
    std::string error;
    std::unique_ptr<velkor_app::GameWindow> window;
    if (!o.headless) {
        std::string warning;
        window = velkor_app::GameWindow::Open(app.player(), o, start, error, warning);
        if (!window) {
            std::fprintf(stderr, "velkor: %s (-headless plays without a window)\n", error.c_str());
            return 1;
        }
        if (!warning.empty()) std::fprintf(stderr, "velkor: %s\n", warning.c_str());
    }
    platform::InstallStopSignals();
    if (!app.Begin(error)) {
        std::fprintf(stderr, "velkor: %s\n", error.c_str());
        return 1;
    }
    if (auto* m = app.match(); m && o.host)
        std::printf(
            "velkor: hosting the %s match on UDP port %u with %d bots; others join with "
            "velkor -connect ADDRESS:%u -mode %s\n",
            o.mode.c_str(), m->port(), o.bots, m->port(), o.mode.c_str());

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
                std::printf("velkor: first frame shown %.0f ms after start (%s)\n",
                            window->firstFrameSeconds() * 1e3, app.inMenu() ? "the main menu" : "the match");
        }
        return app.Poll() || (o.frames > 0 && frames >= o.frames);
    };
    // The menus' frame-rate setting paces the whole process.
    hooks.frameRate = [&] { return app.player().app().targetFrameRate; };
    const auto stats = platform::RunRealtime(app.worlds(), app.player().app().targetFrameRate, hooks);
    app.Shutdown();
    std::printf("velkor: stopped after %ld frames in %.1f s\n", stats.frames, stats.seconds);
    if (!o.screenshot.empty() && status == 0) std::printf("velkor: saved %s\n", o.screenshot.c_str());
    return status ? status : app.exitCode();
}
