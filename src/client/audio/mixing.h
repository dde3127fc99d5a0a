#pragma once
// How a positional sound is heard: loudness by distance from the listener and stereo balance by the
// side it comes from, as seen on the screen. Pure arithmetic, so the rules are tested without a device.
#include "common/vec.h"

namespace client {

struct MixRules {
    // Full loudness up to `nearDistance` world units (the own character's sounds, a gun in hand).
    float nearDistance = 2;
    // Beyond `nearDistance` the gain halves every `halvingDistance` units: 1 / (1 + (d - near) / h).
    float halvingDistance = 8;
    // From `fadeStart` to `farDistance` the gain fades linearly to silence; nothing carries further.
    float fadeStart = 36;
    float farDistance = 48;
    // A sound this far to one side is panned fully to it.
    float panDistance = 8;
    // What the far ear keeps of a fully panned sound, so one ear is never silent.
    float farEarLevel = 0.3f;
};

// Gain 0..1 for a sound `distance` world units from the listener.
float DistanceGain(float distance, const MixRules& rules);

// Left and right levels 0..1 for a sound at `offset` from the listener, where `right` is the
// screen's right in world space (unit length).
struct StereoLevels {
    float left = 1, right = 1;
};
StereoLevels Pan(common::Vec2 offset, common::Vec2 right, const MixRules& rules);

}  // namespace client
