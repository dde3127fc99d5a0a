/*
 * Turns stored stick input into body velocity on the owning peer. Move only records the input, and
 * FixedUpdate rotates it into the world, scales it by EffectiveSpeed and moves the velocity
 * towards that target; Rotate acts at once. On the server, FixedUpdate also hands TopSpeed to the
 * NetworkTransform of characters it does not own. A movement freeze skips the velocity step, while
 * its change handler brings the body to a halt.
 */
#include "character/movement_control.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "character/posture_control.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace character {

using common::Vec2;

void MovementControl::Awake() {
    _rigidbody = GetComponent<platform::Rigidbody2D>();
    // Every peer hears the flag: a freeze stops the owner's body the moment the change arrives.
    freezingMove.onValueChanged.Add(this, &MovementControl::OnFreezingMoveChanged);
}

// Warns once per component, so bad input arriving every frame cannot flood the log.
bool MovementControl::CheckFinite(bool finite, const char* operation) {
    if (finite) return true;
    if (!warnedNonFinite_) {
        warnedNonFinite_ = true;
        world().log().Warning(fmt::format("MovementControl.{} on \"{}\": the value is not finite; ignored",
                                          operation, gameObject().name));
    }
    return false;
}

// The input is stored even during a freeze and persists until the next call, so a stick still held
// takes effect when the freeze ends.
void MovementControl::Move(Vec2 moveInput) {
    if (!CheckFinite(moveInput.IsFinite(), "Move")) return;
    if (!IsOwner()) return;
    // The controls deliver each axis in [-1, 1]; anything beyond would be a speed hack on the owner.
    _moveInput = {common::Clamp(moveInput.x, -1, 1), common::Clamp(moveInput.y, -1, 1)};
}

void MovementControl::Rotate(float angle) {
    if (!CheckFinite(std::isfinite(angle), "Rotate")) return;
    if (freezingRot.Value() || !IsOwner()) return;
    // Kept within one turn so that a long match never costs the angle its precision.
    if (platform::Rigidbody2D* body = _rigidbody.get()) {
        // std::remainder keeps the result within -180 to 180: 170 + 20 becomes -170.
        body->SetRotation(std::remainder(body->rotation() + angle, 360.0f));
    } else {
        transform().SetRotation(std::remainder(transform().rotation() + angle, 360.0f));
    }
}

float MovementControl::EffectiveSpeed() const {
    // A base of 3, coefficient 1 and offset -0.25 give 3 - 0.75 = 2.25.
    return currentSpeed * speedCoefficient + currentSpeed * speedCoefficient * currentSpeedOffsetPercentage;
}

// An upper bound: it takes the fastest posture, and counts a coefficient below 1 as 1 and a
// slow-down as none. Base 3 without a posture component, coefficient 0.8 and offset -0.25 still
// give about 4.24.
float MovementControl::TopSpeed() const {
    float base = currentSpeed;
    if (const auto* posture = GetComponent<PostureControl>())
        base = std::max({base, posture->runSpeed, posture->walkSpeed, posture->squadSpeed});
    // Each axis of the input reaches 1, so a diagonal is sqrt(2) times as fast.
    return std::sqrt(2.0f) * base * std::max(1.0f, speedCoefficient) *
           (1 + std::max(0.0f, currentSpeedOffsetPercentage));
}

void MovementControl::FixedUpdate() {
    if (IsServer() && IsSpawned() && !IsOwner()) {
        if (!_transform) _transform = GetComponent<platform::NetworkTransform>();
        // Refreshed every step, because the speeds it is built from can change during play.
        if (platform::NetworkTransform* nt = _transform.get()) nt->ownerTopSpeed = TopSpeed();
    }
    if (freezingMove.Value() || !IsOwner()) return;
    platform::Rigidbody2D* body = _rigidbody.get();
    if (!body) return;
    const Vec2 direction = transform().TransformDirection(_moveInput);
    const float speed = EffectiveSpeed();
    const Vec2 target = direction * speed;
    const Vec2 v = body->velocity();
    const Vec2 diff = target - v;
    // Already at the target, so the body's velocity is not written again.
    if (diff.SqrLength() < 1e-10f) return;
    // The fraction of the gap closed this step: a rate of 1 with 0.02 s steps closes 2 %, so a gap
    // of 3 adds 0.06. The gap shrinks each step, and the tolerance ends the approach by taking the
    // target exactly.
    const float share = movingStateChangeSpeed * world().fixedDeltaTime;
    const auto approach = [&](float targetAxis, float vAxis, float diffAxis) {
        return std::fabs(diffAxis) <= movingStateChangeTolerability ? targetAxis : vAxis + diffAxis * share;
    };
    body->SetVelocity({approach(target.x, v.x, diff.x), approach(target.y, v.y, diff.y)});
}

void MovementControl::OnFreezingMoveChanged(bool, bool current) {
    // Lifting the freeze needs no action here; the owner's next FixedUpdate builds the speed up
    // again from the stored input.
    if (!current) return;
    if (platform::Rigidbody2D* body = _rigidbody.get()) body->SetVelocity({0, 0});
}

void MovementControl::Describe(platform::TypeBuilder<MovementControl>& t) {
    t.Field("currentSpeed", &MovementControl::currentSpeed)
        .Field("movingStateChangeSpeed", &MovementControl::movingStateChangeSpeed)
        .Field("movingStateChangeTolerability", &MovementControl::movingStateChangeTolerability)
        .Field("currentSpeedOffsetPercentage", &MovementControl::currentSpeedOffsetPercentage)
        .Field("speedCoefficient", &MovementControl::speedCoefficient)
        .Operation("Move", &MovementControl::Move)
        .Operation("Rotate", &MovementControl::Rotate);
}

VELKOR_COMPONENT(MovementControl);

}  // namespace character
