#include "platform/physics/physics_scene.h"

#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

#include "platform/core/log.h"
#include "platform/physics/body_record.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/rigidbody2d.h"

namespace platform {

using physics_detail::Affine2;
using physics_detail::BodyRecord;
using physics_detail::PoseChain;
using physics_detail::ShapePiece;

namespace {

// Touching within this counts as overlapping (float rounding of exactly touching shapes).
constexpr float kTouch = 1e-5f;
// Poses beyond this are mistakes; they would overflow the broad phase.
constexpr float kMaxCoordinate = 1e6f;

b2Vec2 B2(Vec2 v) {
    return {v.x, v.y};
}
Vec2 V2(b2Vec2 v) {
    return {v.x, v.y};
}

Collider2D* ColliderOf(const b2Fixture* f) {
    return reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}

// Box2D circles keep their radius in the shape; polygons and edges are used without their skin.
float CoreRadius(const b2Fixture* f) {
    return f->GetType() == b2Shape::e_circle ? f->GetShape()->m_radius : 0.0f;
}

float CoreDistance(const b2DistanceProxy& a, const b2Transform& xa, const b2DistanceProxy& b,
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
        p.Set(v, count, 0.0f);
        return p;
    }
    explicit PieceProxy(const ShapePiece& p) {
        int n = count = p.count;
        for (int i = 0; i < n; ++i) v[i] = B2(p.points[static_cast<size_t>(i)]);
        radius = p.kind == ShapePiece::Kind::Circle ? p.radius : 0.0f;
        aabb.lowerBound = aabb.upperBound = v[0];
        for (int i = 1; i < n; ++i) {
            aabb.lowerBound = b2Min(aabb.lowerBound, v[i]);
            aabb.upperBound = b2Max(aabb.upperBound, v[i]);
        }
        aabb.lowerBound -= b2Vec2(radius, radius);
        aabb.upperBound += b2Vec2(radius, radius);
    }
};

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

bool Dying(const GameObject& o) {
    for (const Transform* t = &o.transform(); t; t = t->parent())
        if (t->gameObject().isDestroyQueued()) return true;
    return false;
}

struct RawHit {
    Collider2D* collider;
    uint64_t id;
    float distance;
    Vec2 point, normal;
};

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
            for (int i = 0; i < poly->m_count && !outside; ++i)
                outside = b2Dot(poly->m_normals[i], p - poly->m_vertices[i]) > 0;
            if (!outside) return 0;
            // The nearest point lies on an edge that faces the point.
            float best = INFINITY;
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

// Filled directly: the corners are already a clean convex hull, and Box2D's own hull code would
// assert (or silently make a unit box) on anything degenerate.
void FillPolygon(b2PolygonShape& poly, const ShapePiece& p) {
    int n = p.count;
    poly.m_count = n;
    b2Vec2 origin = B2(p.points[0]);
    b2Vec2 centroid(0, 0);
    float area = 0;
    for (int i = 0; i < n; ++i) {
        b2Vec2 a = B2(p.points[static_cast<size_t>(i)]), b = B2(p.points[static_cast<size_t>((i + 1) % n)]);
        poly.m_vertices[i] = a;
        poly.m_normals[i] = b2Cross(b - a, 1.0f);
        poly.m_normals[i].Normalize();
        if (i >= 1 && i + 1 < n) {
            b2Vec2 e1 = a - origin, e2 = b - origin;
            float t = 0.5f * b2Cross(e1, e2);
            area += t;
            centroid += t * (1.0f / 3.0f) * (e1 + e2);
        }
    }
    poly.m_centroid = origin + (1.0f / area) * centroid;
}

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
    if (proxies.empty()) return proxies;
    box = proxies[0].aabb;
    for (auto& p : proxies) {
        box.lowerBound = b2Min(box.lowerBound, p.aabb.lowerBound);
        box.upperBound = b2Max(box.upperBound, p.aabb.upperBound);
    }
    return proxies;
}

}  // namespace

// Box2D contacts only between solid shapes whose layers meet; trigger overlaps are found by the scene.
class LayerContactFilter : public b2ContactFilter {
public:
    explicit LayerContactFilter(const PhysicsScene& s) : scene_(s) {}
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
        if (a->IsSensor() || b->IsSensor()) return false;
        return scene_.LayersCollide(ColliderOf(a)->layer(), ColliderOf(b)->layer());
    }

private:
    const PhysicsScene& scene_;
};

struct PhysicsScene::Notice {
    bool enter;
    Ref<Collider2D> self;
    Ref<Collider2D> other;
};

// ---------------------------------------------------------------- set-up

PhysicsScene::PhysicsScene(World& world)
    : world_(world),
      b2world_(std::make_unique<b2World>(b2Vec2(0, 0))),
      contactFilter_(std::make_unique<LayerContactFilter>(*this)),
      matrix_(DefaultCollisionMatrix()) {
    // Sleeping bodies would keep stale contacts after being moved directly; the scenes are small.
    b2world_->SetAllowSleeping(false);
    b2world_->SetContactFilter(contactFilter_.get());
    b2BodyDef def;
    ground_ = b2world_->CreateBody(&def);
}

