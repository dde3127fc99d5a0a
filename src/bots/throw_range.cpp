#include "bots/throw_range.h"

#include <algorithm>

#include "character/nade_throw.h"

namespace bots {

float FullForceReach(const common::Curve& speedCurve) {
    const auto& keys = speedCurve.keys();
    if (keys.empty()) return 0;
    const float end = keys.back().time;
    const float start = std::min(0.0f, end);
    // Trapezoids on a fine step; the curves are smooth enough for this to be close.
    constexpr int kSteps = 64;
    const float h = (end - start) / kSteps;
    float sum = 0;
    for (int i = 0; i < kSteps; ++i) {
        const float a = speedCurve.Evaluate(start + h * static_cast<float>(i));
        const float b = speedCurve.Evaluate(start + h * static_cast<float>(i + 1));
        sum += (std::max(a, 0.0f) + std::max(b, 0.0f)) * 0.5f * h;
    }
    return sum;
}

ThrowChoice ChooseThrow(const std::vector<float>& reaches, float minForce, float maxForce, float distance) {
    ThrowChoice c;
    if (reaches.empty() || maxForce <= 0) return c;
    const float minShare = std::clamp(minForce / maxForce, 0.0f, 1.0f);
    c.method = 0;
    // The overhand throw cannot land closer than at its least force: the other one may.
    if (reaches.size() > 1 && reaches[0] * minShare > distance && reaches[1] > 0) c.method = 1;
    const float reach = reaches[static_cast<size_t>(c.method)];
    const float share = reach > 0 ? distance / reach : 1.0f;
    c.force = std::clamp(share * maxForce, minForce, maxForce);
    return c;
}

ThrowChoice ChooseThrow(const character::NadeThrow& nade, float distance) {
    std::vector<float> reaches;
    for (const auto& m : nade.throwMethods) reaches.push_back(FullForceReach(m.speedCurve));
    return ChooseThrow(reaches, nade.minForce, nade.maxForce, distance);
}

}  // namespace bots
