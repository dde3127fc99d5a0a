/*
 * Measures the angle between two vectors with acos, which gives 0 to 180 degrees, and then uses
 * the side on which the second vector lies to extend it to a full turn.
 */
#include "common/utils.h"

#include <algorithm>
#include <cmath>

namespace common::Utils {

float CalculateClockwiseAngle(Vec2 from, Vec2 to) {
    double d = std::sqrt((double(from.x) * from.x + double(from.y) * from.y) *
                         (double(to.x) * to.x + double(to.y) * to.y));
    float base = 0;
    if (d >= 1e-15) {
        // Rounding can push the cosine of parallel vectors slightly past 1, where acos would
        // return NaN.
        double c = std::clamp((double(from.x) * to.x + double(from.y) * to.y) / d, -1.0, 1.0);
        base = static_cast<float>(std::acos(c)) * kRadToDeg;
    }
    // p is from turned a quarter counter-clockwise; a negative dot product puts to on the
    // clockwise side. From (1, 0) to (0, -1), base is 90 and the result 270.
    Vec2 p{-from.y, from.x};
    float result = Dot(to, p) < 0 ? 360.0f - base : base;
    // For a tiny base, 360 - base can round to 360, which has to become 0 to stay below the upper
    // bound.
    return result >= 360.0f ? result - 360.0f : result;
}

}  // namespace common::Utils
