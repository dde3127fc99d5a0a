#include "bots/trigger.h"

#include <algorithm>
#include <cmath>

#include "bots/skill.h"
#include "common/vec.h"

namespace bots {

BurstPlan PlanBurst(float distance, float skill, const GunTiming& gun, common::Random& random) {
    const float s = common::Clamp01(skill);
    BurstPlan p;
    // Close up a spray pays; far away only the first, accurate shots do.
    const float closeness = common::Clamp01(1 - (distance - 3) / 15);
    const float longest = gun.fullAuto ? common::Lerp(3, 10, closeness) : common::Lerp(2, 5, closeness);
    p.shots = std::max(1, static_cast<int>(std::lround(longest * random.Range(0.7f, 1.0f))));
    // Skilled bots wait just long enough for the recoil to start over; others dither.
    const float reset = std::max(gun.continuityFireInterval, 0.0f) * 1.1f;
    p.pause = reset + kSkill.burstDither.At(s) * random.Range(0.5f, 1.0f) + (1 - closeness) * 0.1f;
    return p;
}

void Trigger::Reset() {
    state_ = State::Idle;
    down_ = false;
    shots_ = 0;
}

}  // namespace bots
