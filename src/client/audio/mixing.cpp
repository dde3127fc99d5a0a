/*
 * Turns a sound's offset from the listener into a gain and a stereo balance, keeping no state.
 */
#include "client/audio/mixing.h"

#include <algorithm>

namespace client {

float DistanceGain(float distance, const MixRules& r) {
    // Negated so that a NaN distance also returns here.
    if (!(distance > r.nearDistance)) return 1;
    if (distance >= r.farDistance) return 0;
    float gain = 1 / (1 + (distance - r.nearDistance) / std::max(r.halvingDistance, 1e-3f));
    // With the defaults, distance 42 has 1/6 so far, times 6/12 here: about 0.083.
    if (distance > r.fadeStart && r.farDistance > r.fadeStart)
        gain *= (r.farDistance - distance) / (r.farDistance - r.fadeStart);
    return gain;
}

StereoLevels Pan(common::Vec2 offset, common::Vec2 right, const MixRules& r) {
    const float side = std::clamp(common::Dot(offset, right) / std::max(r.panDistance, 1e-3f), -1.0f, 1.0f);
    // With the defaults, 4 units to the right: side 0.5, so left 0.65 and right 1.
    const float far = 1 - (1 - r.farEarLevel) * std::abs(side);
    return side >= 0 ? StereoLevels{far, 1} : StereoLevels{1, far};
}

}  // namespace client
