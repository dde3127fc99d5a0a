/*
 * Answers rays, casts and overlaps by taking candidate fixtures from Box2D and narrowing them to
 * exact hits. The public forms check arguments and turn a mask or filter into a Query, then hand
 * over to RunRay, RunOverlap, RunShapeOverlap or RunCast. Each of those calls Prepare, raises
 * queryStamp_, gathers entries through Collect, sorts them and copies out what fits. The stamp
 * must rise before the first Collect and the list stay unsorted until the last, because colliders
 * remember their slot in it.
 */
#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/physics/body_record.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_scene_internal.h"
#include "platform/physics/rigidbody2d.h"

// The scene's queries: rays, line casts, overlaps and shape casts over Box2D's broad phase, with
// exact shapes and the result order the header describes.

namespace platform {

using physics_detail::Affine2;
using physics_detail::B2;
using physics_detail::ColliderOf;
using physics_detail::CoreDistance;
using physics_detail::CoreRadius;
using physics_detail::kTouch;
using physics_detail::QueryBox;
using physics_detail::ShapePiece;
using physics_detail::V2;

namespace {

b2Transform Identity() {
    b2Transform t;
    t.SetIdentity();
    return t;
}

// A query shape piece in world coordinates.
struct PieceProxy {
    b2Vec2 v[polygon::kMaxConvexVertices];
    int count = 0;
    float radius = 0;
    b2AABB aabb;
    // Points into this piece; use while it lives.
    b2DistanceProxy Proxy() const {
        b2DistanceProxy p;
        // The proxy keeps a pointer to `v`, so moving the piece would leave it behind. Radius 0
        // makes distances run to the bare points; callers add `radius` themselves.
        p.Set(v, count, 0.0f);
        return p;
    }
    explicit PieceProxy(const ShapePiece& p) {
        int n = count = p.count;
        for (int i = 0; i < n; ++i) v[i] = B2(p.points[static_cast<size_t>(i)]);
        radius = p.kind == ShapePiece::Kind::Circle ? p.radius : 0.0f;
        // Starts from the first point, so a piece needs at least one.
        aabb.lowerBound = aabb.upperBound = v[0];
        for (int i = 1; i < n; ++i) {
            aabb.lowerBound = b2Min(aabb.lowerBound, v[i]);
            aabb.upperBound = b2Max(aabb.upperBound, v[i]);
        }
        aabb.lowerBound -= b2Vec2(radius, radius);
        aabb.upperBound += b2Vec2(radius, radius);
    }
};

struct RawHit {
    Collider2D* collider;
    uint64_t id;
    float distance;
    Vec2 point, normal;
};

// `distance` runs from the query's centre to the fixture, 0 inside, and serves only for merging
// and ordering.
struct RawOverlap {
    Collider2D* collider;
    uint64_t id;
    float distance;
};

float ZOf(const Collider2D* c) {
    return c->transform().position().z;
}

// Ordered by distance, then z, then registration order (entries are one per collider already).
template <typename T>
void SortForResults(std::vector<T>& v) {
    // Overlaps that contain the centre all have distance 0, so there z decides. The id settles the
    // rest, as std::sort promises no order among equals.
    if (v.size() < 2) return;
    std::sort(v.begin(), v.end(), [](const T& a, const T& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        float za = ZOf(a.collider), zb = ZOf(b.collider);
        if (za != zb) return za < zb;
        return a.id < b.id;
    });
}

float SegmentDistance(b2Vec2 p, b2Vec2 a, b2Vec2 b) {
    b2Vec2 e = b - a;
    float len2 = e.LengthSquared();
    // Clamping keeps the nearest point on the segment: for p (5, 4), a (0, 0), b (2, 0) the
    // projection 2.5 becomes 1, and the distance to b is 5. A zero-length segment counts as the
    // point a.
    float t = len2 > 0 ? b2Clamp(b2Dot(p - a, e) / len2, 0.0f, 1.0f) : 0.0f;
    return (a + t * e - p).Length();
}

// Distance from a world point to a fixture's exact shape, 0 inside.
float PointDistance(const b2Fixture* f, b2Vec2 world) {
    b2Vec2 p = b2MulT(f->GetBody()->GetTransform(), world);
    const b2Shape* shape = f->GetShape();
    switch (f->GetType()) {
        case b2Shape::e_circle: {
            auto* c = static_cast<const b2CircleShape*>(shape);
            return std::max(0.0f, (p - c->m_p).Length() - c->m_radius);
        }
        case b2Shape::e_edge: {
            auto* e = static_cast<const b2EdgeShape*>(shape);
            return SegmentDistance(p, e->m_vertex1, e->m_vertex2);
        }
        case b2Shape::e_polygon: {
            auto* poly = static_cast<const b2PolygonShape*>(shape);
            bool outside = false;
            // Inside means behind the line of each edge, so one edge with the point in front
            // settles it.
            for (int i = 0; i < poly->m_count && !outside; ++i)
                outside = b2Dot(poly->m_normals[i], p - poly->m_vertices[i]) > 0;
            if (!outside) return 0;
            // The nearest point lies on an edge that faces the point.
            float best = INFINITY;
            // For a box from (-1, -1) to (1, 1) and the point (4, 5), the right and top edges face
            // it and both give 5, the distance to corner (1, 1).
            for (int i = 0; i < poly->m_count; ++i)
                if (b2Dot(poly->m_normals[i], p - poly->m_vertices[i]) > 0)
                    best = std::min(best, SegmentDistance(p, poly->m_vertices[i],
                                                          poly->m_vertices[(i + 1) % poly->m_count]));
            return best;
        }
        default:
            return INFINITY;
    }
}

// Per-thread scratch lists that keep their capacity between queries. Rays and casts share t_hits,
// overlaps share t_overlaps, so a query must copy its results out before another starts on the
// same thread.
thread_local std::vector<RawHit> t_hits;
thread_local std::vector<RawOverlap> t_overlaps;
thread_local std::vector<ShapePiece> t_pieces;
thread_local std::vector<PieceProxy> t_proxies;

// A query shape's convex pieces as distance proxies, and their joint bounds in `box`; empty for a
// shape without pieces. The list is reused by the next query.
const std::vector<PieceProxy>& ShapeProxies(const Collider2D& shape, b2AABB& box) {
    auto& pieces = t_pieces;
    pieces.clear();
    shape.AppendPieces(Affine2::World(shape.transform()), pieces);
    auto& proxies = t_proxies;
    proxies.clear();
    for (const ShapePiece& p : pieces) proxies.emplace_back(p);
    // `box` stays unset here; callers must test for an empty list before reading it.
    if (proxies.empty()) return proxies;
    box = proxies[0].aabb;
    for (auto& p : proxies) {
        box.lowerBound = b2Min(box.lowerBound, p.aabb.lowerBound);
        box.upperBound = b2Max(box.upperBound, p.aabb.upperBound);
    }
    return proxies;
}

}  // namespace

// With a null ignoreBody only the collider itself is left out. A layer outside 0 to 31 is refused
// before the shift, which is undefined from 32 on, so such a collider is not found even with a
// full mask. With layers 0b101, layer 2 passes and layer 1 does not.
bool PhysicsScene::Accepts(const Query& q, const Collider2D& c) {
    if (&c == q.ignore) return false;
    if (q.ignoreBody && c.record_ && c.record_->rigidbody == q.ignoreBody) return false;
    if (!q.triggers && c.isTrigger_) return false;
    int l = c.layer();
    return l >= 0 && l < 32 && ((q.layers >> l) & 1u);
}

template <typename T>
void PhysicsScene::Collect(std::vector<T>& found, const T& entry) {
    // A matching stamp means this query already has an entry for the collider at querySlot_, so
    // several fixtures or pieces merge into the nearest: hits at 2.0 and then 1.5 leave one entry
    // at 1.5. Equal distances keep the earlier entry. With an older stamp the slot is stale and a
    // new entry is appended.
    Collider2D& c = *entry.collider;
    if (c.queryStamp_ == queryStamp_) {
        T& existing = found[c.querySlot_];
        if (entry.distance < existing.distance) existing = entry;
        return;
    }
    c.queryStamp_ = queryStamp_;
    c.querySlot_ = static_cast<uint32_t>(found.size());
    found.push_back(entry);
}

// Without useLayerMask each of the 32 layers passes. Triggers follow the filter, whatever
// queriesHitTriggers says.
PhysicsScene::Query PhysicsScene::FromFilter(const ContactFilter2D& f) const {
    Query q;
    q.layers = f.useLayerMask ? f.layerMask.value : ~0u;
    q.triggers = f.useTriggers;
    return q;
}

PhysicsScene::Query PhysicsScene::FromMask(LayerMask m) const {
    Query q;
    q.layers = m.value;
    q.triggers = queriesHitTriggers;
    return q;
}

PhysicsScene::Query PhysicsScene::IgnoringBodyOf(Query q, const Collider2D& c) {
    q.ignore = &c;
    q.ignoreBody = c.attachedRigidbody();
    return q;
}

// True tells the caller to give up with an empty result. Finiteness is tested only for `values`,
// so callers list a point's coordinates there too.
bool PhysicsScene::BadArgument(const char* query, std::initializer_list<float> values,
                               std::initializer_list<Vec2> points) {
    for (float v : values)
        if (!std::isfinite(v)) {
            world_.log().WarningOnce(
                fmt::format("physics.nonfinite.{}", query),
                fmt::format("{}: an argument is not a finite number; the query finds nothing", query));
            return true;
        }
    return OutOfBounds(query, points);
}

bool PhysicsScene::OutOfBounds(const char* query, std::initializer_list<Vec2> points) {
    for (Vec2 p : points)
        if (!InBounds(p)) {
            const Bounds b = worldBounds();
            world_.log().WarningOnce(
                fmt::format("physics.outside.{}", query),
                fmt::format("{}: ({}, {}) lies outside the world's bounds ({}, {}) to ({}, "
                            "{}); the query finds nothing",
                            query, p.x, p.y, b.min.x, b.min.y, b.max.x, b.max.y));
            return true;
        }
    return false;
}

namespace {
// Distances may be unlimited (+inf); anything else must be a number.
float DistanceArg(float d) {
    // Only the unlimited value is replaced, by a 0 that passes the finite test; NaN and minus
    // infinity go through and are refused.
    return d == kUnlimitedDistance ? 0.0f : d;
}
}  // namespace

// Makes an unlimited distance finite yet long enough to pass the stored bounds: from (0, 0) with
// bounds (0, 0) to (3, 4) the farthest corner is 5 away, so unlimited becomes 6 while 2 stays 2.
// Without bounds the result is 0.
float PhysicsScene::ClipDistance(Vec2 origin, float distance) const {
    if (!haveBounds_) return 0;
    float far = 0;
    for (Vec2 corner :
         {boundsMin_, boundsMax_, Vec2{boundsMin_.x, boundsMax_.y}, Vec2{boundsMax_.x, boundsMin_.y}})
        far = std::max(far, (corner - origin).Length());
    return std::min(distance, far + 1.0f);
}

namespace {

// Holds the caller's callable by reference: a ray costs no allocation.
template <typename F>
class RayCallback : public b2RayCastCallback {
public:
    explicit RayCallback(F& f) : fn_(f) {}
    float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float fraction) override {
        return fn_(f, p, n, fraction);
    }

private:
    F& fn_;
};

thread_local std::vector<Collider2D*> t_inside;

}  // namespace

