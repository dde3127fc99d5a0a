#pragma once
// A small, fast, portable generator (xoshiro256**): the same seed gives the same sequence on every
// platform, which the match simulator's replayable logs rely on.
#include <cstdint>

namespace common {

class Random {
public:
    explicit Random(uint64_t seed = 0x9E3779B97F4A7C15ull) { Seed(seed); }

    void Seed(uint64_t seed);
    // A seed taken from the clock and the process, for production worlds.
    static uint64_t ClockSeed();

    uint64_t NextU64();
    // Uniform integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
    int32_t Range(int32_t minInclusive, int32_t maxExclusive);
    // Uniform float in [minInclusive, maxInclusive].
    float Range(float minInclusive, float maxInclusive);
    // Uniform float in [0, 1].
    float Value();

private:
    uint64_t s_[4];
};

}  // namespace common
