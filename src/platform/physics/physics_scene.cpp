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
#include "platform/physics/physics_scene_internal.h"
#include "platform/physics/rigidbody2d.h"

namespace platform {

using physics_detail::Affine2;
using physics_detail::BodyRecord;
using physics_detail::PoseChain;
using physics_detail::ShapePiece;

using physics_detail::B2;
using physics_detail::ColliderOf;
using physics_detail::CoreDistance;
using physics_detail::CoreRadius;
using physics_detail::kTouch;
using physics_detail::QueryBox;
using physics_detail::V2;

// The watcher of one transform: lists the records whose chains run through it as changed, without
// reading them (the scan sorts out repeats). A transform moved again before the next scan
// (position, then rotation; every frame's pose) stops at the stamp.
struct PhysicsScene::WatchEntry final : TransformWatcher {
    // Most transforms are in one record's chain: that one is kept inline.
    BodyRecord* first = nullptr;
    std::vector<BodyRecord*> more;
    PhysicsScene* scene = nullptr;
    uint64_t marked = ~0ull;  // the scene's dirtyEpoch_ when its records were last listed
    void TransformChanged(Transform&) override {
        if (marked == scene->dirtyEpoch_) return;
        marked = scene->dirtyEpoch_;
        scene->dirty_.push_back(first);
        scene->dirty_.insert(scene->dirty_.end(), more.begin(), more.end());
    }
    void Add(BodyRecord* r) {
        if (first)
            more.push_back(r);
        else
            first = r;
        marked = ~0ull;  // the new one has not been listed
    }
    // False when it was not there.
    bool Remove(BodyRecord* r) {
        if (first == r) {
            first = more.empty() ? nullptr : more.back();
            if (!more.empty()) more.pop_back();
            return true;
        }
        auto at = std::find(more.begin(), more.end(), r);
        if (at == more.end()) return false;
        more.erase(at);
        return true;
    }
    bool empty() const { return !first; }
};

namespace {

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

// ---------------------------------------------------------------- set-up

PhysicsScene::PhysicsScene(World& world)
    : world_(world),
      b2world_(std::make_unique<b2World>(b2Vec2(0, 0))),
      contactFilter_(std::make_unique<LayerContactFilter>(*this)),
      matrix_(DefaultCollisionMatrix()) {
    // Sleeping bodies would keep stale contacts after being moved directly; the scene lets only
    // still kinematic bodies rest (LetRest), whose contacts are all with awake dynamic ones.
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
    for (auto& [t, recs] : watched_) t->SetWatcher(nullptr);
    watched_.clear();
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
    if (world_.transformChanges() != syncedChangeCount_) ScanTransforms();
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
    rigid_.push_back(rec.get());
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
        UnlistTrigger(*c);
        DropLayerSlot(*c);
        c->record_ = nullptr;
        ClearChain(c->relativeChain_, rec);
    }
    ClearChain(rec.chain, rec);
    std::erase(dirty_, &rec);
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
        rigid_[i] = rigid_.back();
    }
    bodies_.pop_back();
    rigid_.pop_back();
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
        rigid_.push_back(nullptr);
        rec = own.get();
        bodies_.push_back(std::move(own));
        TakePose(*rec);
    }
    c.record_ = rec;
    rec->colliders.push_back(&c);
    c.layerSlot_ = layers_.size();
    layers_.push_back({&c.gameObject().layer, c.filterLayer_});
    layerOwners_.push_back(&c);
    if (&c.transform() != rec->transform) {
        CaptureChain(c.relativeChain_, *rec, c.transform(), rec->transform);
        rec->below.push_back(&c);
    } else {
        ClearChain(c.relativeChain_, *rec);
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
    DropLayerSlot(c);
    c.record_ = nullptr;
    ClearChain(c.relativeChain_, *rec);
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
    UnlistTrigger(c);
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
    layers_[c.layerSlot_].filtered = c.filterLayer_;
    if (c.isTrigger_ && !c.fixtures_.empty())
        ListTrigger(c);
    else
        UnlistTrigger(c);
}

void PhysicsScene::DropLayerSlot(Collider2D& c) {
    size_t i = c.layerSlot_;
    if (i + 1 != layers_.size()) {
        layers_[i] = layers_.back();
        layerOwners_[i] = layerOwners_.back();
        layerOwners_[i]->layerSlot_ = i;
    }
    layers_.pop_back();
    layerOwners_.pop_back();
}

bool PhysicsScene::TakePose(BodyRecord& rec) {
    const Transform& t = *rec.transform;
    Vec3 p = t.position();
    float deg = t.rotation();
    CaptureChain(rec.chain, rec, t, nullptr);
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
        GrowBounds(*rec.body);
    }
    rec.position = xy;
    rec.angle = angle;
    rec.degrees = deg;
    return true;
}

