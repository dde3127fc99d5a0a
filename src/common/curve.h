#pragma once
// A keyframed curve: tuning values that vary with distance, time or speed (damage falloff, scatter,
// recoil, grenade flight, flash and fire strength, bomb beeps).
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace common {

struct Keyframe {
    float time = 0;
    float value = 0;
    // Slopes (value per unit of time) arriving at and leaving the key; an infinite one makes the
    // segment a step that holds the earlier key's value until the later key.
    float inTangent = 0;
    float outTangent = 0;
    bool operator==(const Keyframe&) const = default;
};

class Curve {
public:
    Curve() = default;
    // Keys are kept in time order.
    explicit Curve(std::vector<Keyframe> keys);
    // Keys with flat tangents.
    static Curve Flat(const std::vector<std::pair<float, float>>& points);
    // Straight lines between the points.
    static Curve Linear(const std::vector<std::pair<float, float>>& points);

    // Cubic Hermite between the neighbouring keys; the first or last key's value outside them; 0 for a
    // curve without keys.
    float Evaluate(float t) const;

    // Number of keys.
    int length() const { return static_cast<int>(keys_.size()); }
    bool empty() const { return keys_.empty(); }
    const std::vector<Keyframe>& keys() const { return keys_; }
    const Keyframe& operator[](int i) const { return keys_[static_cast<size_t>(i)]; }
    // The key with the largest time; an all-zero key for a curve without keys.
    const Keyframe& lastKey() const;

    // Inserts a key at its place in time order (after keys of equal time).
    void AddKey(const Keyframe& key);

    bool operator==(const Curve&) const = default;

private:
    std::vector<Keyframe> keys_;
};

// Reads a curve from its data forms:
//   {"keys": [[t, v, inTangent, outTangent], ...]}  (an entry [t, v] has flat tangents)
//   [[t, v], ...]                                    flat tangents
//   {"linear": [[t, v], ...]}                        straight lines between the points
// Tangents may be "inf" / "-inf". Key times must not decrease. On bad data returns false, leaves `out`
// unchanged and says what was wrong in `error`.
bool CurveFromJson(const nlohmann::json& j, Curve& out, std::string& error);

// The {"keys": ...} form, which reads back to an equal curve.
nlohmann::json CurveToJson(const Curve& curve);

}  // namespace common