// With `all` false the ray is cut at each accepted hit, as only the nearest is wanted; with it
// true the whole ray is walked and sorting decides what fits. Entries of `out` past the returned
// count are not written.
int PhysicsScene::RunRay(const Query& q, Vec2 origin, Vec2 direction, float distance,
                         std::span<RaycastHit2D> out, bool all) {
    if (out.empty()) return 0;
    Prepare();
    ++queryStamp_;
    Vec2 d = direction.Normalized();
    float requested = std::max(0.0f, distance);
    float len = d == Vec2{} ? 0.0f : ClipDistance(origin, requested);
    // Fractions refer to the distance asked for, not the clipped one: a ray of 100 clipped to 20
    // that hits at 10 has fraction 0.1. An unlimited ray can only use the clipped length, which
    // would give 0.5.
    float fractionBase = std::isfinite(requested) ? requested : len;
    auto& hits = t_hits;
    hits.clear();

    // Colliders the ray starts in.
    auto& inside = t_inside;
    inside.clear();
    b2Vec2 o = B2(origin);
    // Each collider goes in once, even if several of its fixtures contain the origin. Edges are
    // not caught, since Box2D's TestPoint is false for them.
    QueryBox(*b2world_, o - b2Vec2(kTouch, kTouch), o + b2Vec2(kTouch, kTouch), [&](b2Fixture* f) {
        Collider2D* c = ColliderOf(f);
        if (Accepts(q, *c) && f->TestPoint(o) && std::find(inside.begin(), inside.end(), c) == inside.end())
            inside.push_back(c);
        return true;
    });
    // No surface was crossed, so such a hit gets distance 0, the origin as its point and a normal
    // facing back along the ray.
    if (queriesStartInColliders)
        for (Collider2D* c : inside) Collect(hits, RawHit{c, c->registrationId(), 0.0f, origin, -d});

    if (len > 0) {
        auto report = [&](b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float fraction) -> float {
            Collider2D* c = ColliderOf(f);
            if (!Accepts(q, *c)) return -1;
            // Without start-in hits a collider the ray starts in is not seen at all (its inner
            // decomposition edges are no surface).
            if (!queriesStartInColliders && std::find(inside.begin(), inside.end(), c) != inside.end())
                return -1;
            // If the collider already has a start-in entry at distance 0, Collect keeps that one,
            // as this is not nearer.
            Collect(hits, RawHit{c, c->registrationId(), fraction * len, V2(p), V2(n)});
            // Box2D reports fixtures in tree order, not by distance. Returning 1 keeps the full
            // segment, while returning the fraction drops what lies beyond this hit; the -1 above
            // skips a fixture and changes nothing else.
            return all ? 1.0f : fraction;
        };
        RayCallback<decltype(report)> cb(report);
        // Box2D asserts on a segment whose length squared is 0 in float (a tiny length far out).
        const b2Vec2 end = B2(origin + d * len);
        if ((end - o).LengthSquared() > 0.0f) b2world_->RayCast(&cb, o, end);
    }
    SortForResults(hits);
    size_t n = std::min(hits.size(), all ? out.size() : size_t{1});
    for (size_t i = 0; i < n; ++i) {
        const RawHit& h = hits[i];
        out[i] = RaycastHit2D{h.collider, h.point, h.normal, h.distance,
                              fractionBase > 0 ? h.distance / fractionBase : 0.0f};
    }
    return static_cast<int>(n);
}

