/*
 * Switches the gyroscope on at start and sets how often it reports, then during updates picks one
 * of its two rotation rates, scales it, flips the chosen axes and raises onRotationChange with the
 * result.
 */
#include "controls/gyro_rotation_input.h"

#include "platform/core/application.h"
#include "platform/core/world.h"
#include "platform/input/input_system.h"

namespace controls {

void GyroRotationInput::Start() {
    auto& gyro = world().Get<platform::InputSystem>().gyroscope;
    gyro.enabled = true;
    const int fps = world().app().targetFrameRate;
    // The fps > 0 test guards the division and falls back to updateInterval; a target of 60 gives
    // about 0.0167. Both fields are read only here, so changing them after Start has no effect.
    gyro.updateInterval =
        syncUpdateWithTargetFrame && fps > 0 ? 1.0f / static_cast<float>(fps) : updateInterval;
}

void GyroRotationInput::Update() {
    const auto& gyro = world().Get<platform::InputSystem>().gyroscope;
    const common::Vec3 r = unbiasedRotationRate ? gyro.rotationRateUnbiased : gyro.rotationRate;
    const float dx = r.x - _lastRotation.x, dy = r.y - _lastRotation.y, dz = r.z - _lastRotation.z;
    if (dx * dx + dy * dy + dz * dz < 1e-10f) return;
    // A rate of 0.2 at sensitivity 10 becomes 2, or -2 when that axis is reversed.
    common::Vec3 v{r.x * sensitivity, r.y * sensitivity, r.z * sensitivity};
    if (reverseX) v.x = -v.x;
    if (reverseY) v.y = -v.y;
    if (reverseZ) v.z = -v.z;
    onRotationChange.Raise(v);
    _lastRotation = v;
}

void GyroRotationInput::Describe(platform::TypeBuilder<GyroRotationInput>& t) {
    t.Field("syncUpdateWithTargetFrame", &GyroRotationInput::syncUpdateWithTargetFrame)
        .Field("updateInterval", &GyroRotationInput::updateInterval)
        .Field("unbiasedRotationRate", &GyroRotationInput::unbiasedRotationRate)
        .Field("sensitivity", &GyroRotationInput::sensitivity)
        .Field("reverseX", &GyroRotationInput::reverseX)
        .Field("reverseY", &GyroRotationInput::reverseY)
        .Field("reverseZ", &GyroRotationInput::reverseZ)
        .EventField("onRotationChange", &GyroRotationInput::onRotationChange);
}

VELKOR_COMPONENT(GyroRotationInput);

}  // namespace controls
