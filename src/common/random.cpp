/*
 * Generates pseudo-random numbers from four 64-bit state words. Seed expands a single number into
 * that state, NextU64 advances it, and the integer and float draws are built on the upper bits of
 * its result. Repeating a sequence takes the same seed and the same calls in the same order, since
 * every draw moves the shared state.
 */
#include "common/random.h"

#include <unistd.h>

#include <chrono>

namespace common {

namespace {
// Advances x through the reference, so the four calls in Seed yield four different words. The
// state therefore cannot be all zero, which the generator could never leave.
uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) {
    // k must be 1 to 63, because with 0 the right shift would be by 64 bits, which is undefined.
    return (x << k) | (x >> (64 - k));
}
}  // namespace

void Random::Seed(uint64_t seed) {
    for (auto& s : s_) s = SplitMix(seed);
}

uint64_t Random::ClockSeed() {
    static uint64_t counter = 0;
    uint64_t t = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    // The counter separates two seeds taken within one clock tick, and the process id separates
    // processes started together.
    return t ^ (static_cast<uint64_t>(getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
}

uint64_t Random::NextU64() {
    // The result comes from the state before the update, so this line has to stay ahead of the
    // changes below.
    uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
}

int32_t Random::Range(int32_t minInclusive, int32_t maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // The subtraction is done in 64 bits because the span can exceed an int32_t: the widest range
    // gives 4294967295, which still fits in 32 unsigned bits.
    uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Lemire's multiply-shift with rejection: unbiased for every span.
    uint32_t threshold = static_cast<uint32_t>(0u - span) % span;
    for (;;) {
        // The upper half of m is the result and the lower half decides on rejection. For a span of
        // 6 the threshold is 2^32 mod 6 = 4, so lower halves 0 to 3 are drawn again. One call may
        // thus use up several NextU64 values.
        uint64_t m = (NextU64() >> 32) * static_cast<uint64_t>(span);
        if (static_cast<uint32_t>(m) >= threshold)
            return static_cast<int32_t>(minInclusive + static_cast<int64_t>(m >> 32));
    }
}

float Random::Value() {
    // 24 bits over 2^24 - 1 steps so both ends can come out.
    return static_cast<float>(NextU64() >> 40) / static_cast<float>((1u << 24) - 1);
}

float Random::Range(float minInclusive, float maxInclusive) {
    return minInclusive + (maxInclusive - minInclusive) * Value();
}

}  // namespace common