// Fills `all` with everything found if it is given, otherwise `out` up to its size. A negative
// radius counts as 0, and kTouch widens the reach, so a point query also finds shapes it just
// touches.
int PhysicsScene::RunOverlap(const Query& q, Vec2 center, float radius, std::span<Ref<Collider2D>> out,
                             std::vector<Ref<Collider2D>>* all) {
    if (out.empty() && !all) return 0;
    Prepare();
    ++queryStamp_;
    // Past the farthest collider a bigger radius finds nothing more.
    float r = ClipDistance(center, std::max(0.0f, radius));
    auto& found = t_overlaps;
    found.clear();
    b2Vec2 c = B2(center);
    float reach = r + kTouch;
    QueryBox(*b2world_, c - b2Vec2(reach, reach), c + b2Vec2(reach, reach), [&](b2Fixture* f) {
        Collider2D* col = ColliderOf(f);
        if (!Accepts(q, *col)) return true;
        // Most corners of the query box lie outside the circle.
        const b2AABB& box = f->GetAABB(0);
        // Cheap test before the exact one: with centre (0, 0) and reach 1, a box starting at (0.9,
        // 0.9) meets the query square but is about 1.27 away, so it is skipped.
        b2Vec2 nearest = b2Clamp(c, box.lowerBound, box.upperBound);
        if ((nearest - c).LengthSquared() > reach * reach) return true;
        float d = PointDistance(f, c);
        if (d <= reach) Collect(found, RawOverlap{col, col->registrationId(), d});
        return true;
    });
    SortForResults(found);
    if (all) {
        all->clear();
        for (auto& h : found) all->emplace_back(h.collider);
        return static_cast<int>(found.size());
    }
    size_t n = std::min(found.size(), out.size());
    for (size_t i = 0; i < n; ++i) out[i] = found[i].collider;
    return static_cast<int>(n);
}

