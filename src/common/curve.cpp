/*
 * Evaluates keyframed curves and converts them from and to JSON. All the evaluation rests on keys_
 * being in time order: the constructor sorts, AddKey inserts in place, and Evaluate finds its
 * segment by binary search. Straight lines have no mode of their own, as Linear expresses them
 * through tangents on ordinary keys. The JSON reader collects its keys in a local list and assigns
 * the result at the end, so a failed read leaves the caller's curve as it was.
 */
#include "common/curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace common {

// The sort is stable, so keys of equal time keep the order they were given in. That order matters,
// as two such keys form a jump from the first value to the second.
Curve::Curve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

Curve Curve::Flat(const std::vector<std::pair<float, float>>& points) {
    std::vector<Keyframe> keys;
    keys.reserve(points.size());
    for (auto [t, v] : points) keys.push_back({t, v, 0, 0});
    return Curve(std::move(keys));
}

Curve Curve::Linear(const std::vector<std::pair<float, float>>& points) {
    // The slopes below need neighbours in time order, which Flat provides through the sorting
    // constructor.
    Curve c = Flat(points);
    auto& k = c.keys_;
    // Writing i + 1 < size instead of i < size - 1 keeps an empty curve from wrapping the unsigned
    // size around.
    for (size_t i = 0; i + 1 < k.size(); ++i) {
        float dt = k[i + 1].time - k[i].time;
        // Points (0, 0) and (2, 10) give a slope of 5 at both ends of the segment. Points of equal
        // time get 0, which avoids dividing by zero.
        float slope = dt > 0 ? (k[i + 1].value - k[i].value) / dt : 0;
        k[i].outTangent = slope;
        k[i + 1].inTangent = slope;
    }
    // Outside its keys the curve is clamped, so the outer tangents shape nothing; mirror them so every
    // key reads as part of a straight line.
    if (k.size() >= 2) {
        k.front().inTangent = k.front().outTangent;
        k.back().outTangent = k.back().inTangent;
    }
    return c;
}