void PhysicsScene::ObjectDestroyed(GameObject& o) {
    // The entry must not outlive the transform, and a chain still holding it (a body moved out from
    // under it) must not take a newcomer at its address for it.
    const Transform* t = &o.transform();
    if (!t->watcher()) return;
    auto it = watched_.find(t);
    if (it == watched_.end()) return;
    auto breakChains = [&](BodyRecord* rec) {
        if (rec->chain.Contains(t)) rec->chain.Break();
        for (Collider2D* c : rec->below)
            if (c->relativeChain_.Contains(t)) c->relativeChain_.Break();
        dirty_.push_back(rec);
    };
    breakChains(it->second->first);
    for (BodyRecord* rec : it->second->more) breakChains(rec);
    watched_.erase(it);
    t->SetWatcher(nullptr);
}

void PhysicsScene::Watch(const PoseChain& chain, BodyRecord& rec) {
    chain.ForEachLink([&](const Transform* t) {
        auto& entry = watched_[t];
        if (!entry) {
            entry = std::make_unique<WatchEntry>();
            entry->scene = this;
            t->SetWatcher(entry.get());
        }
        entry->Add(&rec);
    });
}

void PhysicsScene::Unwatch(const PoseChain& chain, BodyRecord& rec) {
    chain.ForEachLink([&](const Transform* t) {
        // Looked up, not read: the transform may be gone already.
        auto it = watched_.find(t);
        if (it == watched_.end()) return;
        if (!it->second->Remove(&rec)) return;
        if (it->second->empty()) {
            watched_.erase(it);
            t->SetWatcher(nullptr);
        }
    });
}

void PhysicsScene::CaptureChain(PoseChain& chain, BodyRecord& rec, const Transform& t,
                                const Transform* stop) {
    if (chain.SameLinks(t, stop)) {
        chain.Capture(t, stop);
        return;
    }
    Unwatch(chain, rec);
    chain.Capture(t, stop);
    Watch(chain, rec);
}

void PhysicsScene::ClearChain(PoseChain& chain, BodyRecord& rec) {
    Unwatch(chain, rec);
    chain.Clear();
}