// Tests each nearby fixture piece by piece on core distances, then allows for both radii: cores
// 0.8 apart touch when the radii are 0.5 and 0.3. Touching decides who is found; the order comes
// from the distance between worldCenter() and the fixture.
int PhysicsScene::RunShapeOverlap(const Query& q, const Collider2D& shape, std::span<Ref<Collider2D>> out) {
    if (out.empty()) return 0;
    Prepare();
    ++queryStamp_;
    b2AABB box;
    const std::vector<PieceProxy>& proxies = ShapeProxies(shape, box);
    if (proxies.empty() || OutOfBounds("OverlapCollider", {V2(box.lowerBound), V2(box.upperBound)})) return 0;
    b2Vec2 centre = B2(shape.worldCenter());
    b2Transform id = Identity();
    auto& found = t_overlaps;
    found.clear();
    QueryBox(*b2world_, box.lowerBound - b2Vec2(kTouch, kTouch), box.upperBound + b2Vec2(kTouch, kTouch),
             [&](b2Fixture* f) {
                 Collider2D* col = ColliderOf(f);
                 if (!Accepts(q, *col)) return true;
                 b2DistanceProxy target;
                 target.Set(f->GetShape(), 0);
                 const b2Transform& xf = f->GetBody()->GetTransform();
                 float rf = CoreRadius(f);
                 for (auto& p : proxies)
                     if (CoreDistance(p.Proxy(), id, target, xf) <= p.radius + rf + kTouch) {
                         // This distance does not depend on the piece, so the first touching piece
                         // is enough; another fixture of the same collider may still lower it.
                         Collect(found, RawOverlap{col, col->registrationId(), PointDistance(f, centre)});
                         break;
                     }
                 return true;
             });
    SortForResults(found);
    size_t n = std::min(found.size(), out.size());
    for (size_t i = 0; i < n; ++i) out[i] = found[i].collider;
    return static_cast<int>(n);
}

