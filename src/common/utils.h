#pragma once
// Small geometry and list helpers shared by every subsystem.
#include <utility>
#include <vector>

#include "common/random.h"
#include "common/vec.h"

namespace common::Utils {

// The angle in degrees, in [0, 360), swept counter-clockwise from `from` to `to`; 0 for a zero vector.
float CalculateClockwiseAngle(Vec2 from, Vec2 to);

// Shuffles in place (uniform Fisher-Yates) with a generator seeded from `seedSource`, and returns the list.
template <typename T>
std::vector<T>& Shuffle(std::vector<T>& list, Random& seedSource) {
    Random rng(seedSource.NextU64());
    const int n = static_cast<int>(list.size());
    for (int i = 0; i + 1 < n; ++i) {
        int j = rng.Range(i, n);
        if (i != j) std::swap(list[i], list[j]);
    }
    return list;
}

}  // namespace common::Utils
