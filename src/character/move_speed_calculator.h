#pragma once
// Measures, on every peer, how fast the character actually moves: distance per fixed step. Gun
// scatter (on the server) and footsteps (on the owner) read the measurement.
//
// Where the pose arrives from the network instead of being simulated here (a NetworkTransform
// without authority on this peer: the server and the other clients), it changes in jumps at the
// transform tick rate, not every step; a per-step distance would read 0 and twice the real speed
// by turns. There the distance is taken over the last `replicatedMeasureWindow` seconds of steps.
#include <array>

#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace platform {
class NetworkTransform;
}

namespace character {

class MoveSpeedCalculator : public platform::Component {
public:
    // Position at the previous fixed step; the first measurement is taken against the origin.
    common::Vec2 _lastPosition;
    // Raised every fixed step with the measured speed.
    platform::Event<float> onSpeedChange;
    // World units per second.
    float speed = 0;
    // Seconds of steps a replicated pose is measured over (at most kMaxWindowSteps steps).
    float replicatedMeasureWindow = 0.2f;

    static constexpr int kMaxWindowSteps = 16;

    void Awake() override;
    void FixedUpdate() override;
    static void Describe(platform::TypeBuilder<MoveSpeedCalculator>& t);

private:
    bool PoseIsReplicated() const;
    platform::Ref<platform::NetworkTransform> networkTransform_;
    // Positions of the previous steps, newest last (a ring of kMaxWindowSteps).
    std::array<common::Vec2, kMaxWindowSteps> past_{};
    int pastCount_ = 0, pastHead_ = 0;
};

}  // namespace character
