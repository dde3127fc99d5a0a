/*
 * Holds the settings of the collider components and turns them into world-space shape pieces.
 * Setters check a value first, keep the old one and log an error if it is refused, and otherwise
 * store it and call ShapeChanged, which tells the PhysicsScene while the collider is registered.
 * Each shape implements AppendPieces, which maps its local geometry through a given transform.
 * bounds and OverlapPoint build those pieces afresh from the current Transform, while the casts
 * and OverlapCollider are handed to the scene.
 */
#include "platform/physics/collider2d.h"

#include <algorithm>
#include <cmath>

#include "platform/core/world.h"
#include "platform/physics/body_record.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/rigidbody2d.h"

namespace platform {

using physics_detail::Affine2;
using physics_detail::ShapePiece;

VELKOR_COMPONENT(Collider2D);
VELKOR_COMPONENT(BoxCollider2D);
VELKOR_COMPONENT(CircleCollider2D);
VELKOR_COMPONENT(PolygonCollider2D);
VELKOR_COMPONENT(EdgeCollider2D);

// ---------------------------------------------------------------- Collider2D

void Collider2D::Describe(TypeBuilder<Collider2D>& t) {
    t.Property("offset", &Collider2D::SetOffsetFromData);
    t.Property("isTrigger", &Collider2D::SetTrigger);
    t.Property("friction", &Collider2D::SetFrictionFromData);
    t.Property("bounciness", &Collider2D::SetBouncinessFromData);
}

// scene_ stays set after OnDisable, so registered_ is what prevents a second Unregister here.
Collider2D::~Collider2D() {
    // Normally gone already (OnDisable); its object is being torn down, so no notices now.
    if (scene_ && registered_) scene_->Unregister(*this, false);
}

void Collider2D::OnEnable() {
    scene_ = &world().Get<PhysicsScene>();
    scene_->Register(*this);
}

void Collider2D::OnDisable() {
    if (scene_) scene_->Unregister(*this);
}

// While the collider is not registered, setters only store their values and the scene hears
// nothing.
void Collider2D::ShapeChanged() {
    if (scene_ && registered_) scene_->ShapeChanged(*this);
}

void Collider2D::Refuse(const char* what, const std::string& why) const {
    world().log().Error(
        fmt::format("{} on \"{}\": {} refused: {}", typeName(), gameObject().name, what, why));
}

// Check gives an empty string for a good value and the reason for a bad one; the other checked
// setters follow the same pattern.
bool Collider2D::SetOffset(Vec2 offset) {
    if (auto why = physics_rules::Finite::Check(offset); !why.empty()) {
        Refuse("offset", why);
        return false;
    }
    offset_ = offset;
    ShapeChanged();
    return true;
}

// No bool can be refused, so data loading uses this setter directly. An unchanged value returns
// early and spares the scene a notice.
void Collider2D::SetTrigger(bool trigger) {
    if (isTrigger_ == trigger) return;
    isTrigger_ = trigger;
    ShapeChanged();
}

bool Collider2D::SetFriction(float friction) {
    if (auto why = physics_rules::NonNegative::Check(friction); !why.empty()) {
        Refuse("friction", why);
        return false;
    }
    friction_ = friction;
    ShapeChanged();
    return true;
}

bool Collider2D::SetBounciness(float bounciness) {
    if (auto why = physics_rules::NonNegative::Check(bounciness); !why.empty()) {
        Refuse("bounciness", why);
        return false;
    }
    bounciness_ = bounciness;
    ShapeChanged();
    return true;
}

// A record's answer is final, even when null: that is a collider on a static body. The object
// hierarchy is searched only while there is no record.
Rigidbody2D* Collider2D::attachedRigidbody() const {
    if (record_) return record_->rigidbody;
    return gameObject().GetComponentInParent<Rigidbody2D>();
}

Vec2 Collider2D::worldCenter() const {
    return transform().TransformPoint(offset_);
}

Bounds2D Collider2D::bounds() const {
    std::vector<ShapePiece> pieces;
    AppendPieces(Affine2::World(transform()), pieces);
    Vec2 c = worldCenter();
    // A shape can yield no pieces, for example a circle scaled to nothing; the result is then a
    // box of zero size at the centre.
    if (pieces.empty()) return {c, c};
    // Starting inside out lets the first point set both corners. Each point is widened by its
    // piece's radius: a circle at (2, 3) with radius 0.5 gives (1.5, 2.5) to (2.5, 3.5).
    Bounds2D b{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    for (const ShapePiece& p : pieces)
        for (int i = 0; i < p.count; ++i) {
            Vec2 q = p.points[static_cast<size_t>(i)];
            b.min = {std::min(b.min.x, q.x - p.radius), std::min(b.min.y, q.y - p.radius)};
            b.max = {std::max(b.max.x, q.x + p.radius), std::max(b.max.y, q.y + p.radius)};
        }
    return b;
}

bool Collider2D::OverlapPoint(Vec2 point) const {
    if (!point.IsFinite()) return false;
    std::vector<ShapePiece> pieces;
    AppendPieces(Affine2::World(transform()), pieces);
    constexpr float kTouch = 1e-5f;
    for (const ShapePiece& p : pieces) {
        switch (p.kind) {
            case ShapePiece::Kind::Circle:
                if ((point - p.points[0]).Length() <= p.radius + kTouch) return true;
                break;
            case ShapePiece::Kind::Segment: {
                Vec2 a = p.points[0], e = p.points[1] - a;
                // Projects the point onto the segment and clamps to its ends. From (0, 0) to (4,
                // 0), the point (5, 0) gives 20 / 16 = 1.25, clamped to 1, so the nearest point is
                // (4, 0) at distance 1: no touch. EdgeCollider2D leaves out pieces of almost no
                // length, which keeps the divisor above zero.
                float t = common::Clamp01(common::Dot(point - a, e) / e.SqrLength());
                if ((a + e * t - point).Length() <= kTouch) return true;
                break;
            }
            case ShapePiece::Kind::Polygon: {
                bool inside = true;
                for (int i = 0; i < p.count && inside; ++i) {
                    Vec2 a = p.points[static_cast<size_t>(i)],
                         b = p.points[static_cast<size_t>((i + 1) % p.count)];
                    Vec2 e = b - a;
                    // The cross product is the distance from the edge's line times the edge's
                    // length, negative on the right; scaling kTouch by the length avoids a
                    // division. For the edge (0, 0) to (2, 0) and the point (1, -1) it is -2, so
                    // the point is outside. This relies on corners in counter-clockwise order.
                    if (common::Cross(e, point - a) < -kTouch * e.Length()) inside = false;
                }
                if (inside) return true;
                break;
            }
        }
    }
    return false;
}

int Collider2D::Raycast(Vec2 direction, const ContactFilter2D& filter, std::span<RaycastHit2D> results,
                        float distance) const {
    return world().Get<PhysicsScene>().ColliderRaycast(*this, direction, filter, results, distance);
}

// Builds the filter from the layer mask and the scene's queriesHitTriggers as it is at the time of
// the call.
int Collider2D::Raycast(Vec2 direction, std::span<RaycastHit2D> results, float distance,
                        LayerMask mask) const {
    PhysicsScene& scene = world().Get<PhysicsScene>();
    return scene.ColliderRaycast(*this, direction, ContactFilter2D::ForLayers(mask, scene.queriesHitTriggers),
                                 results, distance);
}

int Collider2D::Cast(Vec2 direction, const ContactFilter2D& filter, std::span<RaycastHit2D> results,
                     float distance) const {
    return world().Get<PhysicsScene>().ColliderCast(*this, direction, filter, results, distance);
}

int Collider2D::OverlapCollider(const ContactFilter2D& filter, std::span<Ref<Collider2D>> results) const {
    return world().Get<PhysicsScene>().OverlapCollider(*this, filter, results);
}

// ---------------------------------------------------------------- shapes

void BoxCollider2D::Describe(TypeBuilder<BoxCollider2D>& t) {
    t.Base<Collider2D>();
    t.Property("size", &BoxCollider2D::SetSizeFromData);
}

bool BoxCollider2D::SetSize(Vec2 size) {
    if (auto why = physics_rules::PositiveSize::Check(size); !why.empty()) {
        Refuse("size", why);
        return false;
    }
    size_ = size;
    ShapeChanged();
    return true;
}

// Corners run counter-clockwise from the top right before `m` is applied: size (2, 1) without
// offset gives (1, 0.5), (-1, 0.5), (-1, -0.5), (1, -0.5). Mapping each corner separately carries
// rotation and uneven scale into the shape.
void BoxCollider2D::AppendPieces(const Affine2& m, std::vector<ShapePiece>& out) const {
    Vec2 h = size_ * 0.5f, o = offset();
    Vec2 corners[4] = {m.Apply(o + Vec2{h.x, h.y}), m.Apply(o + Vec2{-h.x, h.y}),
                       m.Apply(o + Vec2{-h.x, -h.y}), m.Apply(o + Vec2{h.x, -h.y})};
    physics_detail::AddPolygon(out, corners, 4);
}

void CircleCollider2D::Describe(TypeBuilder<CircleCollider2D>& t) {
    t.Base<Collider2D>();
    t.Property("radius", &CircleCollider2D::SetRadiusFromData);
}

bool CircleCollider2D::SetRadius(float radius) {
    if (auto why = physics_rules::PositiveRadius::Check(radius); !why.empty()) {
        Refuse("radius", why);
        return false;
    }
    radius_ = radius;
    ShapeChanged();
    return true;
}

void CircleCollider2D::AppendPieces(const Affine2& m, std::vector<ShapePiece>& out) const {
    // One factor scales the radius, so the shape stays a circle even under uneven scale.
    float r = radius_ * m.RadiusScale();
    Vec2 c = m.Apply(offset());
    // Written as !(r > ...) so that NaN is rejected too. Tiny or non-finite circles add no piece.
    if (!(r > 1e-6f) || !std::isfinite(r) || !c.IsFinite()) return;
    ShapePiece p;
    p.kind = ShapePiece::Kind::Circle;
    p.count = 1;
    p.points[0] = c;
    p.radius = r;
    out.push_back(p);
}

void PolygonCollider2D::Describe(TypeBuilder<PolygonCollider2D>& t) {
    t.Base<Collider2D>();
    t.Property("points", &PolygonCollider2D::SetPointsFromData);
}

bool PolygonCollider2D::SetPoints(std::vector<Vec2> points) {
    if (auto why = physics_rules::Outline::Check(points); !why.empty()) {
        Refuse("points", why);
        return false;
    }
    points_ = std::move(points);
    // The pieces are lists of indices into points_, so both must be replaced together. The offset
    // is added only in AppendPieces, so changing it needs no new decomposition.
    convexPieces_ = polygon::DecomposeConvex(points_);
    ShapeChanged();
    return true;
}

void PolygonCollider2D::AppendPieces(const Affine2& m, std::vector<ShapePiece>& out) const {
    Vec2 o = offset();
    // Precondition: no convex piece has more than kMaxConvexVertices corners, since the loop below
    // does not check the count.
    Vec2 mapped[polygon::kMaxConvexVertices];
    for (const auto& piece : convexPieces_) {
        int n = static_cast<int>(piece.size());
        for (int i = 0; i < n; ++i)
            mapped[i] = m.Apply(points_[static_cast<size_t>(piece[static_cast<size_t>(i)])] + o);
        physics_detail::AddPolygon(out, mapped, n);
    }
}

void EdgeCollider2D::Describe(TypeBuilder<EdgeCollider2D>& t) {
    t.Base<Collider2D>();
    t.Property("points", &EdgeCollider2D::SetPointsFromData);
}

bool EdgeCollider2D::SetPoints(std::vector<Vec2> points) {
    if (auto why = physics_rules::EdgeChain::Check(points); !why.empty()) {
        Refuse("points", why);
        return false;
    }
    points_ = std::move(points);
    ShapeChanged();
    return true;
}

void EdgeCollider2D::AppendPieces(const Affine2& m, std::vector<ShapePiece>& out) const {
    Vec2 o = offset();
    // The chain is open: 4 points give 3 segments, with none from the last back to the first.
    // Writing i + 1 < size() keeps an empty list from wrapping below zero. The limit on the
    // squared length, 1e-10, means a length of 1e-5, and the negated test drops NaN as well.
    for (size_t i = 0; i + 1 < points_.size(); ++i) {
        Vec2 a = m.Apply(points_[i] + o), b = m.Apply(points_[i + 1] + o);
        // Zero-length pieces (repeated points, zero scale) are no surface.
        if (!((b - a).SqrLength() > 1e-10f) || !a.IsFinite() || !b.IsFinite()) continue;
        ShapePiece p;
        p.kind = ShapePiece::Kind::Segment;
        p.count = 2;
        p.points[0] = a;
        p.points[1] = b;
        out.push_back(p);
    }
}

}  // namespace platform