namespace {

// How far a sweep that starts in contact looks ahead and back to tell its way out.
constexpr float kCastProbe = 1e-3f;

// Conservative advancement of `mover` (world coordinates) along `t` towards `target`: exact for the
// core shapes plus the true radii. Returns the fraction of `t` at first contact.
bool CastPiece(const PieceProxy& mover, const b2Fixture& target, b2Vec2 t, float tolerance, float& lambda,
               b2Vec2& normal, b2Vec2& point) {
    // Moves the fraction forward by steps that cannot carry the mover through the target,
    // measuring again until the gap is within `tolerance`. Target is A and mover is B, so the
    // normal runs from target to mover. Radii are left out of b2Distance and subtracted as
    // `reach`. On false the three outputs are not set.
    b2DistanceInput in;
    in.proxyA.Set(target.GetShape(), 0);
    in.proxyB = mover.Proxy();
    in.transformA = target.GetBody()->GetTransform();
    in.transformB.SetIdentity();
    in.useRadii = false;
    float rT = CoreRadius(&target);
    float reach = rT + mover.radius;
    b2SimplexCache cache;
    cache.count = 0;
    b2Vec2 dir = t;
    // A sweep without length cannot move into anything, so it accepts whatever it touches at the
    // start.
    bool still = dir.Normalize() == 0.0f;
    auto distanceAt = [&](float at, b2DistanceOutput& o) {
        in.transformB.p = at * t;
        b2SimplexCache fresh;
        fresh.count = 0;
        b2Distance(&o, &fresh, &in);
        return o.distance;
    };
    float lam = 0;
    // The cap bounds the work: a gap still open after 40 measurements counts as no hit.
    for (int iter = 0; iter < 40; ++iter) {
        in.transformB.p = lam * t;
        b2DistanceOutput o;
        b2Distance(&o, &cache, &in);
        float gap = o.distance - reach;
        // With the cores together there is no direction to read and the division would blow up, so
        // the reverse of the motion stands in as the normal.
        bool deep = o.distance <= 1e-6f;
        b2Vec2 n = deep ? -dir : (1.0f / o.distance) * (o.pointB - o.pointA);
        if (gap <= tolerance) {
            // Already touching at the start: only a sweep moving into the shape meets it.
            if (iter == 0 && !still) {
                // The normal points towards the mover, so a motion along or across it leaves the
                // target or slides past.
                if (!deep && b2Dot(t, n) >= 0) return false;
                if (deep) {
                    // The cores touch or overlap, so there is no separation to read a normal from.
                    // A little along the motion tells whether it leaves; a little back gives the normal.
                    float step = kCastProbe / t.Length();
                    // kCastProbe is a world length and `step` a fraction of `t`: for a sweep of 4
                    // units it is 0.00025.
                    b2DistanceOutput probe;
                    if (distanceAt(step, probe) - reach > tolerance) return false;
                    if (distanceAt(-step, probe) > 1e-6f) {
                        // Slightly back the cores are apart, so that pose supplies the normal and
                        // nearest point. Clearing `deep` lets the point be pushed out by the
                        // radius below.
                        n = (1.0f / probe.distance) * (probe.pointB - probe.pointA);
                        o.pointA = probe.pointA;
                        deep = false;
                    }
                }
            }
            lambda = lam;
            normal = n;
            // pointA lies on the target's core; moving it by rT along the normal puts it on the
            // true surface.
            point = deep ? o.pointA : o.pointA + rT * n;
            return true;
        }
        float closing = -b2Dot(t, n);
        // Written as a negated comparison so that a NaN also ends the sweep.
        if (!(closing > 1e-9f)) return false;
        // With a gap of 3, t = (10, 0) and normal (-1, 0), closing is 10 and the fraction grows by
        // 0.3. Both shapes are convex, so they cannot meet before the gap along the normal is used
        // up.
        lam += gap / closing;
        if (lam > 1.0f) return false;
    }
    return false;
}

}  // namespace

