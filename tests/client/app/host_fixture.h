#pragma once
// What the host-world tests share: one player hosting a free-respawn match alone on a free local port,
// with a preferences file that leaves the user's own settings untouched.
#include <cmath>
#include <filesystem>
#include <utility>

#include "client_options.h"
#include "common/vec.h"
#include "platform/core/world.h"

namespace hosttest {

inline velkor_app::ClientOptions HostOptions() {
    velkor_app::ClientOptions o;
    o.port = 0;  // any free port, on this machine only
    o.bots = 0;
    o.mode = "respawn";
    return o;
}

inline platform::WorldOptions HostWorldOptions(std::filesystem::path prefs = "/nonexistent/prefs.json") {
    platform::WorldOptions wo;
    wo.name = "host";
    wo.prefsPath = std::move(prefs);
    return wo;
}

inline float Distance(common::Vec3 a, common::Vec3 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace hosttest
