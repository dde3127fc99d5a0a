/*
 * Translates between layer numbers and names through one table of 32 strings, built on first use
 * and read in both directions.
 */
#include "platform/core/layers.h"

#include <array>

namespace platform::Layers {

namespace {
const std::array<std::string, 32>& Table() {
    static const std::array<std::string, 32> names = [] {
        std::array<std::string, 32> n{};
        n[Default] = "Default";
        n[1] = "TransparentFX";
        n[IgnoreRaycast] = "Ignore Raycast";
        n[UI] = "UI";
        n[Walls] = "walls";
        n[Players] = "players";
        n[Grenades] = "grenades";
        n[Fire] = "fire";
        n[Smoke] = "smoke";
        n[Bomb] = "bomb";
        n[Floor] = "floor";
        n[Bodies] = "bodies";
        n[Obstacles] = "obstacles";
        n[Items] = "items";
        return n;
    }();
    return names;
}
}  // namespace

const std::string& Name(int layer) {
    static const std::string none;
    // A number outside 0..31 gets a shared static empty string, so the returned reference does not
    // dangle.
    return layer >= 0 && layer < 32 ? Table()[static_cast<size_t>(layer)] : none;
}

int FromName(std::string_view name) {
    // Unnamed slots hold empty strings; without the empty check, an empty name would match slot 3.
    for (int i = 0; i < 32; ++i)
        if (!name.empty() && Table()[static_cast<size_t>(i)] == name) return i;
    return -1;
}

}  // namespace platform::Layers