PhysicsScene::~PhysicsScene() {
    // The world removes its objects before its systems; this only covers stragglers.
    for (auto& rec : bodies_) {
        for (Collider2D* c : rec->colliders) {
            c->record_ = nullptr;
            c->fixtures_.clear();
            c->scene_ = nullptr;
            c->registered_ = false;
        }
        if (rec->rigidbody) {
            rec->rigidbody->body_ = nullptr;
            rec->rigidbody->record_ = nullptr;
            rec->rigidbody->scene_ = nullptr;
            rec->rigidbody->registered_ = false;
        }
    }
    for (auto* list : {&pendingColliders_, &parked_})
        for (auto& r : *list)
            if (Collider2D* c = r.get()) {
                c->scene_ = nullptr;
                c->registered_ = false;
            }
    for (auto& r : pendingBodies_)
        if (Rigidbody2D* rb = r.get()) {
            rb->scene_ = nullptr;
            rb->registered_ = false;
        }
    bodies_.clear();
    b2world_.reset();
}

Vec2 PhysicsScene::gravity() const {
    return V2(b2world_->GetGravity());
}
void PhysicsScene::SetGravity(Vec2 g) {
    if (!g.IsFinite()) {
        world_.log().Warning("PhysicsScene: gravity must be finite; kept as it was");
        return;
    }
    b2world_->SetGravity(B2(g));
}

std::array<uint32_t, 32> PhysicsScene::DefaultCollisionMatrix() {
    std::array<uint32_t, 32> m;
    m.fill(~0u);
    auto ignore = [&](int a, int b) {
        m[static_cast<size_t>(a)] &= ~(1u << b);
        m[static_cast<size_t>(b)] &= ~(1u << a);
    };
    for (int l = 0; l < 32; ++l) {
        // Floors are for point queries (footsteps); UI is never physical.
        ignore(Layers::Floor, l);
        ignore(Layers::UI, l);
    }
    // Grenades fly and bounce by their own sweeps; they must not shove characters around.
    for (int l : {Layers::Players, Layers::Bodies, Layers::Items, Layers::Grenades})
        ignore(Layers::Grenades, l);
    return m;
}

bool PhysicsScene::GetIgnoreLayerCollision(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return true;
    return !LayersCollide(a, b);
}

void PhysicsScene::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        world_.log().Warning(
            fmt::format("IgnoreLayerCollision: layers must be 0 to 31, got {} and {}", a, b));
        return;
    }
    uint32_t& ra = matrix_[static_cast<size_t>(a)];
    uint32_t& rb = matrix_[static_cast<size_t>(b)];
    if (ignore) {
        ra &= ~(1u << b);
        rb &= ~(1u << a);
    } else {
        ra |= 1u << b;
        rb |= 1u << a;
    }
    refilterAll_ = true;
}

LayerMask PhysicsScene::GetLayerCollisionMask(int layer) const {
    if (layer < 0 || layer > 31) return {};
    return {matrix_[static_cast<size_t>(layer)]};
}

int PhysicsScene::bodyCount() const {
    return static_cast<int>(bodies_.size());
}

int PhysicsScene::fixtureCount() const {
    int n = 0;
    for (auto& rec : bodies_)
        for (Collider2D* c : rec->colliders) n += static_cast<int>(c->fixtures_.size());
    return n;
}

// ---------------------------------------------------------------- registration

void PhysicsScene::Register(Collider2D& c) {
    c.scene_ = this;
    c.registered_ = true;
    if (!c.id_) c.id_ = nextId_++;
    if (!c.pending_) {
        c.pending_ = true;
        pendingColliders_.emplace_back(&c);
    }
}

void PhysicsScene::Unregister(Collider2D& c, bool notify) {
    if (!c.registered_) return;
    Detach(c);
    if (c.pending_) {
        c.pending_ = false;
        std::erase_if(pendingColliders_, [&](const Ref<Collider2D>& r) { return r.get() == &c || !r; });
    }
    c.registered_ = false;
    if (notify)
        LeavePairs(c);
    else
        std::erase_if(pairs_, [&](const TriggerPair& p) { return p.ca == &c || p.cb == &c; });
}

void PhysicsScene::ShapeChanged(Collider2D& c) {
    if (!c.registered_ || c.pending_) return;
    c.pending_ = true;
    pendingColliders_.emplace_back(&c);
}

void PhysicsScene::Register(Rigidbody2D& rb) {
    rb.scene_ = this;
    rb.registered_ = true;
    if (!rb.pending_) {
        rb.pending_ = true;
        pendingBodies_.emplace_back(&rb);
    }
    parkedDirty_ = true;
}

void PhysicsScene::Unregister(Rigidbody2D& rb) {
    if (!rb.registered_) return;
    rb.registered_ = false;
    if (rb.pending_) {
        rb.pending_ = false;
        std::erase_if(pendingBodies_, [&](const Ref<Rigidbody2D>& r) { return r.get() == &rb || !r; });
    }
    if (BodyRecord* rec = rb.record_) {
        std::vector<Collider2D*> colliders = rec->colliders;
        // Remember what the simulation did to it, in case it comes back.
        rb.velocity_ = V2(rec->body->GetLinearVelocity());
        rb.angularVelocity_ = rec->body->GetAngularVelocity() * common::kRadToDeg;
        DestroyBody(*rec);
        for (Collider2D* c : colliders) {
            c->parked_ = true;
            parked_.emplace_back(c);
        }
    }
    // Its colliders may now belong to a body further up, or be static.
    parkedDirty_ = true;
}

void PhysicsScene::RigidbodyRemoved(Rigidbody2D& rb) {
    Unregister(rb);
    parkedDirty_ = true;
}

void PhysicsScene::BodySettingsChanged(Rigidbody2D& rb) {
    if (rb.record_) ApplyBodySettings(rb);
}

