#pragma once
// Turns the owner's character when it fires: each shot kicks the facing to the angle the gun's
// recoil pattern gives for that shot's number in the burst, and between kicks the facing drifts back.
// The kick is a real rotation (through MovementControl.Rotate), so the player must pull against it.
#include <cstdint>

#include "common/curve.h"
#include "platform/anim/curve_codec.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace character {

class MovementControl;

class RecoilSimulate : public platform::Component {
public:
    platform::Ref<MovementControl> _movementControl;
    // x: |current angle| / maxAngleOffset; y: degrees per second back towards 0.
    common::Curve recoverSpeedCurve;
    // The pattern: x from 0 to its last key's x (bullet maxBullet); y: the absolute recoil angle.
    common::Curve recoilAngleChangeCurve;
    // x: share of recoilTime elapsed; y: share of the kick done.
    common::Curve recoilAnimationCurve;
    float maxAngleOffset = 90;
    // The posture's factor of the pattern.
    float recoilAngleCoefficient = 1;
    // Bullets the pattern spans (the magazine size of the gun in hand).
    int32_t maxBullet = 30;
    // Seconds one kick lasts.
    float recoilTime = 0.04f;

    bool _recoiling = false;
    float _currentAngle = 0;
    float _targetAngleDelta = 0;
    double _recoilStartTime = 0;  // the game clock, kept whole so long sessions lose no precision
    float _recoilStartAngle = 0;

    // Starts the kick of shot number `bulletIndex` (1 for the first shot of a burst).
    void Fire(int32_t bulletIndex);
    // Degrees the recoil has turned the character away from where it would be.
    float CurrentAngle() const { return _currentAngle; }

    void Awake() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<RecoilSimulate>& t);

private:
    void TurnTo(float angle);
};

}  // namespace character