// Sweeps each piece against the fixtures near its path and lets Collect keep the earliest contact
// per collider. A zero direction or distance finds what the shape already touches, at distance 0.
int PhysicsScene::RunCast(const Query& q, const Collider2D& shape, Vec2 direction, float distance,
                          std::span<RaycastHit2D> out) {
    if (out.empty()) return 0;
    Prepare();
    ++queryStamp_;
    b2AABB box;
    const std::vector<PieceProxy>& proxies = ShapeProxies(shape, box);
    if (proxies.empty() || OutOfBounds("Collider2D.Cast", {V2(box.lowerBound), V2(box.upperBound)})) return 0;
    Vec2 d = direction.Normalized();
    float requested = std::max(0.0f, distance);
    Vec2 extent = V2(box.upperBound - box.lowerBound);
    // Nothing lies farther than the world's extent plus the shape's own.
    float len =
        d == Vec2{}
            ? 0.0f
            : std::min(requested, ClipDistance(V2(box.GetCenter()), kUnlimitedDistance) + extent.Length());
    float fractionBase = std::isfinite(requested) ? requested : len;
    b2Vec2 t = B2(d * len);
    b2Vec2 lo = b2Min(box.lowerBound, box.lowerBound + t), hi = b2Max(box.upperBound, box.upperBound + t);
    float scale = std::max({1.0f, std::fabs(box.lowerBound.x), std::fabs(box.lowerBound.y),
                            std::fabs(box.upperBound.x), std::fabs(box.upperBound.y)});
    // Floats get coarser far from the origin, so the tolerance grows with the largest coordinate:
    // up to 50 it stays 5e-5, at 1000 it is 1e-3.
    float tolerance = std::max(5e-5f, 1e-6f * scale);
    auto& hits = t_hits;
    hits.clear();
    QueryBox(*b2world_, lo - b2Vec2(kTouch, kTouch), hi + b2Vec2(kTouch, kTouch), [&](b2Fixture* f) {
        Collider2D* col = ColliderOf(f);
        if (!Accepts(q, *col)) return true;
        for (auto& p : proxies) {
            float lambda;
            b2Vec2 n, pt;
            if (CastPiece(p, *f, t, tolerance, lambda, n, pt))
                Collect(hits, RawHit{col, col->registrationId(), lambda * len, V2(pt), V2(n)});
        }
        return true;
    });
    SortForResults(hits);
    size_t n = std::min(hits.size(), out.size());
    for (size_t i = 0; i < n; ++i) {
        const RawHit& h = hits[i];
        out[i] = RaycastHit2D{h.collider, h.point, h.normal, h.distance,
                              fractionBase > 0 ? h.distance / fractionBase : 0.0f};
    }
    return static_cast<int>(n);
}

