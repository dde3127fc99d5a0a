/*
 * Steps a list of worlds in a loop, giving each the time measured since the previous frame, and
 * sleeps between frames to hold a rate. One atomic flag carries a stop request from a signal
 * handler or RequestStop to the loop, which reads it once per frame, so a frame under way finishes
 * first. Nothing here clears the flag, so a run started after a stop request steps no frames.
 */
#include "platform/core/runner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/core/world.h"

namespace platform {

namespace {
std::atomic<bool> g_stop{false};
extern "C" void OnStopSignal(int) {
    g_stop.store(true);
}
}  // namespace

void InstallStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool StopRequested() {
    return g_stop.load();
}
void RequestStop() {
    g_stop.store(true);
}

RunStats RunRealtime(const std::vector<World*>& worlds, int targetFps, std::function<bool()> until) {
    return RunRealtime(worlds, targetFps, RunHooks{.until = std::move(until)});
}

RunStats RunRealtime(const std::vector<World*>& worlds, int targetFps, RunHooks hooks) {
    using Clock = std::chrono::steady_clock;
    // A rate of zero or less falls back to 60, which also avoids dividing by zero; 50 gives frames
    // of 0.02 s.
    auto frameOf = [](int fps) { return std::chrono::duration<double>(1.0 / (fps > 0 ? fps : 60)); };
    auto frame = frameOf(targetFps);
    RunStats stats;
    auto start = Clock::now();
    auto last = start;
    auto next = start + std::chrono::duration_cast<Clock::duration>(frame);
    while (!StopRequested()) {
        auto now = Clock::now();
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        if (hooks.beforeFrame) hooks.beforeFrame();
        bool quit = false;
        for (World* w : worlds) {
            w->Frame(dt);
            // Gathered over the loop, so a quit in one world still lets the worlds after it take
            // this frame.
            quit = quit || w->app().quitRequested();
        }
        ++stats.frames;
        if (quit || (hooks.until && hooks.until())) break;
        if (hooks.frameRate) frame = frameOf(hooks.frameRate());
        std::this_thread::sleep_until(next);
        next += std::chrono::duration_cast<Clock::duration>(frame);
        // After a stall, do not try to catch up with a burst of frames.
        if (Clock::now() > next) next = Clock::now() + std::chrono::duration_cast<Clock::duration>(frame);
    }
    stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return stats;
}

}  // namespace platform
