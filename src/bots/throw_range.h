#pragma once
// How far a grenade flies: the flight speed curve of a throw method, integrated over the flight,
// scaled by the share of the maximum force. The bot picks the method and force that land the
// grenade at a distance (bounces left aside).
#include <vector>

#include "common/curve.h"

namespace character {
class NadeThrow;
}

namespace bots {

// Distance flown at full force with this speed curve.
float FullForceReach(const common::Curve& speedCurve);

struct ThrowChoice {
    int method = 0;
    float force = 100;
};

// Method 0 unless only the gentler one can land that short (`reaches` holds each method's full-force
// reach); the force in [minForce, maxForce] that lands at `distance`.
ThrowChoice ChooseThrow(const std::vector<float>& reaches, float minForce, float maxForce, float distance);
ThrowChoice ChooseThrow(const character::NadeThrow& nade, float distance);

}  // namespace bots
