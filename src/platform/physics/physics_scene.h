#pragma once
// One world's 2D physics on Box2D: the bodies and shapes of its colliders, the layer collision
// matrix, the fixed-step simulation with trigger notices, and the queries game code asks.
// Obtain it with world.Get<PhysicsScene>(); Physics2D offers the same queries on the current world.
//
// Keeping transforms and bodies in step:
// - Enabling, disabling or re-shaping a collider or body takes effect at the next step or query.
// - Every step and every query first takes up transforms moved directly since the last sync
//   (SyncTransforms() does it on request). Whether anything moved at all is one counter compare;
//   the scene watches the transforms of its bodies' chains, and when something did move, only the
//   bodies with a changed transform compare their chain with the poses they last took (in the
//   order of the scene's list), and only the changed ones are moved in Box2D.
// - After each step, the bodies the simulation moved (dynamic and kinematic) write their position
//   and rotation to their transforms.
// - Queries read each collider's layer as it is now; Box2D's contacts take layer changes (and
//   collision matrix changes) at the next step. A disabled Rigidbody2D takes its colliders out of
//   the simulation; without any Rigidbody2D above it a collider is static.
//
// Trigger notices: after each step every pair of colliders that overlap, of which at least one is a
// trigger, not both static, not on the same body and allowed by the collision matrix, is compared
// with the pairs of the previous step. New pairs get OnTriggerEnter2D, pairs gone OnTriggerExit2D,
// exits before enters, each ordered by the pair's registration order. A notice goes to every
// component (enabled or not) of the collider's object and, when the body is on another object, of
// the body's object, with the other collider. This covers pairs Box2D itself never tests (a kinematic
// body in a static trigger). A collider that is disabled, deactivated or destroyed leaves its pairs
// at once with exit notices (objects being destroyed or inactive get none).
//
// Query rules:
// - Directions need not be unit length. Distances may be kUnlimitedDistance. Touching counts as
//   overlapping. Shapes are exact (Box2D's polygon skin is not added).
// - A ray that starts inside a collider hits it at distance 0 (queriesStartInColliders); one hit per
//   collider, the nearest.
// - Results are ordered by distance (for overlaps: from the query's centre to the collider's shape),
//   then by the collider transform's z (lower first), then by registration order. Buffers get the
//   first ones in that order; the count written is returned.
// - Layer-mask forms take triggers when queriesHitTriggers is set (the default); contact-filter forms
//   follow the filter.
// - A non-finite argument gives no hit and a warning, once per kind of query.
// - So does a point outside the world's bounds (below): a ray's origin, a line's start, an overlap's
//   centre, or any part of a query shape's box. Ray and cast lengths are clipped to the extent of
//   the colliders, so Box2D only ever sees short segments near the origin.
//
// World bounds: the map loader sets the map's extent; without a map they cover every collider ever
// placed and at least the square of half-side kDefaultHalfExtent around the origin. kBoundsMargin is
// added either way, and nothing reaches past kMaxCoordinate. Points from peers are checked against
// them too (InBounds), so one rule keeps absurd coordinates out of the simulation and the queries.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/core/world.h"
#include "platform/physics/physics_types.h"
#include "platform/physics/shape_piece.h"

class b2World;
class b2Body;
class b2Fixture;

namespace platform {

class Collider2D;
class Rigidbody2D;

class PhysicsScene : public WorldSystem {
public:
    explicit PhysicsScene(World& world);
    ~PhysicsScene() override;

    World& world() const { return world_; }

    // ---- settings
    bool queriesHitTriggers = true;
    bool queriesStartInColliders = true;
    int velocityIterations = 8;
    int positionIterations = 3;
    Vec2 gravity() const;
    void SetGravity(Vec2 g);

    // ---- world bounds (see above)
    static constexpr float kBoundsMargin = 100;
    static constexpr float kDefaultHalfExtent = 1e5f;
    // Body poses beyond it are refused too: they would overflow Box2D's broad phase.
    static constexpr float kMaxCoordinate = 1e6f;
    struct Bounds {
        Vec2 min, max;
    };
    // The map's extent (before the margin); a box that is not finite and ordered is refused.
    bool SetWorldBounds(Vec2 min, Vec2 max);
    Bounds worldBounds() const;
    // Finite and inside worldBounds().
    bool InBounds(Vec2 p) const;
    // Finite and long enough to give a direction when normalised.
    static bool UsableDirection(Vec2 d);

    // ---- layer collision matrix (contacts and trigger notices; queries use their own masks)
    bool GetIgnoreLayerCollision(int a, int b) const;
    void IgnoreLayerCollision(int a, int b, bool ignore = true);
    LayerMask GetLayerCollisionMask(int layer) const;
    bool LayersCollide(int a, int b) const { return (matrix_[Index(a)] >> Index(b)) & 1u; }
    // The project's defaults: every layer meets every other, except that the floor and UI layers meet
    // nothing and grenades pass through players, bodies, items and other grenades.
    static std::array<uint32_t, 32> DefaultCollisionMatrix();

