#pragma once
// 2D colliders: the shape of a scene object for contacts, triggers and queries. A collider belongs to
// the nearest Rigidbody2D among its object and parents; without one it is static. Shapes take the
// transform's scale (a box's size times the lossy scale, a circle's radius times the larger scale).
// Shape values are read as authored (a polygon's outline in stored order, an edge chain's points);
// Box2D gets a convex decomposition of polygons behind the scenes.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/registry.h"
#include "platform/physics/physics_types.h"
#include "platform/physics/shape_piece.h"

class b2Fixture;

namespace platform {

class PhysicsScene;
class Rigidbody2D;

enum class ColliderShape2D { Box, Circle, Polygon, Edge };

struct Bounds2D {
    Vec2 min, max;
    Vec2 center() const { return (min + max) * 0.5f; }
    Vec2 size() const { return max - min; }
};

class Collider2D : public Component {
public:
    ~Collider2D() override;
    static void Describe(TypeBuilder<Collider2D>& t);

    virtual ColliderShape2D shapeKind() const = 0;

    Vec2 offset() const { return offset_; }
    // Setters of shape values refuse bad values (logged as errors naming the object); the old value
    // stays. They return whether the value was taken.
    bool SetOffset(Vec2 offset);
    bool isTrigger() const { return isTrigger_; }
    void SetTrigger(bool trigger);
    float friction() const { return friction_; }
    bool SetFriction(float friction);
    float bounciness() const { return bounciness_; }
    bool SetBounciness(float bounciness);

    // The body this collider moves with: the nearest Rigidbody2D in its object and parents, or null.
    Rigidbody2D* attachedRigidbody() const;
    // True while its shape takes part in the physics world.
    bool IsSimulated() const { return !fixtures_.empty(); }
    // Read on every query and trigger check: inline.
    int layer() const { return gameObject().layer; }
    // Registration order in the physics scene (0 before the first registration); breaks ties in
    // query results.
    uint64_t registrationId() const { return id_; }
    // The world point of the offset: where rays from this collider start.
    Vec2 worldCenter() const;
    // World bounding box of the shape as the transform places it now.
    Bounds2D bounds() const;

    // ---- queries with this collider, in the pose its transform gives it now. They work for a
    // disabled collider too, so a shape used only for queries can stay out of the simulation.
    bool OverlapPoint(Vec2 point) const;
    // All hits of a ray from worldCenter(), nearest first; this collider and the others of its body are
    // ignored.
    int Raycast(Vec2 direction, const ContactFilter2D& filter, std::span<RaycastHit2D> results,
                float distance = kUnlimitedDistance) const;
    // The same against a layer mask (triggers as PhysicsScene::queriesHitTriggers says).
    int Raycast(Vec2 direction, std::span<RaycastHit2D> results, float distance, LayerMask mask) const;
    // Sweeps this collider's shape along `direction` for `distance`; hits nearest first, each with the
    // hit surface's normal. The others of its body are ignored; a collider already touching counts at
    // distance 0 when the sweep moves into it.
    int Cast(Vec2 direction, const ContactFilter2D& filter, std::span<RaycastHit2D> results,
             float distance = kUnlimitedDistance) const;
    // Colliders overlapping this one's shape (this one and the others of its body excluded).
    int OverlapCollider(const ContactFilter2D& filter, std::span<Ref<Collider2D>> results) const;

    // The shape mapped by `m` (local collider space, offset applied inside) as convex pieces.
    virtual void AppendPieces(const physics_detail::Affine2& m,
                              std::vector<physics_detail::ShapePiece>& out) const = 0;
    // Whether the authored shape has any extent at all (an empty polygon has none).
    virtual bool HasShape() const { return true; }

    void OnEnable() override;
    void OnDisable() override;

protected:
    // Rebuilds the shape in the physics world at the next step or query.
    void ShapeChanged();
    // Logs a refused value.
    void Refuse(const char* what, const std::string& why) const;

private:
    friend class PhysicsScene;
    void SetOffsetFromData(Checked<Vec2, physics_rules::Finite> v) { SetOffset(v.value); }
    void SetFrictionFromData(Checked<float, physics_rules::NonNegative> v) { SetFriction(v.value); }
    void SetBouncinessFromData(Checked<float, physics_rules::NonNegative> v) { SetBounciness(v.value); }

