#pragma once
// Plain types of the 2D physics: contact filters, query hits, body kinds, and data values that are
// checked as they load (so bad data fails naming its file, object and field).
#include <limits>
#include <string>
#include <vector>

#include "common/vec.h"
#include "platform/core/field_codec.h"
#include "platform/core/layers.h"
#include "platform/core/object.h"

namespace platform {

class Collider2D;
class Rigidbody2D;
class Transform;
using common::Vec2;

inline constexpr float kUnlimitedDistance = std::numeric_limits<float>::infinity();

// Which colliders a query or contact considers. Default-constructed it takes every layer and no
// triggers; `NoFilter()` takes everything.
struct ContactFilter2D {
    bool useTriggers = false;
    bool useLayerMask = false;
    LayerMask layerMask{};

    static ContactFilter2D NoFilter() { return {true, false, {}}; }
    static ContactFilter2D ForLayers(LayerMask mask, bool triggers) { return {triggers, true, mask}; }
    ContactFilter2D& SetLayerMask(LayerMask mask) {
        layerMask = mask;
        useLayerMask = true;
        return *this;
    }
    bool AcceptsLayer(int layer) const { return !useLayerMask || layerMask.Contains(layer); }
    bool operator==(const ContactFilter2D&) const = default;
};

// One hit of a ray, line or collider cast. `point` lies on the hit collider's surface, `normal` is
// that surface's unit normal facing the query, `distance` is how far the ray (or the swept shape)
// travelled, `fraction` that distance over the query's length. A ray that starts inside a collider
// hits it at distance 0 with the normal opposite to the ray.
struct RaycastHit2D {
    Ref<Collider2D> collider;
    Vec2 point;
    Vec2 normal;
    float distance = 0;
    float fraction = 0;

    explicit operator bool() const { return static_cast<bool>(collider); }
    Rigidbody2D* rigidbody() const;
    Transform* transform() const;
};

enum class RigidbodyType2D { Dynamic = 0, Kinematic = 1, Static = 2 };
enum class ForceMode2D { Force = 0, Impulse = 1 };
enum class CollisionDetectionMode2D { Discrete = 0, Continuous = 1 };

template <>
struct EnumNames<RigidbodyType2D> {
    static constexpr const char* const names[] = {"Dynamic", "Kinematic", "Static"};
    static constexpr int count = 3;
};
template <>
struct EnumNames<CollisionDetectionMode2D> {
    static constexpr const char* const names[] = {"Discrete", "Continuous"};
    static constexpr int count = 2;
};

// A contact filter in data: {"useTriggers": bool, "useLayerMask": bool, "layerMask": mask}. Giving
// a "layerMask" without "useLayerMask" turns layer filtering on.
template <>
struct FieldCodec<ContactFilter2D> {
    static constexpr bool supported = true;
    static const char* Name() { return "ContactFilter2D"; }
    static void Read(const Json& j, ContactFilter2D& out, const LoadContext& ctx);
    static bool FromValue(const Value&, ContactFilter2D&) { return false; }
};

// ---- values checked as they load

namespace physics_rules {
// Each returns why a value is unusable, or "" when it is fine.
struct Finite {
    static std::string Check(float v);
    static std::string Check(Vec2 v);
};
struct PositiveSize {
    static std::string Check(Vec2 v);
};
struct PositiveRadius {
    static std::string Check(float v);
};
struct PositiveMass {
    static std::string Check(float v);
};
struct NonNegative {
    static std::string Check(float v);
};
// A polygon outline: empty (no shape yet), or at least 3 distinct finite points enclosing an area,
// without crossing edges.
struct Outline {
    static std::string Check(const std::vector<Vec2>& points);
};
// An edge chain: at least 2 distinct finite points.
struct EdgeChain {
    static std::string Check(const std::vector<Vec2>& points);
};
}  // namespace physics_rules

// A data value of type T that must pass Rule; components take it through a write-only property.
template <typename T, typename Rule>
struct Checked {
    T value{};
};

template <typename T, typename Rule>
struct FieldCodec<Checked<T, Rule>> {
    static constexpr bool supported = true;
    static const char* Name() { return FieldCodec<T>::Name(); }
    static void Read(const Json& j, Checked<T, Rule>& out, const LoadContext& ctx) {
        FieldCodec<T>::Read(j, out.value, ctx);
        if (std::string why = Rule::Check(out.value); !why.empty()) ctx.Fail(why);
    }
    static bool FromValue(const Value& v, Checked<T, Rule>& out) {
        T tmp{};
        if (!FieldCodec<T>::FromValue(v, tmp) || !Rule::Check(tmp).empty()) return false;
        out.value = tmp;
        return true;
    }
};

}  // namespace platform
