/*
 * Derives a speed each fixed step by dividing the distance from an earlier position by the time
 * between the two. The earlier position comes from a ring of past steps: the previous one for a
 * locally simulated pose, one further back for a replicated pose. The ring is updated after the
 * measurement, so its head is still the previous step while measuring.
 */
#include "character/move_speed_calculator.h"

#include <algorithm>
#include <cmath>

#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/net/network_transform.h"

namespace character {

void MoveSpeedCalculator::Awake() {
    networkTransform_ = GetComponent<platform::NetworkTransform>();
}

bool MoveSpeedCalculator::PoseIsReplicated() const {
    const platform::NetworkTransform* nt = networkTransform_.get();
    return nt && nt->IsSpawned() && !nt->HasAuthority();
}

void MoveSpeedCalculator::FixedUpdate() {
    const float dt = world().fixedDeltaTime;
    const common::Vec2 p = transform().position().xy();
    // Seeding guarantees one entry, which the clamp below needs for its upper limit to be at least
    // 1.
    if (pastCount_ == 0) {
        past_[0] = _lastPosition;
        pastHead_ = 0;
        pastCount_ = 1;
    }
    int steps = 1;
    if (PoseIsReplicated() && dt > 0) {
        // With a 0.2 s window and 0.02 s steps this is 10 steps, fewer while the ring is still
        // filling.
        const int window = static_cast<int>(std::lround(replicatedMeasureWindow / dt));
        steps = std::clamp(window, 1, std::min(kMaxWindowSteps, pastCount_));
    }
    // The position `steps` steps ago; with one step it is _lastPosition.
    const int index = (pastHead_ - (steps - 1) + kMaxWindowSteps) % kMaxWindowSteps;
    // Adding the ring size keeps the index non-negative: head 2 and 5 steps give (2 - 4 + 16) % 16
    // = 14.
    speed = common::Distance(p, past_[static_cast<size_t>(index)]) / (dt * static_cast<float>(steps));
    onSpeedChange.Raise(speed);
    _lastPosition = p;
    pastHead_ = (pastHead_ + 1) % kMaxWindowSteps;
    past_[static_cast<size_t>(pastHead_)] = p;
    pastCount_ = std::min(pastCount_ + 1, kMaxWindowSteps);
}

void MoveSpeedCalculator::Describe(platform::TypeBuilder<MoveSpeedCalculator>& t) {
    t.Field("replicatedMeasureWindow", &MoveSpeedCalculator::replicatedMeasureWindow)
        .EventField("onSpeedChange", &MoveSpeedCalculator::onSpeedChange);
}

VELKOR_COMPONENT(MoveSpeedCalculator);

}  // namespace character