void PhysicsScene::SetBodyPose(Rigidbody2D& rb, std::optional<Vec2> position, std::optional<float> degrees) {
    Transform& t = rb.transform();
    if (position) t.SetPosition(*position);
    if (degrees) t.SetRotation(*degrees);
    if (rb.record_) TakePose(*rb.record_);
}

// ---------------------------------------------------------------- building bodies and shapes

void PhysicsScene::Prepare() {
    if (stepping_) return;
    if (!pendingBodies_.empty() || !pendingColliders_.empty() || parkedDirty_) ProcessPending();
    if (Transform::changeCount() != syncedChangeCount_) ScanTransforms();
}

void PhysicsScene::SyncTransforms() {
    Prepare();
}

void PhysicsScene::ProcessPending() {
    auto bodies = std::move(pendingBodies_);
    pendingBodies_.clear();
    for (auto& r : bodies)
        if (Rigidbody2D* rb = r.get(); rb && rb->registered_ && rb->pending_) {
            rb->pending_ = false;
            CreateBody(*rb);
        }
    auto colliders = std::move(pendingColliders_);
    pendingColliders_.clear();
    for (auto& r : colliders)
        if (Collider2D* c = r.get(); c && c->registered_ && c->pending_) {
            c->pending_ = false;
            Reattach(*c);
        }
    if (parkedDirty_) {
        parkedDirty_ = false;
        auto parked = parked_;
        for (auto& r : parked)
            if (Collider2D* c = r.get(); c && c->registered_ && c->parked_) Reattach(*c);
        std::erase_if(parked_, [](const Ref<Collider2D>& r) { return !r || !r->parked_; });
    }
}

void PhysicsScene::CreateBody(Rigidbody2D& rb) {
    if (rb.record_) return;
    auto rec = std::make_unique<BodyRecord>();
    rec->rigidbody = &rb;
    rec->transform = &rb.transform();
    b2BodyDef def;
    def.type = rb.bodyType_ == RigidbodyType2D::Dynamic     ? b2_dynamicBody
               : rb.bodyType_ == RigidbodyType2D::Kinematic ? b2_kinematicBody
                                                            : b2_staticBody;
    def.linearVelocity = B2(rb.velocity_);
    def.angularVelocity = rb.angularVelocity_ * common::kDegToRad;
    rec->body = b2world_->CreateBody(&def);
    rec->index = bodies_.size();
    rb.record_ = rec.get();
    rb.body_ = rec->body;
    BodyRecord& r = *rec;
    bodies_.push_back(std::move(rec));
    TakePose(r);
    ApplyBodySettings(rb);
    MarkNested(r);
    std::vector<Rigidbody2D*> bodiesBelow;
    rb.gameObject().GetComponentsInChildren<Rigidbody2D>(bodiesBelow);
    for (Rigidbody2D* other : bodiesBelow)
        if (other != &rb && other->record_) MarkNested(*other->record_);
    // Colliders already registered below it now move with it.
    std::vector<Collider2D*> below;
    rb.gameObject().GetComponentsInChildren<Collider2D>(below);
    for (Collider2D* c : below)
        if (c->registered_ && !c->pending_ && c->record_ != &r &&
            c->gameObject().GetComponentInParent<Rigidbody2D>() == &rb)
            Reattach(*c);
}

void PhysicsScene::MarkNested(BodyRecord& rec) {
    if (rec.nested || !rec.rigidbody) return;
    for (const Transform* t = rec.transform->parent(); t; t = t->parent())
        if (t->gameObject().GetComponent<Rigidbody2D>()) {
            rec.nested = true;
            ++nestedBodies_;
            return;
        }
}

void PhysicsScene::DestroyBody(BodyRecord& rec) {
    if (rec.nested) --nestedBodies_;
    for (Collider2D* c : rec.colliders) {
        c->fixtures_.clear();  // they go with the body
        c->record_ = nullptr;
        c->relativeChain_.Clear();
    }
    rec.colliders.clear();
    rec.below.clear();
    if (rec.rigidbody) {
        rec.rigidbody->body_ = nullptr;
        rec.rigidbody->record_ = nullptr;
    }
    if (!rec.shared) b2world_->DestroyBody(rec.body);
    size_t i = rec.index;
    if (i + 1 != bodies_.size()) {
        bodies_[i] = std::move(bodies_.back());
        bodies_[i]->index = i;
    }
    bodies_.pop_back();
}

void PhysicsScene::ApplyBodySettings(Rigidbody2D& rb) {
    b2Body* b = rb.body_;
    if (!b) return;
    b2BodyType type = rb.bodyType_ == RigidbodyType2D::Dynamic     ? b2_dynamicBody
                      : rb.bodyType_ == RigidbodyType2D::Kinematic ? b2_kinematicBody
                                                                   : b2_staticBody;
    if (b->GetType() != type) b->SetType(type);
    b->SetLinearDamping(rb.drag_);
    b->SetAngularDamping(rb.angularDrag_);
    b->SetGravityScale(rb.gravityScale_);
    b->SetBullet(rb.collisionMode_ == CollisionDetectionMode2D::Continuous);
    if (b->IsFixedRotation() != rb.freezeRotation_) b->SetFixedRotation(rb.freezeRotation_);
    ApplyMass(*rb.record_);
}

void PhysicsScene::ApplyMass(BodyRecord& rec) {
    if (!rec.rigidbody || rec.body->GetType() != b2_dynamicBody) return;
    // Box2D derives mass from density; the body's mass is a setting, so scale what the shapes give.
    rec.body->ResetMassData();
    b2MassData md;
    rec.body->GetMassData(&md);
    float mass = rec.rigidbody->mass_;
    if (md.mass > 0) {
        md.I *= mass / md.mass;
        md.mass = mass;
    } else {
        md = {mass, {0, 0}, 0};
    }
    rec.body->SetMassData(&md);
}

