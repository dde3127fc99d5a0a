#pragma once
// Turns the gyroscope's rotation rate into a scaled vector each frame, skipping repeated readings.
#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/registry.h"

namespace controls {

class GyroRotationInput : public platform::Component {
public:
    bool syncUpdateWithTargetFrame = true;
    float updateInterval = 0.1f;
    bool unbiasedRotationRate = true;
    platform::Event<common::Vec3> onRotationChange;
    float sensitivity = 10;
    bool reverseX = false, reverseY = false, reverseZ = false;

    void Start() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<GyroRotationInput>& t);

private:
    common::Vec3 _lastRotation;
};

}  // namespace controls
