#include <algorithm>
#include <iterator>
#include <span>

#include "platform/core/log.h"
#include "platform/physics/body_record.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_scene_internal.h"
#include "platform/physics/rigidbody2d.h"

// Trigger notices: the overlapping trigger pairs after each step, compared with the step before.

namespace platform {

using physics_detail::BodyRecord;
using physics_detail::ColliderOf;
using physics_detail::CoreDistance;
using physics_detail::CoreRadius;
using physics_detail::kTouch;
using physics_detail::QueryBox;
using physics_detail::V2;

namespace {

// Margin on a trigger fixture's box when solid fixtures are checked against it directly (the broad
// phase's boxes are wider still); generous beside kTouch and float rounding of the boxes.
constexpr float kBoxSlack = 1e-3f;

bool Dying(const GameObject& o) {
    for (const Transform* t = &o.transform(); t; t = t->parent())
        if (t->gameObject().isDestroyQueued()) return true;
    return false;
}

bool FixturesTouch(const b2Fixture& a, const b2Fixture& b) {
    b2DistanceProxy pa, pb;
    pa.Set(a.GetShape(), 0);
    pb.Set(b.GetShape(), 0);
    float d = CoreDistance(pa, a.GetBody()->GetTransform(), pb, b.GetBody()->GetTransform());
    return d <= CoreRadius(&a) + CoreRadius(&b) + kTouch;
}

}  // namespace

void PhysicsScene::ListTrigger(Collider2D& c) {
    if (c.triggerSlot_ != SIZE_MAX) return;
    c.triggerSlot_ = triggers_.size();
    triggers_.push_back(&c);
}

void PhysicsScene::UnlistTrigger(Collider2D& c) {
    const size_t i = c.triggerSlot_;
    if (i == SIZE_MAX) return;
    // The list's order does not matter: the pairs are sorted before they are compared.
    triggers_[i] = triggers_.back();
    triggers_[i]->triggerSlot_ = i;
    triggers_.pop_back();
    c.triggerSlot_ = SIZE_MAX;
}

void PhysicsScene::DetectTriggers() {
    // The layers some layer meets: a trigger on any other layer takes part in no pair.
    uint32_t met = 0;
    for (uint32_t row : matrix_) met |= row;
    candidates_.clear();
    for (Collider2D* t : triggers_)
        if ((met >> Index(t->layer())) & 1u)
            for (b2Fixture* g : t->fixtures_) {
                // Touching within kTouch: the boxes (polygon skin included) come that close.
                const b2AABB& box = g->GetAABB(0);
                const Vec2 slack{kBoxSlack, kBoxSlack};
                candidates_.push_back({t, g, V2(box.lowerBound) - slack, V2(box.upperBound) + slack});
            }
    // With few such fixtures a solid one checks them directly rather than asking the broad phase,
    // which mostly answers with walls; with many the broad phase is cheaper. Both find the same pairs.
    constexpr size_t kDirectCandidates = 24;
    const bool direct = candidates_.size() <= kDirectCandidates;

    std::vector<TriggerPair>& now = found_;
    now.clear();
    // A pair of `c` (on the moving body `rec`, fixture `f`) with `o` (fixture `g`), unless it is
    // found from the other side or ruled out.
    auto consider = [&](BodyRecord& rec, Collider2D* c, b2Fixture* f, Collider2D* o, b2Fixture* g) {
        if (o == c || o->record_ == &rec) return;
        const Rigidbody2D* orb = o->record_->rigidbody;
        bool otherMoves = orb && o->record_->body->GetType() != b2_staticBody;
        if (otherMoves && o->id_ < c->id_) return;  // found from its side
        if (!LayersCollide(c->layer(), o->layer())) return;
        if (!FixturesTouch(*f, *g)) return;
        if (c->id_ < o->id_)
            now.push_back({c->id_, o->id_, c, o});
        else
            now.push_back({o->id_, c->id_, o, c});
    };
    // Every pair has a trigger among the candidates (the matrix is symmetric, so both layers meet one).
    for (BodyRecord* r : candidates_.empty() ? std::span<BodyRecord* const>{} : std::span(rigid_)) {
        if (!r) continue;
        BodyRecord& rec = *r;
        if (rec.body->GetType() == b2_staticBody) continue;
        // The body's fixtures are its colliders' (Box2D has just touched them; the colliders are read
        // only for a pair that may be).
        for (b2Fixture* f = rec.body->GetFixtureList(); f; f = f->GetNext()) {
            if (direct && !f->IsSensor()) {
                const b2AABB& box = f->GetAABB(0);
                for (const Candidate& t : candidates_)
                    if (box.lowerBound.x <= t.hi.x && box.lowerBound.y <= t.hi.y &&
                        t.lo.x <= box.upperBound.x && t.lo.y <= box.upperBound.y)
                        consider(rec, ColliderOf(f), f, t.collider, t.fixture);
                continue;
            }
            Collider2D* c = ColliderOf(f);
            const b2AABB& box = f->GetAABB(0);
            QueryBox(*b2world_, box.lowerBound, box.upperBound, [&](b2Fixture* g) {
                // Fixtures are sensors exactly when their colliders are triggers (rebuilt before each
                // step); most candidates are solid walls, ruled out without reading them.
                if (!f->IsSensor() && !g->IsSensor()) return true;
                consider(rec, c, f, ColliderOf(g), g);
                return true;
            });
        }
    }
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());
    gone_.clear();
    came_.clear();
    std::set_difference(pairs_.begin(), pairs_.end(), now.begin(), now.end(), std::back_inserter(gone_));
    std::set_difference(now.begin(), now.end(), pairs_.begin(), pairs_.end(), std::back_inserter(came_));
    pairs_.swap(now);
    for (const TriggerPair& p : gone_) {
        notices_.push_back({false, p.ca, p.cb});
        notices_.push_back({false, p.cb, p.ca});
    }
    for (const TriggerPair& p : came_) {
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

}  // namespace platform
