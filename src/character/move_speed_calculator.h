#pragma once
// Measures, on every peer, how fast the character actually moves: distance per fixed step. Gun
// scatter and footsteps read the measurement.
#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/registry.h"

namespace character {

class MoveSpeedCalculator : public platform::Component {
public:
    // Position at the previous fixed step; the first measurement is taken against the origin.
    common::Vec2 _lastPosition;
    // Raised every fixed step with the measured speed.
    platform::Event<float> onSpeedChange;
    // World units per second.
    float speed = 0;

    void FixedUpdate() override;
    static void Describe(platform::TypeBuilder<MoveSpeedCalculator>& t);
};

}  // namespace character