void PhysicsScene::Attach(Collider2D& c) {
    Rigidbody2D* rb = c.gameObject().GetComponentInParent<Rigidbody2D>();
    BodyRecord* rec = nullptr;
    if (rb) {
        if (!rb->record_ && rb->registered_) {
            rb->pending_ = false;
            CreateBody(*rb);
            if (c.record_) return;  // the new body took it up
        }
        if (!rb->record_) {
            c.parked_ = true;
            parked_.emplace_back(&c);
            return;
        }
        rec = rb->record_;
    } else {
        auto own = std::make_unique<BodyRecord>();
        own->owner = &c;
        own->transform = &c.transform();
        own->body = ground_;
        own->shared = true;
        own->index = bodies_.size();
        rec = own.get();
        bodies_.push_back(std::move(own));
        TakePose(*rec);
    }
    c.record_ = rec;
    rec->colliders.push_back(&c);
    if (&c.transform() != rec->transform) {
        c.relativeChain_.Capture(c.transform(), rec->transform);
        rec->below.push_back(&c);
    } else {
        c.relativeChain_.Clear();
    }
    BuildFixtures(c);
    ApplyMass(*rec);
}

void PhysicsScene::Detach(Collider2D& c) {
    if (c.parked_) {
        c.parked_ = false;
        std::erase_if(parked_, [&](const Ref<Collider2D>& r) { return r.get() == &c || !r; });
    }
    BodyRecord* rec = c.record_;
    if (!rec) return;
    DestroyFixtures(c);
    std::erase(rec->colliders, &c);
    std::erase(rec->below, &c);
    c.record_ = nullptr;
    c.relativeChain_.Clear();
    if (rec->owner == &c)
        DestroyBody(*rec);
    else
        ApplyMass(*rec);
}

void PhysicsScene::Reattach(Collider2D& c) {
    Detach(c);
    Attach(c);
}

void PhysicsScene::DestroyFixtures(Collider2D& c) {
    if (c.record_)
        for (b2Fixture* f : c.fixtures_) c.record_->body->DestroyFixture(f);
    c.fixtures_.clear();
}

void PhysicsScene::BuildFixtures(Collider2D& c) {
    BodyRecord& rec = *c.record_;
    Affine2 m;
    if (rec.shared) {
        if (rec.poseReported) return;  // no usable pose to place it at
        m = Affine2::World(c.transform());
    } else if (c.relativeChain_.empty()) {
        m = Affine2::Scale(c.transform().lossyScale().xy());
    } else {
        // The collider's world map seen from the body.
        Affine2 w = Affine2::World(c.transform());
        const b2Transform& xf = rec.body->GetTransform();
        b2Vec2 o = b2MulT(xf, B2(w.o));
        m = {V2(o), V2(b2MulT(xf.q, B2(w.ex))), V2(b2MulT(xf.q, B2(w.ey)))};
    }
    std::vector<ShapePiece> pieces;
    c.AppendPieces(m, pieces);
    if (pieces.empty() && c.HasShape()) {
        if (!c.degenerateReported_) {
            Vec3 s = c.transform().lossyScale();
            world_.log().Error(
                fmt::format("{} on \"{}\": the shape has no extent at scale ({}, {}); it takes no part in "
                            "physics until it has",
                            c.typeName(), c.gameObject().name, s.x, s.y));
            c.degenerateReported_ = true;
        }
    } else {
        c.degenerateReported_ = false;
    }
    for (const ShapePiece& p : pieces) {
        b2PolygonShape poly;
        b2CircleShape circle;
        b2EdgeShape edge;
        b2FixtureDef fd;
        switch (p.kind) {
            case ShapePiece::Kind::Polygon:
                FillPolygon(poly, p);
                fd.shape = &poly;
                break;
            case ShapePiece::Kind::Circle:
                circle.m_p = B2(p.points[0]);
                circle.m_radius = p.radius;
                fd.shape = &circle;
                break;
            case ShapePiece::Kind::Segment:
                edge.SetTwoSided(B2(p.points[0]), B2(p.points[1]));
                fd.shape = &edge;
                break;
        }
        fd.density = c.isTrigger_ ? 0.0f : 1.0f;
        fd.friction = c.friction_;
        fd.restitution = c.bounciness_;
        fd.isSensor = c.isTrigger_;
        fd.userData.pointer = reinterpret_cast<uintptr_t>(&c);
        b2Fixture* f = rec.body->CreateFixture(&fd);
        c.fixtures_.push_back(f);
        GrowBounds(*f);
    }
    c.filterLayer_ = c.layer();
}

bool PhysicsScene::TakePose(BodyRecord& rec) {
    const Transform& t = *rec.transform;
    Vec3 p = t.position();
    float deg = t.rotation();
    rec.chain.Capture(t, nullptr);
    if (!p.xy().IsFinite() || !std::isfinite(deg) || std::fabs(p.x) > kMaxCoordinate ||
        std::fabs(p.y) > kMaxCoordinate) {
        if (!rec.poseReported) {
            world_.log().Error(
                fmt::format("physics: \"{}\" has an unusable pose (position ({}, {}), rotation {}); its "
                            "body stays where it was",
                            t.gameObject().name, p.x, p.y, deg));
            rec.poseReported = true;
        }
        return false;
    }
    rec.poseReported = false;
    float angle = deg * common::kDegToRad;
    Vec2 xy = p.xy();
    if (rec.shared) {
        // Its pose is in its shape.
    } else if (xy != rec.position || angle != rec.angle || rec.body->GetPosition() != B2(xy) ||
               rec.body->GetAngle() != angle) {
        rec.body->SetTransform(B2(xy), angle);
        for (Collider2D* c : rec.colliders)
            for (b2Fixture* f : c->fixtures_) GrowBounds(*f);
    }
    rec.position = xy;
    rec.angle = angle;
    rec.degrees = deg;
    return true;
}

