#pragma once
// The project's layer table (0..31) and layer masks.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

namespace Layers {
inline constexpr int Default = 0;
inline constexpr int IgnoreRaycast = 2;
inline constexpr int UI = 5;
inline constexpr int Walls = 6;
inline constexpr int Players = 7;
inline constexpr int Grenades = 8;
inline constexpr int Fire = 9;
inline constexpr int Smoke = 10;
inline constexpr int Bomb = 11;
inline constexpr int Floor = 12;
inline constexpr int Bodies = 13;
inline constexpr int Obstacles = 14;
inline constexpr int Items = 15;

// The layer's name ("" for an unnamed layer), and a layer by name (-1 when unknown).
const std::string& Name(int layer);
int FromName(std::string_view name);
}  // namespace Layers

struct LayerMask {
    uint32_t value = 0;
    constexpr bool Contains(int layer) const { return layer >= 0 && layer < 32 && (value >> layer) & 1u; }
    static constexpr LayerMask Of(int layer) { return {1u << layer}; }
    static constexpr LayerMask All() { return {0xFFFFFFFFu}; }
    constexpr LayerMask operator|(LayerMask o) const { return {value | o.value}; }
    constexpr bool operator==(const LayerMask&) const = default;
};

}  // namespace platform
