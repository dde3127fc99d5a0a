#pragma once
#include <cstdint>

namespace common {

// The side of a player, kept in the player record.
enum class Team : int32_t { None = 0, CounterTerrorists = 1, Terrorist = 2 };

inline bool IsValidTeam(int32_t v) {
    return v >= 0 && v <= 2;
}

}  // namespace common
