#pragma once
// Slows the owner's character down for a moment after each hit; the slow-down wears off linearly.
// Only the owner acts: the other peers do not simulate the character.
#include "common/curve.h"
#include "platform/anim/curve_codec.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/net/network_behaviour.h"

namespace character {

class HealthStateManage;
class MovementControl;

class SpeedOffsetWhenHurt : public platform::NetworkBehaviour {
public:
    platform::Ref<MovementControl> _movementControl;
    // x: health lost in one hit (positive); y: the speed offset it causes (between -1 and 0).
    common::Curve speedOffsetCurve;
    // Offset units per second back towards 0.
    float speedOffsetRecoverSpeed = 1;
    float _currentSpeedOffsetPercentage = 0;

    // Listener of HealthStateManage.onHurt: `damage` is the health change (zero or negative).
    void OnHurt(HealthStateManage* healthStateManage, float damage);

    float SpeedOffsetPercentage() const { return _currentSpeedOffsetPercentage; }

    void Start() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<SpeedOffsetWhenHurt>& t);

private:
    // Stores the offset here and in the movement component.
    void SetSpeedOffsetPercentage(float value);
};

}  // namespace character