void PhysicsScene::ScanTransforms() {
    uint64_t count = Transform::changeCount();
    std::vector<Collider2D*> reattach;
    for (auto& r : bodies_) {
        BodyRecord& rec = *r;
        switch (rec.chain.Compare()) {
            case PoseChain::Change::None:
                break;
            case PoseChain::Change::Moved:
                if (rec.shared) {
                    // It moves after all: give it a body of its own, so later moves are cheap.
                    Collider2D& c = *rec.owner;
                    DestroyFixtures(c);
                    if (TakePose(rec)) {
                        b2BodyDef def;
                        def.position = B2(rec.position);
                        def.angle = rec.angle;
                        rec.body = b2world_->CreateBody(&def);
                        rec.shared = false;
                    }
                    BuildFixtures(c);
                    continue;
                }
                TakePose(rec);
                break;
            case PoseChain::Change::Reshaped:
                if (rec.owner) {
                    // Re-parented or re-scaled: it may now belong to a rigid body.
                    reattach.push_back(rec.owner);
                    continue;
                }
                TakePose(rec);
                MarkNested(rec);
                for (Collider2D* c : rec.colliders) reattach.push_back(c);
                continue;
        }
        for (Collider2D* c : rec.below)
            if (c->relativeChain_.Compare() != PoseChain::Change::None) reattach.push_back(c);
    }
    for (Collider2D* c : reattach)
        if (c->registered_) Reattach(*c);
    if (!parked_.empty()) parkedDirty_ = true;
    if (parkedDirty_) ProcessPending();
    syncedChangeCount_ = count;
}

void PhysicsScene::GrowBounds(const b2Fixture& f) {
    const b2AABB& box = f.GetAABB(0);
    if (!haveBounds_) {
        boundsMin_ = V2(box.lowerBound);
        boundsMax_ = V2(box.upperBound);
        haveBounds_ = true;
        return;
    }
    boundsMin_ = {std::min(boundsMin_.x, box.lowerBound.x), std::min(boundsMin_.y, box.lowerBound.y)};
    boundsMax_ = {std::max(boundsMax_.x, box.upperBound.x), std::max(boundsMax_.y, box.upperBound.y)};
}

void PhysicsScene::RefilterLayers() {
    for (auto& rec : bodies_)
        for (Collider2D* c : rec->colliders) {
            int layer = c->layer();
            if (layer == c->filterLayer_ && !refilterAll_) continue;
            c->filterLayer_ = layer;
            for (b2Fixture* f : c->fixtures_) f->Refilter();
        }
    refilterAll_ = false;
}

// ---------------------------------------------------------------- stepping

void PhysicsScene::FixedStep() {
    Simulate(world_.fixedDeltaTime);
}

void PhysicsScene::Simulate(float dt) {
    if (stepping_ || !(dt > 0) || !std::isfinite(dt)) return;
    World::Scope scope(world_);
    Prepare();
    RefilterLayers();

    struct Move {
        BodyRecord* rec;
        b2Vec2 velocity;
        float angularVelocity;
        std::optional<Vec2> position;
        std::optional<float> degrees;
    };
    std::vector<Move> moves;
    for (auto& r : bodies_) {
        Rigidbody2D* rb = r->rigidbody;
        if (!rb || (!rb->movePosition_ && !rb->moveRotation_)) continue;
        Move m{r.get(), r->body->GetLinearVelocity(), r->body->GetAngularVelocity(), rb->movePosition_,
               rb->moveRotation_};
        rb->movePosition_.reset();
        rb->moveRotation_.reset();
        if (r->body->GetType() == b2_staticBody) {
            SetBodyPose(*rb, m.position, m.degrees);
            continue;
        }
        if (m.position) r->body->SetLinearVelocity(B2((*m.position - r->position) * (1.0f / dt)));
        if (m.degrees) r->body->SetAngularVelocity((*m.degrees * common::kDegToRad - r->angle) / dt);
        moves.push_back(m);
    }

    bool synced = Transform::changeCount() == syncedChangeCount_;
    stepping_ = true;
    b2world_->Step(dt, velocityIterations, positionIterations);
    stepping_ = false;

    for (Move& m : moves) {
        b2Body* b = m.rec->body;
        // A kinematic body lands exactly where it was sent.
        if (b->GetType() == b2_kinematicBody)
            b->SetTransform(m.position ? B2(*m.position) : b->GetPosition(),
                            m.degrees ? *m.degrees * common::kDegToRad : b->GetAngle());
        if (m.position) b->SetLinearVelocity(m.velocity);
        if (m.degrees) b->SetAngularVelocity(m.angularVelocity);
        if (m.degrees && b->GetType() == b2_kinematicBody) {
            // Keep the degrees as given rather than a round trip through radians.
            m.rec->transform->SetRotation(*m.degrees);
            m.rec->degrees = *m.degrees;
            m.rec->angle = b->GetAngle();
            m.rec->chain.Capture(*m.rec->transform, nullptr);
        }
    }
    WriteBack();
    // The transforms written back are the bodies' own, so nothing needs a scan, unless a body sits
    // below a moving one.
    if (synced && nestedBodies_ == 0) syncedChangeCount_ = Transform::changeCount();
    DetectTriggers();
    Deliver();
}

