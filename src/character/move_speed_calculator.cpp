#include "character/move_speed_calculator.h"

#include "platform/core/transform.h"
#include "platform/core/world.h"

namespace character {

void MoveSpeedCalculator::FixedUpdate() {
    const common::Vec2 p = transform().position().xy();
    speed = common::Distance(p, _lastPosition) / world().fixedDeltaTime;
    onSpeedChange.Raise(speed);
    _lastPosition = p;
}

void MoveSpeedCalculator::Describe(platform::TypeBuilder<MoveSpeedCalculator>& t) {
    t.EventField("onSpeedChange", &MoveSpeedCalculator::onSpeedChange);
}

VELKOR_COMPONENT(MoveSpeedCalculator);

}  // namespace character
