// velkor-server: the headless dedicated server for Linux.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/runner.h"
#include "platform/core/world.h"
#include "session/commandline_helper.h"

namespace {

// Each game mode is one scene on the first map; retake is the game's main mode.
struct Mode {
    const char* name;
    const char* scene;
};
constexpr Mode kModes[] = {{"retake", "scenes/retake.json"}, {"respawn", "scenes/respawn.json"}};
constexpr const char* kMaps[] = {"foundry"};

const char* kHelp = R"(usage: velkor-server [options]   (keys and values are read in lower case)
  -port N      UDP port to listen on (default 5555)
  -max N       most clients admitted at once (default 10)
  -name TEXT   server name published to the directory (default "Velkor 服务器")
  -min N       players needed before rounds start in the retake mode (default 3)
  -url PREFIX  directory service, host:port/path without a scheme (default 127.0.0.1:8080/velkor-support)
  -mode MODE   game mode: retake (rounds at the bomb sites) or respawn (free respawn) (default retake)
  -map NAME    map to play; only foundry exists so far (default foundry)
  -scene PATH  scene data file to run instead of the mode's scene (for tests and tools)
  -help        this text
)";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto table = session::CommandlineHelper::Parse(args);
    if (table.contains("-help") || table.contains("-h") || table.contains("--help")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    auto errors = session::CommandlineHelper::ValidateNumericOptions(table);
    if (!errors.empty()) {
        for (auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
        return 2;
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
            std::fprintf(stderr, "invalid value for -mode: \"%s\" (expected retake or respawn)\n", mode.c_str());
            return 2;
        }
        scene = found->scene;
    }
    if (auto it = table.find("-map"); it != table.end()) {
        const std::string map = it->second.value_or("");
        bool known = false;
        for (const char* m : kMaps) known |= map == m;
        if (!known) {
            std::fprintf(stderr, "invalid value for -map: \"%s\" (the only map is foundry)\n", map.c_str());
            return 2;
        }
    }
    if (auto it = table.find("-scene"); it != table.end() && it->second) scene = *it->second;

    platform::WorldOptions options;
    options.name = "server";
    options.platform = platform::Platform::LinuxServer;
    options.args = args;
    platform::World world(options);
    platform::InstallStopSignals();
    {
        platform::World::Scope scope(world);
        platform::LogInfo("velkor-server {} starting ({} frames/s, fixed step {} s)", platform::Application::version(),
                          world.app().targetFrameRate, world.fixedDeltaTime);
        try {
            world.LoadScene(scene);
        } catch (const std::exception& e) {
            platform::LogError("cannot load scene: {}", e.what());
            return 1;
        }
    }
    auto stats = platform::RunRealtime({&world}, world.app().targetFrameRate);
    platform::World::Scope scope(world);
    platform::LogInfo("velkor-server stopped after {} frames in {:.1f} s", stats.frames, stats.seconds);
    return 0;
}