void PhysicsScene::WriteBack() {
    for (auto& r : bodies_) {
        BodyRecord& rec = *r;
        if (!rec.rigidbody || rec.body->GetType() == b2_staticBody) continue;
        Vec2 p = V2(rec.body->GetPosition());
        float a = rec.body->GetAngle();
        bool moved = p != rec.position, turned = a != rec.angle;
        if (!moved && !turned) continue;
        Transform& t = *rec.transform;
        if (moved) t.SetPosition(p);
        if (turned) {
            rec.degrees = a * common::kRadToDeg;
            t.SetRotation(rec.degrees);
        }
        rec.position = p;
        rec.angle = a;
        rec.chain.Capture(t, nullptr);
        for (Collider2D* c : rec.colliders)
            for (b2Fixture* f : c->fixtures_) GrowBounds(*f);
    }
}

// ---------------------------------------------------------------- triggers

namespace {

bool FixturesTouch(const b2Fixture& a, const b2Fixture& b) {
    b2DistanceProxy pa, pb;
    pa.Set(a.GetShape(), 0);
    pb.Set(b.GetShape(), 0);
    float d = CoreDistance(pa, a.GetBody()->GetTransform(), pb, b.GetBody()->GetTransform());
    return d <= CoreRadius(&a) + CoreRadius(&b) + kTouch;
}

}  // namespace

void PhysicsScene::DetectTriggers() {
    std::vector<TriggerPair> now;
    for (auto& r : bodies_) {
        BodyRecord& rec = *r;
        if (!rec.rigidbody || rec.body->GetType() == b2_staticBody) continue;
        for (Collider2D* c : rec.colliders)
            for (b2Fixture* f : c->fixtures_) {
                const b2AABB& box = f->GetAABB(0);
                QueryBox(*b2world_, box.lowerBound, box.upperBound, [&](b2Fixture* g) {
                    Collider2D* o = ColliderOf(g);
                    if (o == c || o->record_ == &rec) return true;
                    if (!c->isTrigger_ && !o->isTrigger_) return true;
                    const Rigidbody2D* orb = o->record_->rigidbody;
                    bool otherMoves = orb && o->record_->body->GetType() != b2_staticBody;
                    if (otherMoves && o->id_ < c->id_) return true;  // found from its side
                    if (!LayersCollide(c->layer(), o->layer())) return true;
                    if (!FixturesTouch(*f, *g)) return true;
                    if (c->id_ < o->id_)
                        now.push_back({c->id_, o->id_, c, o});
                    else
                        now.push_back({o->id_, c->id_, o, c});
                    return true;
                });
            }
    }
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());
    std::vector<TriggerPair> gone, came;
    std::set_difference(pairs_.begin(), pairs_.end(), now.begin(), now.end(), std::back_inserter(gone));
    std::set_difference(now.begin(), now.end(), pairs_.begin(), pairs_.end(), std::back_inserter(came));
    pairs_ = std::move(now);
    for (const TriggerPair& p : gone) {
        notices_.push_back({false, p.ca, p.cb});
        notices_.push_back({false, p.cb, p.ca});
    }
    for (const TriggerPair& p : came) {
        notices_.push_back({true, p.ca, p.cb});
        notices_.push_back({true, p.cb, p.ca});
    }
}

void PhysicsScene::LeavePairs(Collider2D& c) {
    bool any = false;
    for (const TriggerPair& p : pairs_)
        if (p.ca == &c || p.cb == &c) {
            notices_.push_back({false, p.ca, p.cb});
            notices_.push_back({false, p.cb, p.ca});
            any = true;
        }
    if (!any) return;
    std::erase_if(pairs_, [&](const TriggerPair& p) { return p.ca == &c || p.cb == &c; });
    Deliver();
}

void PhysicsScene::Deliver() {
    if (delivering_ || notices_.empty()) return;
    delivering_ = true;
    World::Scope scope(world_);
    // Notices raised by the handlers themselves join the end of the list.
    for (size_t i = 0; i < notices_.size(); ++i) {
        Notice n = notices_[i];
        Collider2D* self = n.self.get();
        if (!self || !n.other) continue;
        GameObject* receivers[2] = {&self->gameObject(), nullptr};
        if (Rigidbody2D* rb = self->attachedRigidbody(); rb && &rb->gameObject() != receivers[0])
            receivers[1] = &rb->gameObject();
        for (GameObject* o : receivers) {
            if (!o || !o->IsAlive() || !o->activeInHierarchy() || Dying(*o)) continue;
            std::vector<Ref<Component>> components;
            for (auto& comp : o->components()) components.emplace_back(comp.get());
            for (auto& ref : components) {
                Component* comp = ref.get();
                Collider2D* other = n.other.get();
                if (!comp || !other) continue;
                try {
                    if (n.enter)
                        comp->OnTriggerEnter2D(*other);
                    else
                        comp->OnTriggerExit2D(*other);
                } catch (const std::exception& e) {
                    world_.log().Error(fmt::format("{} on {} threw in a trigger notice: {}", comp->typeName(),
                                                   o->name, e.what()));
                }
            }
        }
    }
    notices_.clear();
    delivering_ = false;
}

// ---------------------------------------------------------------- queries

bool PhysicsScene::Accepts(const Query& q, const Collider2D& c) {
    if (&c == q.ignore) return false;
    if (q.ignoreBody && c.record_ && c.record_->rigidbody == q.ignoreBody) return false;
    if (!q.triggers && c.isTrigger_) return false;
    int l = c.layer();
    return l >= 0 && l < 32 && ((q.layers >> l) & 1u);
}