    // ---- simulation
    void SyncTransforms();
    // One step of `dt` seconds: sync, Box2D step, write-back, trigger notices. FixedStep calls it.
    void Simulate(float dt);
    void FixedStep() override;
    void ObjectDestroyed(GameObject& o) override;

    // ---- queries (see the rules above)
    RaycastHit2D Raycast(Vec2 origin, Vec2 direction, float distance = kUnlimitedDistance,
                         LayerMask mask = LayerMask::All());
    RaycastHit2D Raycast(Vec2 origin, Vec2 direction, const ContactFilter2D& filter,
                         float distance = kUnlimitedDistance);
    // All hits, nearest first.
    int Raycast(Vec2 origin, Vec2 direction, const ContactFilter2D& filter, std::span<RaycastHit2D> results,
                float distance = kUnlimitedDistance);
    int RaycastNonAlloc(Vec2 origin, Vec2 direction, std::span<RaycastHit2D> results,
                        float distance = kUnlimitedDistance, LayerMask mask = LayerMask::All());

    RaycastHit2D Linecast(Vec2 start, Vec2 end, LayerMask mask = LayerMask::All());
    RaycastHit2D Linecast(Vec2 start, Vec2 end, const ContactFilter2D& filter);
    int Linecast(Vec2 start, Vec2 end, const ContactFilter2D& filter, std::span<RaycastHit2D> results);

    Collider2D* OverlapPoint(Vec2 point, LayerMask mask = LayerMask::All());
    int OverlapPoint(Vec2 point, const ContactFilter2D& filter, std::span<Ref<Collider2D>> results);

    Collider2D* OverlapCircle(Vec2 center, float radius, LayerMask mask = LayerMask::All());
    int OverlapCircle(Vec2 center, float radius, const ContactFilter2D& filter,
                      std::span<Ref<Collider2D>> results);
    // Every collider found (the list is replaced).
    int OverlapCircle(Vec2 center, float radius, const ContactFilter2D& filter,
                      std::vector<Ref<Collider2D>>& results);
    int OverlapCircleNonAlloc(Vec2 center, float radius, std::span<Ref<Collider2D>> results,
                              LayerMask mask = LayerMask::All());

    // Colliders overlapping `collider`'s shape where its transform places it now (it need not be
    // simulated); it and the others of its body are left out.
    int OverlapCollider(const Collider2D& collider, const ContactFilter2D& filter,
                        std::span<Ref<Collider2D>> results);
    // Rays from a collider's centre and sweeps of its shape; it and the others of its body are left out.
    int ColliderRaycast(const Collider2D& collider, Vec2 direction, const ContactFilter2D& filter,
                        std::span<RaycastHit2D> results, float distance = kUnlimitedDistance);
    int ColliderCast(const Collider2D& collider, Vec2 direction, const ContactFilter2D& filter,
                     std::span<RaycastHit2D> results, float distance = kUnlimitedDistance);

    // ---- used by the components
    void Register(Collider2D& c);
    // `notify`: send trigger exits for its pairs (not from a destructor).
    void Unregister(Collider2D& c, bool notify = true);
    void ShapeChanged(Collider2D& c);
    void Register(Rigidbody2D& rb);
    void Unregister(Rigidbody2D& rb);
    void RigidbodyRemoved(Rigidbody2D& rb);
    void BodySettingsChanged(Rigidbody2D& rb);
    void SetBodyPose(Rigidbody2D& rb, std::optional<Vec2> position, std::optional<float> degrees);

    // Counts for tests and diagnostics.
    int bodyCount() const;
    int fixtureCount() const;

private:
    struct Query {
        uint32_t layers = ~0u;
        bool triggers = true;
        const Collider2D* ignore = nullptr;
        const Rigidbody2D* ignoreBody = nullptr;
    };
    struct Notice;
    static int Index(int layer) { return layer & 31; }
    static bool Accepts(const Query& q, const Collider2D& c);
    // Adds a result for `c`, or keeps the nearer one when it already has one in this query.
    template <typename T>
    void Collect(std::vector<T>& found, const T& entry);
    Query FromFilter(const ContactFilter2D& f) const;
    Query FromMask(LayerMask m) const;
    static Query IgnoringBodyOf(Query q, const Collider2D& c);