// ---- public query forms

RaycastHit2D PhysicsScene::Raycast(Vec2 origin, Vec2 direction, float distance, LayerMask mask) {
    RaycastHit2D hit;
    if (BadArgument("Raycast", {origin.x, origin.y, direction.x, direction.y, DistanceArg(distance)},
                    {origin}))
        return hit;
    RunRay(FromMask(mask), origin, direction, distance, {&hit, 1}, false);
    return hit;
}

RaycastHit2D PhysicsScene::Raycast(Vec2 origin, Vec2 direction, const ContactFilter2D& filter,
                                   float distance) {
    RaycastHit2D hit;
    if (BadArgument("Raycast", {origin.x, origin.y, direction.x, direction.y, DistanceArg(distance)},
                    {origin}))
        return hit;
    RunRay(FromFilter(filter), origin, direction, distance, {&hit, 1}, false);
    return hit;
}

// On refusal `results` keeps its old contents, so callers must go by the returned count.
int PhysicsScene::Raycast(Vec2 origin, Vec2 direction, const ContactFilter2D& filter,
                          std::span<RaycastHit2D> results, float distance) {
    if (BadArgument("Raycast", {origin.x, origin.y, direction.x, direction.y, DistanceArg(distance)},
                    {origin}))
        return 0;
    return RunRay(FromFilter(filter), origin, direction, distance, results, true);
}

int PhysicsScene::RaycastNonAlloc(Vec2 origin, Vec2 direction, std::span<RaycastHit2D> results,
                                  float distance, LayerMask mask) {
    if (BadArgument("Raycast", {origin.x, origin.y, direction.x, direction.y, DistanceArg(distance)},
                    {origin}))
        return 0;
    return RunRay(FromMask(mask), origin, direction, distance, results, true);
}

RaycastHit2D PhysicsScene::Linecast(Vec2 start, Vec2 end, LayerMask mask) {
    RaycastHit2D hit;
    // Only `start` has to lie within the world's bounds; `end` just has to be finite, as RunRay
    // clips the length. Equal ends give a zero direction, so only colliders around that point can
    // be found.
    if (BadArgument("Linecast", {start.x, start.y, end.x, end.y}, {start})) return hit;
    RunRay(FromMask(mask), start, end - start, (end - start).Length(), {&hit, 1}, false);
    return hit;
}

RaycastHit2D PhysicsScene::Linecast(Vec2 start, Vec2 end, const ContactFilter2D& filter) {
    RaycastHit2D hit;
    if (BadArgument("Linecast", {start.x, start.y, end.x, end.y}, {start})) return hit;
    RunRay(FromFilter(filter), start, end - start, (end - start).Length(), {&hit, 1}, false);
    return hit;
}

