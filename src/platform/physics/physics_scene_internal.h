#pragma once
// What the physics scene's own files share: Box2D conversions, the collider of a fixture, core
// distances, the touch tolerance and box queries. Nothing outside src/platform/physics includes it.
#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"

namespace platform {

namespace physics_detail {

// Touching within this counts as overlapping (float rounding of exactly touching shapes).
inline constexpr float kTouch = 1e-5f;

inline b2Vec2 B2(Vec2 v) {
    return {v.x, v.y};
}
inline Vec2 V2(b2Vec2 v) {
    return {v.x, v.y};
}

inline Collider2D* ColliderOf(const b2Fixture* f) {
    return reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}

// Box2D circles keep their radius in the shape; polygons and edges are used without their skin.
inline float CoreRadius(const b2Fixture* f) {
    return f->GetType() == b2Shape::e_circle ? f->GetShape()->m_radius : 0.0f;
}

inline float CoreDistance(const b2DistanceProxy& a, const b2Transform& xa, const b2DistanceProxy& b,
                          const b2Transform& xb) {
    b2DistanceInput in;
    in.proxyA = a;
    in.proxyB = b;
    in.transformA = xa;
    in.transformB = xb;
    in.useRadii = false;
    b2SimplexCache cache;
    cache.count = 0;
    b2DistanceOutput o;
    b2Distance(&o, &cache, &in);
    return o.distance;
}

template <typename F>
class QueryCallback : public b2QueryCallback {
public:
    explicit QueryCallback(F fn) : fn_(std::move(fn)) {}
    bool ReportFixture(b2Fixture* f) override { return fn_(f); }

private:
    F fn_;
};

template <typename F>
void QueryBox(const b2World& w, b2Vec2 lo, b2Vec2 hi, F fn) {
    QueryCallback<F> cb(std::move(fn));
    b2AABB box;
    box.lowerBound = lo;
    box.upperBound = hi;
    w.QueryAABB(&cb, box);
}

}  // namespace physics_detail

struct PhysicsScene::Notice {
    bool enter;
    Ref<Collider2D> self;
    Ref<Collider2D> other;
};

}  // namespace platform