    void Prepare();
    void ProcessPending();
    void ScanTransforms();
    // A chain of `rec` (its own or a collider's below it) taken again, the watched transforms kept
    // in step with it.
    void CaptureChain(physics_detail::PoseChain& chain, physics_detail::BodyRecord& rec, const Transform& t,
                      const Transform* stop);
    void ClearChain(physics_detail::PoseChain& chain, physics_detail::BodyRecord& rec);
    void Watch(const physics_detail::PoseChain& chain, physics_detail::BodyRecord& rec);
    void Unwatch(const physics_detail::PoseChain& chain, physics_detail::BodyRecord& rec);
    void Attach(Collider2D& c);
    void Detach(Collider2D& c);
    void Reattach(Collider2D& c);
    void BuildFixtures(Collider2D& c);
    void DestroyFixtures(Collider2D& c);
    void CreateBody(Rigidbody2D& rb);
    void DestroyBody(physics_detail::BodyRecord& rec);
    void ApplyBodySettings(Rigidbody2D& rb);
    void ApplyMass(physics_detail::BodyRecord& rec);
    bool TakePose(physics_detail::BodyRecord& rec);
    void MarkNested(physics_detail::BodyRecord& rec);
    void WriteBack();
    // Puts a kinematic body that a step would leave as it is to sleep (see the definition).
    void LetRest(b2Body& b);
    // Whether this step can leave Box2D's step out (see the definition); false takes the step.
    bool NothingToStep(float dt, bool noMoves);
    void GrowBounds(const b2Fixture& f);
    void GrowBounds(const b2Body& b);
    void RefilterLayers();
    void DropLayerSlot(Collider2D& c);
    void DetectTriggers();
    // Keeps triggers_ in step with the colliders' fixtures.
    void ListTrigger(Collider2D& c);
    void UnlistTrigger(Collider2D& c);
    void LeavePairs(Collider2D& c);
    void Deliver();
    // Warns once per kind of query and says whether to answer nothing.
    bool BadArgument(const char* query, std::initializer_list<float> values,
                     std::initializer_list<Vec2> points = {});
    bool OutOfBounds(const char* query, std::initializer_list<Vec2> points);
    float ClipDistance(Vec2 origin, float distance) const;

    int RunRay(const Query& q, Vec2 origin, Vec2 direction, float distance, std::span<RaycastHit2D> out,
               bool all);
    int RunOverlap(const Query& q, Vec2 center, float radius, std::span<Ref<Collider2D>> out,
                   std::vector<Ref<Collider2D>>* all);
    int RunShapeOverlap(const Query& q, const Collider2D& shape, std::span<Ref<Collider2D>> out);
    int RunCast(const Query& q, const Collider2D& shape, Vec2 direction, float distance,
                std::span<RaycastHit2D> out);

    World& world_;
    std::unique_ptr<b2World> b2world_;
    std::unique_ptr<class LayerContactFilter> contactFilter_;
    b2Body* ground_ = nullptr;
    std::array<uint32_t, 32> matrix_;

    std::vector<std::unique_ptr<physics_detail::BodyRecord>> bodies_;
    // Beside bodies_: the record when it has a rigid body (the passes over moving bodies skip the
    // map's walls without reading them).
    std::vector<physics_detail::BodyRecord*> rigid_;
    // Each transform in a record's chains, with the records it is in (once per chain it is in), and
    // the records with a transform changed since the last scan.
    struct WatchEntry;
    std::unordered_map<const Transform*, std::unique_ptr<WatchEntry>> watched_;
    std::vector<physics_detail::BodyRecord*> dirty_;
    uint64_t dirtyEpoch_ = 0;  // counts the times dirty_ was emptied
    std::vector<physics_detail::BodyRecord*> scanning_;
    // Every attached collider's layer field and the layer its contacts were filtered with, so that
    // the per-step check reads one object per collider.
    struct LayerSlot {
        const int* layer;
        int filtered;
    };
    std::vector<LayerSlot> layers_;
    std::vector<Collider2D*> layerOwners_;
    std::vector<Ref<Rigidbody2D>> pendingBodies_;
    std::vector<Ref<Collider2D>> pendingColliders_;
    std::vector<Ref<Collider2D>> parked_;
    bool parkedDirty_ = false;
    bool refilterAll_ = false;
    uint64_t nextId_ = 1;
    uint64_t syncedChangeCount_ = ~0ull;
    bool stepping_ = false;
    bool quietStepTaken_ = false;  // the last step was a quiet one, taken or left out
    float quietStepDt_ = 0;        // the length of the last quiet step taken
    int nestedBodies_ = 0;
    uint64_t queryStamp_ = 0;  // bodies that move with a body above them (an upper bound)

    struct TriggerPair {
        uint64_t a, b;  // ids, a < b
        Collider2D* ca;
        Collider2D* cb;
        bool operator<(const TriggerPair& o) const { return a < o.a || (a == o.a && b < o.b); }
        bool operator==(const TriggerPair& o) const { return a == o.a && b == o.b; }
    };
    std::vector<TriggerPair> pairs_;
    // The triggers with fixtures, and this step's fixtures of those on a layer that meets any layer; a
    // solid fixture is checked against those alone (a map's floors are sensors that meet nothing).
    std::vector<Collider2D*> triggers_;
    struct Candidate {
        Collider2D* collider;
        b2Fixture* fixture;
        Vec2 lo, hi;  // the fixture's box, a little wider
    };
    std::vector<Candidate> candidates_;
    std::vector<TriggerPair> found_, gone_, came_;
    std::vector<Notice> notices_;
    bool delivering_ = false;

    // The extent of every fixture built or moved so far.
    bool haveBounds_ = false;
    Vec2 boundsMin_{}, boundsMax_{};
    // Set by SetWorldBounds.
    bool haveWorldBounds_ = false;
    Vec2 worldMin_{}, worldMax_{};
};

}  // namespace platform
