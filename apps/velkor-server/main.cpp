// velkor-server: the headless dedicated server.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/runner.h"
#include "platform/core/world.h"

int main(int argc, char** argv) {
    platform::WorldOptions options;
    options.name = "server";
    options.platform = platform::Platform::LinuxServer;
    options.args.assign(argv + 1, argv + argc);
    platform::World world(options);
    platform::InstallStopSignals();
    {
        platform::World::Scope scope(world);
        platform::LogInfo("velkor-server {} starting ({} frames/s, fixed step {} s)", platform::Application::version(),
                          world.app().targetFrameRate, world.fixedDeltaTime);
    }
    auto stats = platform::RunRealtime({&world}, world.app().targetFrameRate);
    platform::World::Scope scope(world);
    platform::LogInfo("velkor-server stopped after {} frames in {:.1f} s", stats.frames, stats.seconds);
    return 0;
}
