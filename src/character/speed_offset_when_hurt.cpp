/*
 * Changes the owner's movement speed when it is hurt and lets the change fade. OnHurt turns the
 * damage into an offset through a curve, and Update moves that offset back to 0 at a constant
 * rate. Both write through SetSpeedOffsetPercentage, which keeps this component's value and the
 * movement's copy in step.
 */
#include "character/speed_offset_when_hurt.h"

#include <algorithm>
#include <cmath>

#include "character/health_state_manage.h"
#include "character/movement_control.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace character {

void SpeedOffsetWhenHurt::Start() {
    _movementControl = GetComponent<MovementControl>();
    // Without a health component nothing is subscribed and no hurt reaches OnHurt.
    if (auto* health = GetComponent<HealthStateManage>())
        health->onHurt.Add(this, &SpeedOffsetWhenHurt::OnHurt);
}

void SpeedOffsetWhenHurt::OnHurt(HealthStateManage*, float damage) {
    if (!IsOwner()) return;
    // The curve is read by the size of the damage, so its sign does not matter.
    float a = speedOffsetCurve.Evaluate(std::fabs(damage));
    if (!std::isfinite(a)) return;
    // With -0.5 in force, a hit worth -0.3 is ignored and one worth -0.7 takes over; nothing goes
    // below -1.
    a = std::max(a, -1.0f);
    // A stronger slow-down replaces a weaker one; a weaker one never shortens a stronger one.
    if (_currentSpeedOffsetPercentage > a) SetSpeedOffsetPercentage(a);
}

void SpeedOffsetWhenHurt::Update() {
    const float offset = _currentSpeedOffsetPercentage;
    // Only the owner ever holds an offset; the usual 0 costs no ownership lookup.
    if (offset == 0 || !IsOwner()) return;
    // At a recovery speed of 0.5, an offset of -0.5 is gone after one second.
    const float step = speedOffsetRecoverSpeed * world().deltaTime();
    if (offset > 0)
        SetSpeedOffsetPercentage(std::max(offset - step, 0.0f));
    else if (offset < 0)
        SetSpeedOffsetPercentage(std::min(offset + step, 0.0f));
}

void SpeedOffsetWhenHurt::SetSpeedOffsetPercentage(float value) {
    _currentSpeedOffsetPercentage = value;
    if (MovementControl* m = _movementControl.get()) m->currentSpeedOffsetPercentage = value;
}

void SpeedOffsetWhenHurt::Describe(platform::TypeBuilder<SpeedOffsetWhenHurt>& t) {
    t.Field("speedOffsetCurve", &SpeedOffsetWhenHurt::speedOffsetCurve)
        .Field("speedOffsetRecoverSpeed", &SpeedOffsetWhenHurt::speedOffsetRecoverSpeed);
}

VELKOR_COMPONENT(SpeedOffsetWhenHurt);

}  // namespace character