template <typename T>
void PhysicsScene::Collect(std::vector<T>& found, const T& entry) {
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

bool PhysicsScene::BadArgument(const char* query, std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) {
            world_.log().WarningOnce(
                fmt::format("physics.nonfinite.{}", query),
                fmt::format("{}: an argument is not a finite number; the query finds nothing", query));
            return true;
        }
    return false;
}

namespace {
// Distances may be unlimited (+inf); anything else must be a number.
float DistanceArg(float d) {
    return d == kUnlimitedDistance ? 0.0f : d;
}
}  // namespace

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

int PhysicsScene::RunRay(const Query& q, Vec2 origin, Vec2 direction, float distance,
                         std::span<RaycastHit2D> out, bool all) {
    if (out.empty()) return 0;
    Prepare();
    ++queryStamp_;
    Vec2 d = direction.Normalized();
    float requested = std::max(0.0f, distance);
    float len = d == Vec2{} ? 0.0f : ClipDistance(origin, requested);
    float fractionBase = std::isfinite(requested) ? requested : len;
    auto& hits = t_hits;
    hits.clear();

    // Colliders the ray starts in.
    auto& inside = t_inside;
    inside.clear();
    b2Vec2 o = B2(origin);
    QueryBox(*b2world_, o - b2Vec2(kTouch, kTouch), o + b2Vec2(kTouch, kTouch), [&](b2Fixture* f) {
        Collider2D* c = ColliderOf(f);
        if (Accepts(q, *c) && f->TestPoint(o) && std::find(inside.begin(), inside.end(), c) == inside.end())
            inside.push_back(c);
        return true;
    });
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
            Collect(hits, RawHit{c, c->registrationId(), fraction * len, V2(p), V2(n)});
            return all ? 1.0f : fraction;
        };
        RayCallback<decltype(report)> cb(report);
        b2world_->RayCast(&cb, o, B2(origin + d * len));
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

