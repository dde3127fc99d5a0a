#pragma once
// Options for a world in a test: named, seeded, and with a preferences file that cannot exist, so a
// test never reads or writes a real user's settings.
#include <cstdint>
#include <string>

#include "platform/core/world.h"

namespace testsupport {

inline platform::WorldOptions TestWorldOptions(std::string name = "t", uint64_t seed = 1) {
    return platform::WorldOptions{
        .name = std::move(name), .seed = seed, .prefsPath = "/nonexistent/prefs.json"};
}

}  // namespace testsupport
