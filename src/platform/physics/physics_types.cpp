/*
 * Turns a hit into its body or transform, loads a contact filter from JSON, and holds the value
 * checks that the `Checked` codec runs. A check hands back text rather than failing by itself, so
 * the codec can pass that text to `ctx.Fail` while loading from JSON, or just return false when
 * converting a `Value`.
 */
#include "platform/physics/physics_types.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/physics/collider2d.h"
#include "platform/physics/polygon_geometry.h"

namespace platform {

Rigidbody2D* RaycastHit2D::rigidbody() const {
    // A miss has no collider to resolve, so this gives null for it as `transform()` does.
    Collider2D* c = collider.get();
    return c ? c->attachedRigidbody() : nullptr;
}

Transform* RaycastHit2D::transform() const {
    Collider2D* c = collider.get();
    return c ? &c->transform() : nullptr;
}

void FieldCodec<ContactFilter2D>::Read(const Json& j, ContactFilter2D& out, const LoadContext& ctx) {
    if (!j.is_object())
        ctx.Fail("expected a contact filter {\"useTriggers\", \"useLayerMask\", \"layerMask\"}");
    // Entries are read into a local, so keys absent from the data get the defaults and not what
    // `out` held before.
    ContactFilter2D f;
    bool maskGiven = false, useGiven = false;
    for (auto& [key, value] : j.items()) {
        if (key == "useTriggers")
            FieldCodec<bool>::Read(value, f.useTriggers, ctx);
        else if (key == "useLayerMask") {
            FieldCodec<bool>::Read(value, f.useLayerMask, ctx);
            useGiven = true;
        } else if (key == "layerMask") {
            FieldCodec<LayerMask>::Read(value, f.layerMask, ctx);
            maskGiven = true;
        } else
            ctx.Fail("unknown contact filter entry \"" + key + "\"");
    }
    // Decided after the loop so that key order does not matter. An explicit "useLayerMask": false
    // beside a mask stays false: the mask is stored, but `AcceptsLayer` ignores it.
    if (maskGiven && !useGiven) f.useLayerMask = true;
    out = f;
}

namespace physics_rules {

std::string Finite::Check(float v) {
    return std::isfinite(v) ? "" : "must be a finite number";
}
std::string Finite::Check(Vec2 v) {
    return v.IsFinite() ? "" : "must be finite numbers";
}

std::string PositiveSize::Check(Vec2 v) {
    if (!v.IsFinite()) return "a size must be finite numbers";
    // Both sides must pass, so [2, 0] is refused although one side is usable.
    if (!(v.x > 0) || !(v.y > 0))
        return fmt::format("a size must be greater than zero, got [{}, {}]", v.x, v.y);
    return "";
}

std::string PositiveRadius::Check(float v) {
    if (!std::isfinite(v)) return "a radius must be a finite number";
    if (!(v > 0)) return fmt::format("a radius must be greater than zero, got {}", v);
    return "";
}

std::string PositiveMass::Check(float v) {
    if (!std::isfinite(v) || !(v > 0))
        return fmt::format("a mass must be a finite number greater than zero, got {}", v);
    return "";
}

std::string NonNegative::Check(float v) {
    // Zero is allowed here, unlike in the mass and radius checks.
    if (!std::isfinite(v) || v < 0) return fmt::format("must be a finite number of at least zero, got {}", v);
    return "";
}

std::string Outline::Check(const std::vector<Vec2>& points) {
    return polygon::CheckOutline(points);
}
std::string EdgeChain::Check(const std::vector<Vec2>& points) {
    return polygon::CheckChain(points);
}

}  // namespace physics_rules
}  // namespace platform