int PhysicsScene::RunOverlap(const Query& q, Vec2 center, float radius, std::span<Ref<Collider2D>> out,
                             std::vector<Ref<Collider2D>>* all) {
    if (out.empty() && !all) return 0;
    Prepare();
    ++queryStamp_;
    float r = std::max(0.0f, radius);
    auto& found = t_overlaps;
    found.clear();
    b2Vec2 c = B2(center);
    float reach = r + kTouch;
    QueryBox(*b2world_, c - b2Vec2(reach, reach), c + b2Vec2(reach, reach), [&](b2Fixture* f) {
        Collider2D* col = ColliderOf(f);
        if (!Accepts(q, *col)) return true;
        // Most corners of the query box lie outside the circle.
        const b2AABB& box = f->GetAABB(0);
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

int PhysicsScene::RunShapeOverlap(const Query& q, const Collider2D& shape, std::span<Ref<Collider2D>> out) {
    if (out.empty()) return 0;
    Prepare();
    ++queryStamp_;
    b2AABB box;
    const std::vector<PieceProxy>& proxies = ShapeProxies(shape, box);
    if (proxies.empty()) return 0;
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
    bool still = dir.Normalize() == 0.0f;
    auto distanceAt = [&](float at, b2DistanceOutput& o) {
        in.transformB.p = at * t;
        b2SimplexCache fresh;
        fresh.count = 0;
        b2Distance(&o, &fresh, &in);
        return o.distance;
    };
    float lam = 0;
    for (int iter = 0; iter < 40; ++iter) {
        in.transformB.p = lam * t;
        b2DistanceOutput o;
        b2Distance(&o, &cache, &in);
        float gap = o.distance - reach;
        bool deep = o.distance <= 1e-6f;
        b2Vec2 n = deep ? -dir : (1.0f / o.distance) * (o.pointB - o.pointA);
        if (gap <= tolerance) {
            // Already touching at the start: only a sweep moving into the shape meets it.
            if (iter == 0 && !still) {
                if (!deep && b2Dot(t, n) >= 0) return false;
                if (deep) {
                    // The cores touch or overlap, so there is no separation to read a normal from.
                    // A little along the motion tells whether it leaves; a little back gives the normal.
                    float step = kCastProbe / t.Length();
                    b2DistanceOutput probe;
                    if (distanceAt(step, probe) - reach > tolerance) return false;
                    if (distanceAt(-step, probe) > 1e-6f) {
                        n = (1.0f / probe.distance) * (probe.pointB - probe.pointA);
                        o.pointA = probe.pointA;
                        deep = false;
                    }
                }
            }
            lambda = lam;
            normal = n;
            point = deep ? o.pointA : o.pointA + rT * n;
            return true;
        }
        float closing = -b2Dot(t, n);
        if (!(closing > 1e-9f)) return false;
        lam += gap / closing;
        if (lam > 1.0f) return false;
    }
    return false;
}

}  // namespace

int PhysicsScene::RunCast(const Query& q, const Collider2D& shape, Vec2 direction, float distance,
                          std::span<RaycastHit2D> out) {
    if (out.empty()) return 0;
    Prepare();
    ++queryStamp_;
    b2AABB box;
    const std::vector<PieceProxy>& proxies = ShapeProxies(shape, box);
    if (proxies.empty()) return 0;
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
    if (BadArgument("Raycast", {origin.x, origin.y, direction.x, direction.y, DistanceArg(distance)}))
        return hit;
    RunRay(FromMask(mask), origin, direction, distance, {&hit, 1}, false);
    return hit;
}

RaycastHit2D PhysicsScene::Raycast(Vec2 origin, Vec2 direction, const ContactFilter2D& filter,
                                   float distance) {
    RaycastHit2D hit;
    if (BadArgument("Raycast", {origin.x, origin.y, direction.x, direction.y, DistanceArg(distance)}))
        return hit;
    RunRay(FromFilter(filter), origin, direction, distance, {&hit, 1}, false);
    return hit;
}

int PhysicsScene::Raycast(Vec2 origin, Vec2 direction, const ContactFilter2D& filter,
                          std::span<RaycastHit2D> results, float distance) {
    if (BadArgument("Raycast", {origin.x, origin.y, direction.x, direction.y, DistanceArg(distance)}))
        return 0;
    return RunRay(FromFilter(filter), origin, direction, distance, results, true);
}

int PhysicsScene::RaycastNonAlloc(Vec2 origin, Vec2 direction, std::span<RaycastHit2D> results,
                                  float distance, LayerMask mask) {
    if (BadArgument("Raycast", {origin.x, origin.y, direction.x, direction.y, DistanceArg(distance)}))
        return 0;
    return RunRay(FromMask(mask), origin, direction, distance, results, true);
}

RaycastHit2D PhysicsScene::Linecast(Vec2 start, Vec2 end, LayerMask mask) {
    RaycastHit2D hit;
    if (BadArgument("Linecast", {start.x, start.y, end.x, end.y})) return hit;
    RunRay(FromMask(mask), start, end - start, (end - start).Length(), {&hit, 1}, false);
    return hit;
}

RaycastHit2D PhysicsScene::Linecast(Vec2 start, Vec2 end, const ContactFilter2D& filter) {
    RaycastHit2D hit;
    if (BadArgument("Linecast", {start.x, start.y, end.x, end.y})) return hit;
    RunRay(FromFilter(filter), start, end - start, (end - start).Length(), {&hit, 1}, false);
    return hit;
}

int PhysicsScene::Linecast(Vec2 start, Vec2 end, const ContactFilter2D& filter,
                           std::span<RaycastHit2D> results) {
    if (BadArgument("Linecast", {start.x, start.y, end.x, end.y})) return 0;
    return RunRay(FromFilter(filter), start, end - start, (end - start).Length(), results, true);
}

Collider2D* PhysicsScene::OverlapPoint(Vec2 point, LayerMask mask) {
    Ref<Collider2D> found;
    if (BadArgument("OverlapPoint", {point.x, point.y})) return nullptr;
    RunOverlap(FromMask(mask), point, 0, {&found, 1}, nullptr);
    return found.get();
}

int PhysicsScene::OverlapPoint(Vec2 point, const ContactFilter2D& filter,
                               std::span<Ref<Collider2D>> results) {
    if (BadArgument("OverlapPoint", {point.x, point.y})) return 0;
    return RunOverlap(FromFilter(filter), point, 0, results, nullptr);
}

Collider2D* PhysicsScene::OverlapCircle(Vec2 center, float radius, LayerMask mask) {
    Ref<Collider2D> found;
    if (BadArgument("OverlapCircle", {center.x, center.y, radius})) return nullptr;
    RunOverlap(FromMask(mask), center, radius, {&found, 1}, nullptr);
    return found.get();
}

int PhysicsScene::OverlapCircle(Vec2 center, float radius, const ContactFilter2D& filter,
                                std::span<Ref<Collider2D>> results) {
    if (BadArgument("OverlapCircle", {center.x, center.y, radius})) return 0;
    return RunOverlap(FromFilter(filter), center, radius, results, nullptr);
}

int PhysicsScene::OverlapCircle(Vec2 center, float radius, const ContactFilter2D& filter,
                                std::vector<Ref<Collider2D>>& results) {
    if (BadArgument("OverlapCircle", {center.x, center.y, radius})) {
        results.clear();
        return 0;
    }
    return RunOverlap(FromFilter(filter), center, radius, {}, &results);
}

int PhysicsScene::OverlapCircleNonAlloc(Vec2 center, float radius, std::span<Ref<Collider2D>> results,
                                        LayerMask mask) {
    if (BadArgument("OverlapCircle", {center.x, center.y, radius})) return 0;
    return RunOverlap(FromMask(mask), center, radius, results, nullptr);
}

int PhysicsScene::OverlapCollider(const Collider2D& collider, const ContactFilter2D& filter,
                                  std::span<Ref<Collider2D>> results) {
    return RunShapeOverlap(IgnoringBodyOf(FromFilter(filter), collider), collider, results);
}

int PhysicsScene::ColliderRaycast(const Collider2D& collider, Vec2 direction, const ContactFilter2D& filter,
                                  std::span<RaycastHit2D> results, float distance) {
    Vec2 origin = collider.worldCenter();
    if (BadArgument("Collider2D.Raycast",
                    {origin.x, origin.y, direction.x, direction.y, DistanceArg(distance)}))
        return 0;
    return RunRay(IgnoringBodyOf(FromFilter(filter), collider), origin, direction, distance, results, true);
}

int PhysicsScene::ColliderCast(const Collider2D& collider, Vec2 direction, const ContactFilter2D& filter,
                               std::span<RaycastHit2D> results, float distance) {
    if (BadArgument("Collider2D.Cast", {direction.x, direction.y, DistanceArg(distance)})) return 0;
    return RunCast(IgnoringBodyOf(FromFilter(filter), collider), collider, direction, distance, results);
}

}  // namespace platform