float Curve::Evaluate(float t) const {
    if (keys_.empty()) return 0;
    const Keyframe& first = keys_.front();
    // NaN lands here too, rather than in the search.
    if (!(t > first.time)) return first.value;
    const Keyframe& last = keys_.back();
    if (t >= last.time) return last.value;
    // The first key later than t; its predecessor is at or before t, so the segment has a positive span.
    auto it = std::upper_bound(keys_.begin(), keys_.end(), t,
                               [](float x, const Keyframe& k) { return x < k.time; });
    // The two early returns leave t strictly between the first and last times, so the search
    // cannot end at end() or begin() and both neighbours exist.
    const Keyframe& b = *it;
    const Keyframe& a = *(it - 1);
    // An infinite slope marks a step. It must be caught before the sum below, which it would turn
    // into infinity or NaN.
    if (!std::isfinite(a.outTangent) || !std::isfinite(b.inTangent)) return a.value;
    const float dt = b.time - a.time;
    // s is the position within the segment, from 0 up to 1. Take keys (0, 0) and (2, 10) with
    // slopes of 5, and t = 0.5: s is 0.25, the four weights are 0.84375, 0.140625, 0.15625 and
    // -0.046875, and the sum is 0 + 1.40625 + 1.5625 - 0.46875 = 2.5, exactly on the line.
    const float s = (t - a.time) / dt;
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1;
    const float h10 = s3 - 2 * s2 + s;
    const float h01 = -2 * s3 + 3 * s2;
    const float h11 = s3 - s2;
    // Tangents are slopes per unit of time while s spans the whole segment, so each is scaled by
    // dt.
    return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

// The fallback key is static so that the returned reference stays valid. A reference to a real key
// may dangle once AddKey has changed the list.
const Keyframe& Curve::lastKey() const {
    static const Keyframe none{};
    return keys_.empty() ? none : keys_.back();
}

void Curve::AddKey(const Keyframe& key) {
    auto it = std::upper_bound(keys_.begin(), keys_.end(), key.time,
                               [](float x, const Keyframe& k) { return x < k.time; });
    keys_.insert(it, key);
}

namespace {

using nlohmann::json;

// The range is checked as a double before narrowing: 1e39 is finite there but too large for a
// float, so it is refused. On failure out stays untouched.
bool ReadFinite(const json& j, float& out) {
    if (!j.is_number()) return false;
    double d = j.get<double>();
    if (!std::isfinite(d) || std::abs(d) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(d);
    return true;
}

// JSON has no number for infinity, so steps are spelled as strings; anything else has to be a
// finite number.
bool ReadTangent(const json& j, float& out) {
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "inf" || s == "Infinity")
            out = std::numeric_limits<float>::infinity();
        else if (s == "-inf" || s == "-Infinity")
            out = -std::numeric_limits<float>::infinity();
        else
            return false;
        return true;
    }
    return ReadFinite(j, out);
}

// On failure keys may hold the entries read so far, so callers should use the list only after a
// true result.
bool ReadKeys(const json& list, bool allowTangents, std::vector<Keyframe>& keys, std::string& error) {
    if (!list.is_array()) {
        error = "expected a list of keys";
        return false;
    }
    keys.clear();
    keys.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const json& e = list[i];
        const std::string where = "key " + std::to_string(i) + ": ";
        // Four elements count just where tangents are allowed: [0, 1, 0, 0] is accepted under
        // "keys" but refused under "linear". Three elements are refused in both.
        const bool withTangents = allowTangents && e.is_array() && e.size() == 4;
        if (!e.is_array() || !(e.size() == 2 || withTangents)) {
            error = where + (allowTangents ? "expected [time, value] or [time, value, inTangent, outTangent]"
                                           : "expected [time, value]");
            return false;
        }
        // A new Keyframe starts with zero tangents, which is what makes a two-element entry flat.
        Keyframe k;
        if (!ReadFinite(e[0], k.time)) {
            error = where + "the time must be a finite number";
            return false;
        }
        if (!ReadFinite(e[1], k.value)) {
            error = where + "the value must be a finite number";
            return false;
        }
        if (withTangents && (!ReadTangent(e[2], k.inTangent) || !ReadTangent(e[3], k.outTangent))) {
            error = where + "a tangent must be a number, \"inf\" or \"-inf\"";
            return false;
        }
        // Equal times pass on purpose of the data: [1, 0] followed by [1, 5] is a jump at time 1.
        if (!keys.empty() && k.time < keys.back().time) {
            error = where + "its time comes before the previous key's";
            return false;
        }
        keys.push_back(k);
    }
    return true;
}

// The library writes a non-finite number as null, which ReadTangent would refuse, so infinities
// become the strings it accepts.
json TangentJson(float t) {
    if (std::isinf(t)) return t > 0 ? json("inf") : json("-inf");
    return json(t);
}

}  // namespace

bool CurveFromJson(const json& j, Curve& out, std::string& error) {
    std::vector<Keyframe> keys;
    if (j.is_array()) {
        if (!ReadKeys(j, false, keys, error)) return false;
        out = Curve(std::move(keys));
        return true;
    }
    // Exactly one member is allowed, so an object with both "keys" and "linear", or with an extra
    // name, is refused.
    if (!j.is_object() || j.size() != 1 || !(j.contains("keys") || j.contains("linear"))) {
        error = "expected {\"keys\": [...]}, {\"linear\": [...]} or a list of [time, value]";
        return false;
    }
    if (auto it = j.find("keys"); it != j.end()) {
        if (!ReadKeys(*it, true, keys, error)) return false;
        out = Curve(std::move(keys));
        return true;
    }
    // The test above leaves "linear" as the one possible member here. That matters because
    // operator[] on a const object requires the key to exist.
    if (!ReadKeys(j["linear"], false, keys, error)) return false;
    std::vector<std::pair<float, float>> points;
    points.reserve(keys.size());
    for (auto& k : keys) points.emplace_back(k.time, k.value);
    out = Curve::Linear(points);
    return true;
}

// A curve built by Linear is written with its computed slopes under "keys"; the "linear" form is
// never written.
json CurveToJson(const Curve& curve) {
    json keys = json::array();
    for (const Keyframe& k : curve.keys())
        keys.push_back({k.time, k.value, TangentJson(k.inTangent), TangentJson(k.outTangent)});
    return json{{"keys", std::move(keys)}};
}

}  // namespace common
