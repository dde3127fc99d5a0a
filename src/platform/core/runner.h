#pragma once
// Runs worlds in real time at a target frame rate until asked to stop (Ctrl-C, SIGTERM, Quit).
#include <functional>
#include <vector>

namespace platform {

class World;

// Installs SIGINT and SIGTERM handlers that ask every runner to stop.
void InstallStopSignals();
bool StopRequested();
void RequestStop();

struct RunStats {
    long frames = 0;
    double seconds = 0;
};

struct RunHooks {
    // Before each frame's worlds step: where a client pumps the platform's events (keys, mouse,
    // window) into its world's input, so they are seen by that frame's updates.
    std::function<void()> beforeFrame;
    // After each frame: true stops the run.
    std::function<bool()> until;
    // Asked every frame for the rate to hold (a client's settings change it while it runs); unset,
    // the runner holds `targetFps`.
    std::function<int()> frameRate;
};

// Steps `worlds` with the measured frame time, sleeping to hold `targetFps`, until a stop request, a
// world's Quit, or `until` returning true. `worlds` is read again every frame, so the hooks may add
// and remove worlds between frames.
RunStats RunRealtime(const std::vector<World*>& worlds, int targetFps, RunHooks hooks);
RunStats RunRealtime(const std::vector<World*>& worlds, int targetFps, std::function<bool()> until = {});

}  // namespace platform
