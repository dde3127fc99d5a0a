#pragma once
// Drives the character's rigid body from the local stick input and turns it. Movement is
// owner-authoritative: only the peer that owns the character changes its velocity and rotation; the
// transform replication carries the pose to everyone else. The server steers it only through the two
// replicated freeze flags.
#include "common/vec.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/net/network_behaviour.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_variable.h"
#include "platform/physics/rigidbody2d.h"

namespace character {

class MovementControl : public platform::NetworkBehaviour {
public:
    platform::Ref<platform::Rigidbody2D> _rigidbody;
    // Base speed in world units per second; the posture writes it.
    float currentSpeed = 3;
    // Share of the remaining velocity difference closed per second.
    float movingStateChangeSpeed = 1;
    // Per-axis distance to the target velocity below which the target is taken at once.
    float movingStateChangeTolerability = 0.1f;
    // Relative speed change of the hurt slow-down (-0.25: 25 % slower).
    float currentSpeedOffsetPercentage = 0;
    // Factor of the held item kind.
    float speedCoefficient = 1;
    // The last stick input in the character's own frame (x right, y front).
    common::Vec2 _moveInput;

    platform::NetworkVariable<bool> freezingMove{this, false};
    platform::NetworkVariable<bool> freezingRot{this, false};

    // Stick input; ignored unless this peer owns the character.
    void Move(common::Vec2 moveInput);
    // Turns by `angle` degrees counter-clockwise; ignored unless this peer owns the character, and
    // while rotation is frozen.
    void Rotate(float angle);

    // The speed the input drives towards at full stick.
    float EffectiveSpeed() const;
    // The fastest the owner may move whatever it holds or however it stands, diagonal input
    // included: the server refuses faster poses. It reads no state the owner may change before the
    // server hears of it (posture, held item), so a change in flight never makes a move look too fast.
    float TopSpeed() const;

    void Awake() override;
    void FixedUpdate() override;
    static void Describe(platform::TypeBuilder<MovementControl>& t);

private:
    void OnFreezingMoveChanged(bool previous, bool current);
    bool CheckFinite(bool finite, const char* operation);
    bool warnedNonFinite_ = false;
    platform::Ref<platform::NetworkTransform> _transform;
};

}  // namespace character
