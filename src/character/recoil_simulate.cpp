/*
 * Plays recoil as a rotation of the character. Fire reads the pattern for a shot and sets up a
 * kick from the present angle to the target; Update then plays that kick over recoilTime and, once
 * it has ended, lets the angle fall back to 0. Both phases go through TurnTo, which alone changes
 * _currentAngle.
 */
#include "character/recoil_simulate.h"

#include <algorithm>
#include <cmath>

#include "character/movement_control.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace character {

void RecoilSimulate::Awake() {
    _movementControl = GetComponent<MovementControl>();
}

void RecoilSimulate::Fire(int32_t bulletIndex) {
    const float last = recoilAngleChangeCurve.lastKey().time;
    // A gun without a magazine size still reads the pattern: as if it spanned one bullet.
    const int32_t bullets = std::max<int32_t>(maxBullet, 1);
    // With a last key at 1 and maxBullet 30, shot 15 reads the pattern at 0.5.
    const float target = recoilAngleChangeCurve.Evaluate(last / static_cast<float>(bullets) *
                                                         static_cast<float>(bulletIndex)) *
                         recoilAngleCoefficient;
    // A NaN stored in the angle would spoil every later kick and recovery.
    if (!std::isfinite(target)) return;
    _recoiling = true;
    // The pattern gives absolute angles, so the kick covers just the remainder: from 2 to a target
    // of 5 it turns 3. A shot during a kick replaces it from the angle reached.
    _targetAngleDelta = target - _currentAngle;
    _recoilStartAngle = _currentAngle;
    _recoilStartTime = world().time();
}

void RecoilSimulate::Update() {
    if (_recoiling) {
        float t = static_cast<float>(world().time() - _recoilStartTime);
        // Clamping makes the last frame read the curve at exactly 1, however long that frame was.
        if (t >= recoilTime) {
            t = recoilTime;
            _recoiling = false;
        }
        // A kick without duration is done at once.
        const float share = recoilTime > 0 ? t / recoilTime : 1.0f;
        TurnTo(recoilAnimationCurve.Evaluate(share) * _targetAngleDelta + _recoilStartAngle);
        return;
    }
    if (_currentAngle == 0) return;
    const float s = recoverSpeedCurve.Evaluate(std::fabs(_currentAngle) / maxAngleOffset);
    const float step = s * world().deltaTime();
    if (!std::isfinite(step)) return;
    // Stops at 0 instead of swinging past it: an angle of 1 with a step of 1.5 ends at 0.
    TurnTo(_currentAngle > 0 ? std::max(_currentAngle - step, 0.0f) : std::min(_currentAngle + step, 0.0f));
}

void RecoilSimulate::TurnTo(float angle) {
    const float delta = angle - _currentAngle;
    // Dropped by the movement while rotation is frozen; the recoil angle moves on regardless.
    if (MovementControl* m = _movementControl.get(); m && delta != 0) m->Rotate(delta);
    _currentAngle = angle;
}

void RecoilSimulate::Describe(platform::TypeBuilder<RecoilSimulate>& t) {
    t.Field("recoverSpeedCurve", &RecoilSimulate::recoverSpeedCurve)
        .Field("recoilAngleChangeCurve", &RecoilSimulate::recoilAngleChangeCurve)
        .Field("recoilAnimationCurve", &RecoilSimulate::recoilAnimationCurve)
        .Field("maxAngleOffset", &RecoilSimulate::maxAngleOffset)
        .Field("recoilAngleCoefficient", &RecoilSimulate::recoilAngleCoefficient)
        .Field("maxBullet", &RecoilSimulate::maxBullet)
        .Field("recoilTime", &RecoilSimulate::recoilTime)
        .Operation("Fire", &RecoilSimulate::Fire);
}

VELKOR_COMPONENT(RecoilSimulate);

}  // namespace character