int PhysicsScene::Linecast(Vec2 start, Vec2 end, const ContactFilter2D& filter,
                           std::span<RaycastHit2D> results) {
    if (BadArgument("Linecast", {start.x, start.y, end.x, end.y}, {start})) return 0;
    return RunRay(FromFilter(filter), start, end - start, (end - start).Length(), results, true);
}

Collider2D* PhysicsScene::OverlapPoint(Vec2 point, LayerMask mask) {
    Ref<Collider2D> found;
    if (BadArgument("OverlapPoint", {point.x, point.y}, {point})) return nullptr;
    RunOverlap(FromMask(mask), point, 0, {&found, 1}, nullptr);
    return found.get();
}

int PhysicsScene::OverlapPoint(Vec2 point, const ContactFilter2D& filter,
                               std::span<Ref<Collider2D>> results) {
    if (BadArgument("OverlapPoint", {point.x, point.y}, {point})) return 0;
    return RunOverlap(FromFilter(filter), point, 0, results, nullptr);
}

Collider2D* PhysicsScene::OverlapCircle(Vec2 center, float radius, LayerMask mask) {
    Ref<Collider2D> found;
    if (BadArgument("OverlapCircle", {center.x, center.y, radius}, {center})) return nullptr;
    RunOverlap(FromMask(mask), center, radius, {&found, 1}, nullptr);
    return found.get();
}

int PhysicsScene::OverlapCircle(Vec2 center, float radius, const ContactFilter2D& filter,
                                std::span<Ref<Collider2D>> results) {
    if (BadArgument("OverlapCircle", {center.x, center.y, radius}, {center})) return 0;
    return RunOverlap(FromFilter(filter), center, radius, results, nullptr);
}

int PhysicsScene::OverlapCircle(Vec2 center, float radius, const ContactFilter2D& filter,
                                std::vector<Ref<Collider2D>>& results) {
    if (BadArgument("OverlapCircle", {center.x, center.y, radius}, {center})) {
        // Emptied here too, because RunOverlap, which otherwise does it, is not reached.
        results.clear();
        return 0;
    }
    return RunOverlap(FromFilter(filter), center, radius, {}, &results);
}

int PhysicsScene::OverlapCircleNonAlloc(Vec2 center, float radius, std::span<Ref<Collider2D>> results,
                                        LayerMask mask) {
    if (BadArgument("OverlapCircle", {center.x, center.y, radius}, {center})) return 0;
    return RunOverlap(FromMask(mask), center, radius, results, nullptr);
}

int PhysicsScene::OverlapCollider(const Collider2D& collider, const ContactFilter2D& filter,
                                  std::span<Ref<Collider2D>> results) {
    return RunShapeOverlap(IgnoringBodyOf(FromFilter(filter), collider), collider, results);
}

// The ray starts at the collider's own centre, so without IgnoringBodyOf it could hit the collider
// itself or another of the same body first.
int PhysicsScene::ColliderRaycast(const Collider2D& collider, Vec2 direction, const ContactFilter2D& filter,
                                  std::span<RaycastHit2D> results, float distance) {
    Vec2 origin = collider.worldCenter();
    if (BadArgument("Collider2D.Raycast",
                    {origin.x, origin.y, direction.x, direction.y, DistanceArg(distance)}, {origin}))
        return 0;
    return RunRay(IgnoringBodyOf(FromFilter(filter), collider), origin, direction, distance, results, true);
}

int PhysicsScene::ColliderCast(const Collider2D& collider, Vec2 direction, const ContactFilter2D& filter,
                               std::span<RaycastHit2D> results, float distance) {
    // Checks only the numbers; RunCast tests the corners of the shape's box once its pieces are
    // built.
    if (BadArgument("Collider2D.Cast", {direction.x, direction.y, DistanceArg(distance)})) return 0;
    return RunCast(IgnoringBodyOf(FromFilter(filter), collider), collider, direction, distance, results);
}

}  // namespace platform
