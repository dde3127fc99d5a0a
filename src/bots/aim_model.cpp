/*
 * Turns a skill value into aiming limits, and those into a bot's aim offset and its turn within
 * one frame. Engage draws the error's amplitudes once per engagement; At only reads them. Before
 * the first Engage the error is zero.
 */
#include "bots/aim_model.h"

#include <algorithm>
#include <cmath>

#include "bots/skill.h"
#include "common/vec.h"

namespace bots {

AimProfile AimProfile::FromSkill(float skill) {
    const float s = common::Clamp01(skill);
    AimProfile p;
    p.reactionTime = kSkill.reactionTime.At(s);
    p.initialError = kSkill.initialError.At(s);
    p.errorHalfLife = kSkill.errorHalfLife.At(s);
    p.residualError = kSkill.residualError.At(s);
    p.turnSpeed = kSkill.turnSpeed.At(s);
    p.recoilPull = kSkill.recoilPull.At(s);
    p.fireTolerance = kSkill.fireTolerance.At(s);
    return p;
}

void AimError::Engage(double now, const AimProfile& profile, common::Random& random) {
    start_ = now;
    const float sign = random.Value() < 0.5f ? -1.0f : 1.0f;
    // Half to all of initialError, to either side: 6 gives 3 to 6 degrees.
    initial_ = sign * profile.initialError * random.Range(0.5f, 1.0f);
    residual_ = profile.residualError * random.Range(-1.0f, 1.0f);
}

float AimError::At(double now, const AimProfile& profile) const {
    const auto t = static_cast<float>(std::max(0.0, now - start_));
    const float halfLife = std::max(profile.errorHalfLife, 1e-3f);
    // A slow sway keeps the residual error from being a fixed offset.
    const float sway = std::sin(t * 2.3f + initial_);
    // With initial_ 4 and a half-life of 0.3 s, 0.6 s leaves 1 degree plus the sway.
    return initial_ * std::exp2(-t / halfLife) + residual_ * sway;
}

float TurnStep(float delta, float maxSpeed, float dt) {
    const float limit = std::max(maxSpeed, 0.0f) * std::max(dt, 0.0f);
    // Closes most of a small gap in one frame, like a hand easing onto the target.
    const float eased = delta * 0.6f;
    // At a limit of 9, a gap of 20 turns 9, 5 turns 3, and 0.3 closes whole instead of shrinking
    // forever.
    const float wanted = std::fabs(delta) < limit ? (std::fabs(delta) < 0.5f ? delta : eased) : delta;
    return std::clamp(wanted, -limit, limit);
}

}  // namespace bots