    Vec2 offset_{};
    bool isTrigger_ = false;
    float friction_ = 0.4f;
    float bounciness_ = 0.0f;

    // Physics scene state.
    PhysicsScene* scene_ = nullptr;
    physics_detail::BodyRecord* record_ = nullptr;  // the body it is attached to
    std::vector<b2Fixture*> fixtures_;
    physics_detail::PoseChain relativeChain_;  // up to the body's object, when on a descendant of it
    uint64_t id_ = 0;                          // registration order in the scene; ties in query order
    int filterLayer_ = -1;                     // the layer the Box2D contacts were filtered with
    size_t layerSlot_ = 0;                     // in the scene's list of attached colliders' layers
    size_t triggerSlot_ = SIZE_MAX;            // in the scene's list of triggers with fixtures
    bool registered_ = false;
    bool pending_ = false;
    bool parked_ = false;  // its rigid body exists but is disabled
    bool degenerateReported_ = false;
    // Which query saw it last, and where it is in that query's results (one entry per collider).
    mutable uint64_t queryStamp_ = 0;
    mutable uint32_t querySlot_ = 0;
};

class BoxCollider2D : public Collider2D {
public:
    static void Describe(TypeBuilder<BoxCollider2D>& t);
    ColliderShape2D shapeKind() const override { return ColliderShape2D::Box; }
    Vec2 size() const { return size_; }
    bool SetSize(Vec2 size);
    void AppendPieces(const physics_detail::Affine2& m,
                      std::vector<physics_detail::ShapePiece>& out) const override;

private:
    void SetSizeFromData(Checked<Vec2, physics_rules::PositiveSize> v) { SetSize(v.value); }
    Vec2 size_{1, 1};
};

class CircleCollider2D : public Collider2D {
public:
    static void Describe(TypeBuilder<CircleCollider2D>& t);
    ColliderShape2D shapeKind() const override { return ColliderShape2D::Circle; }
    float radius() const { return radius_; }
    bool SetRadius(float radius);
    void AppendPieces(const physics_detail::Affine2& m,
                      std::vector<physics_detail::ShapePiece>& out) const override;

private:
    void SetRadiusFromData(Checked<float, physics_rules::PositiveRadius> v) { SetRadius(v.value); }
    float radius_ = 0.5f;
};

// A closed outline (the first path), concave allowed. Without points it has no shape yet.
class PolygonCollider2D : public Collider2D {
public:
    static void Describe(TypeBuilder<PolygonCollider2D>& t);
    ColliderShape2D shapeKind() const override { return ColliderShape2D::Polygon; }
    const std::vector<Vec2>& points() const { return points_; }
    int pathCount() const { return points_.empty() ? 0 : 1; }
    bool SetPoints(std::vector<Vec2> points);
    void AppendPieces(const physics_detail::Affine2& m,
                      std::vector<physics_detail::ShapePiece>& out) const override;
    bool HasShape() const override { return !points_.empty(); }

private:
    void SetPointsFromData(Checked<std::vector<Vec2>, physics_rules::Outline> v) {
        SetPoints(std::move(v.value));
    }
    std::vector<Vec2> points_;
    std::vector<std::vector<int>> convexPieces_;  // indices into points_
};

// An open chain of segments, two-sided.
class EdgeCollider2D : public Collider2D {
public:
    static void Describe(TypeBuilder<EdgeCollider2D>& t);
    ColliderShape2D shapeKind() const override { return ColliderShape2D::Edge; }
    const std::vector<Vec2>& points() const { return points_; }
    int pointCount() const { return static_cast<int>(points_.size()); }
    bool SetPoints(std::vector<Vec2> points);
    void AppendPieces(const physics_detail::Affine2& m,
                      std::vector<physics_detail::ShapePiece>& out) const override;

private:
    void SetPointsFromData(Checked<std::vector<Vec2>, physics_rules::EdgeChain> v) {
        SetPoints(std::move(v.value));
    }
    std::vector<Vec2> points_{{-0.5f, 0}, {0.5f, 0}};
};

}  // namespace platform