void PhysicsScene::ScanTransforms() {
    uint64_t count = world_.transformChanges();
    // Only the records with a changed transform can compare differently; in list order, as a pass
    // over every record would take them.
    scanning_.swap(dirty_);
    ++dirtyEpoch_;
    std::sort(scanning_.begin(), scanning_.end(),
              [](const BodyRecord* a, const BodyRecord* b) { return a->index < b->index; });
    scanning_.erase(std::unique(scanning_.begin(), scanning_.end()), scanning_.end());
    std::vector<Collider2D*> reattach;
    for (BodyRecord* r : scanning_) {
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
    scanning_.clear();
    for (Collider2D* c : reattach)
        if (c->registered_) Reattach(*c);
    if (!parked_.empty()) parkedDirty_ = true;
    if (parkedDirty_) ProcessPending();
    syncedChangeCount_ = count;
}

void PhysicsScene::GrowBounds(const b2Body& b) {
    // A body's fixtures are its colliders' (not the shared one's: its poses are in its shapes), and
    // Box2D has just touched them.
    for (const b2Fixture* f = b.GetFixtureList(); f; f = f->GetNext()) GrowBounds(*f);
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

bool PhysicsScene::SetWorldBounds(Vec2 min, Vec2 max) {
    if (!min.IsFinite() || !max.IsFinite() || min.x > max.x || min.y > max.y) {
        world_.log().Warning(
            fmt::format("PhysicsScene: world bounds ({}, {}) to ({}, {}) are not a finite box; "
                        "kept as they were",
                        min.x, min.y, max.x, max.y));
        return false;
    }
    worldMin_ = min;
    worldMax_ = max;
    haveWorldBounds_ = true;
    return true;
}

PhysicsScene::Bounds PhysicsScene::worldBounds() const {
    Vec2 lo{-kDefaultHalfExtent, -kDefaultHalfExtent}, hi{kDefaultHalfExtent, kDefaultHalfExtent};
    if (haveWorldBounds_) {
        lo = worldMin_;
        hi = worldMax_;
    } else if (haveBounds_) {
        lo = {std::min(lo.x, boundsMin_.x), std::min(lo.y, boundsMin_.y)};
        hi = {std::max(hi.x, boundsMax_.x), std::max(hi.y, boundsMax_.y)};
    }
    auto clamp = [](float v) { return std::clamp(v, -kMaxCoordinate, kMaxCoordinate); };
    return {{clamp(lo.x - kBoundsMargin), clamp(lo.y - kBoundsMargin)},
            {clamp(hi.x + kBoundsMargin), clamp(hi.y + kBoundsMargin)}};
}

bool PhysicsScene::InBounds(Vec2 p) const {
    if (!p.IsFinite()) return false;
    const Bounds b = worldBounds();
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y;
}

bool PhysicsScene::UsableDirection(Vec2 d) {
    return d.IsFinite() && d.Normalized() != Vec2{};
}

void PhysicsScene::RefilterLayers() {
    if (!refilterAll_ && std::none_of(layers_.begin(), layers_.end(),
                                      [](const LayerSlot& l) { return *l.layer != l.filtered; }))
        return;
    // Refiltering touches Box2D's broad phase, whose order shapes the contacts: keep the scene's order.
    for (auto& rec : bodies_)
        for (Collider2D* c : rec->colliders) {
            int layer = c->layer();
            if (layer == c->filterLayer_ && !refilterAll_) continue;
            c->filterLayer_ = layer;
            layers_[c->layerSlot_].filtered = layer;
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
    for (BodyRecord* r : rigid_) {
        if (!r) continue;
        Rigidbody2D* rb = r->rigidbody;
        if (!rb->movePosition_ && !rb->moveRotation_) {
            LetRest(*r->body);
            continue;
        }
        Move m{r, r->body->GetLinearVelocity(), r->body->GetAngularVelocity(), rb->movePosition_,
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

    bool synced = world_.transformChanges() == syncedChangeCount_;
    stepping_ = true;
    if (NothingToStep(dt, moves.empty()))
        // All a Box2D step would change here: the broad phase's list of moved shapes is taken up
        // (it finds no pairs without a dynamic body), so later steps meet the same list.
        const_cast<b2ContactManager&>(b2world_->GetContactManager()).FindNewContacts();
    else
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
            CaptureChain(m.rec->chain, *m.rec, *m.rec->transform, nullptr);
        }
    }
    WriteBack();
    // The transforms written back are the bodies' own, so nothing needs a scan, unless a body sits
    // below a moving one.
    if (synced && nestedBodies_ == 0) {
        syncedChangeCount_ = world_.transformChanges();
        dirty_.clear();
        ++dirtyEpoch_;
    }
    DetectTriggers();
    Deliver();
}

void PhysicsScene::LetRest(b2Body& b) {
    // Box2D solves every awake body that touches nothing as an island of its own, reading its step
    // clock each time; a simulator's worlds each hold every other player's kinematic body. A
    // kinematic body standing still and touching nothing comes out of such a solve exactly as it
    // went in, so it is left asleep: Box2D wakes it itself when it is given a velocity or a contact
    // with it starts to touch, and asleep it still takes its place in the broad phase when moved, so
    // queries and trigger pairs see it where it stands. Dynamic bodies stay awake: their solve
    // re-derives the pose from the centre of mass, which need not round back to the same pose.
    if (b.GetType() != b2_kinematicBody || !b.IsAwake() || b.GetLinearVelocity() != b2Vec2(0, 0) ||
        b.GetAngularVelocity() != 0)
        return;
    for (const b2ContactEdge* e = b.GetContactList(); e; e = e->next)
        if (e->contact->IsTouching()) return;
    b.SetAwake(false);
}

bool PhysicsScene::NothingToStep(float dt, bool noMoves) {
    // A step moves nothing without a dynamic body, a moving kinematic one, a contact or a joint.
    // The first such step is taken: it leaves every kinematic body's broad-phase box as a resting
    // body's (one that moved fast had a box stretched along its path), after which a skipped step
    // is the same as a taken one, as long as the step length is the one Box2D last took.
    bool quiet = noMoves && b2world_->GetContactCount() == 0 && b2world_->GetJointCount() == 0;
    for (const b2Body* b = b2world_->GetBodyList(); b && quiet; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody ||
            (b->GetType() == b2_kinematicBody &&
             (b->GetLinearVelocity() != b2Vec2(0, 0) || b->GetAngularVelocity() != 0)))
            quiet = false;
    const bool skip = quiet && quietStepTaken_ && dt == quietStepDt_;
    if (quiet && !skip) quietStepDt_ = dt;
    quietStepTaken_ = quiet;
    return skip;
}

void PhysicsScene::WriteBack() {
    for (BodyRecord* r : rigid_) {
        if (!r) continue;
        BodyRecord& rec = *r;
        if (rec.body->GetType() == b2_staticBody) continue;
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
        CaptureChain(rec.chain, rec, t, nullptr);
        GrowBounds(*rec.body);
    }
}

}  // namespace platform
