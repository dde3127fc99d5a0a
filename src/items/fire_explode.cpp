/*
 * Builds the outline as a fan of triangles around the object's position. Explode first casts a
 * ring of rays to get a clipped circle, then inserts the obstacle corners that the centre can see,
 * and at last hands the fan to the OutlineMesh on the same object. Awake has to run before it,
 * since it finds that mesh and sizes the buffer that the obstacle query fills. Start runs Explode
 * only when `explodeOnStart` is set; otherwise the outline waits for a call.
 */
#include "items/fire_explode.h"

#include <algorithm>

#include "common/utils.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"

namespace items {

using common::Vec2;
using common::Vec3;

namespace {

// The clockwise angle from world up to `offset`, in [0, 360).
float AngleFromUp(Vec2 offset) {
    return common::Utils::CalculateClockwiseAngle(offset, Vec2::Up());
}

// The collider's outline corners in world space (none for circles).
void OutlinePoints(const platform::Collider2D& collider, std::vector<Vec2>& out) {
    // The caller passes the same vector for one collider after another, so a circle must leave it
    // empty instead of keeping the previous collider's corners.
    out.clear();
    switch (collider.shapeKind()) {
        case platform::ColliderShape2D::Box: {
            const Vec2 h = static_cast<const platform::BoxCollider2D&>(collider).size() * 0.5f;
            out = {{h.x, h.y}, {-h.x, h.y}, {-h.x, -h.y}, {h.x, -h.y}};
            break;
        }
        case platform::ColliderShape2D::Polygon:
            out = static_cast<const platform::PolygonCollider2D&>(collider).points();
            break;
        case platform::ColliderShape2D::Edge:
            out = static_cast<const platform::EdgeCollider2D&>(collider).points();
            break;
        case platform::ColliderShape2D::Circle:
            break;
    }
    // The offset is in the collider's local space, so it is added before the transform. A box of
    // size (2, 1) with offset (3, 0) has its first corner at (1, 0.5), which becomes (4, 0.5) and
    // only then goes to world space.
    for (Vec2& p : out) p = collider.transform().TransformPoint(p + collider.offset());
}

}  // namespace

void FireExplode::Awake() {
    _outlineMesh = GetComponent<OutlineMesh>();
    // OutlineMesh does not derive from Component, so this casts across to the object's other base;
    // it gives null when no mesh was found.
    _outlineMeshComponent = dynamic_cast<platform::Component*>(_outlineMesh);
    // A negative size would turn into a huge one as size_t, hence the floor of 0. The length is
    // fixed here, so changing the field later does not resize the buffer.
    _collidersBuffer.assign(static_cast<size_t>(std::max<int32_t>(0, detectCollidersArrayBufferSize)),
                            nullptr);
}

void FireExplode::Start() {
    if (!explodeOnStart) return;
    // Nothing is drawn on a dedicated server.
    if (auto* net = world().Find<platform::NetworkManager>(); net && net->IsListening() && !net->IsClient())
        return;
    // Reached without a network manager, with one that is not listening, and on a peer that is a
    // client.
    Explode();
}

void FireExplode::Explode() {
    platform::World::Scope scope(world());
    // Done before `facing` is read, so that the first ray then points along world up and the ring
    // starts at angle 0, the same zero that AngleFromUp uses.
    if (worldAligned) transform().SetRotation(0);
    // The outline is only drawn; the pose above is the fire's own (its collider follows it).
    if (!world().presents()) return;
    auto& physics = world().Get<platform::PhysicsScene>();
    const Vec2 centre = transform().position().xy();
    std::vector<Vec2> outline;

    // The ring of rays, clockwise from the facing.
    const Vec2 facing = transform().up();
    // With `spreadCount` 8 the rays are 45 degrees apart and k = 2 is turned by -90. A count of 0
    // casts no ray and never reaches the division.
    for (int k = 0; static_cast<float>(k) < spreadCount; ++k) {
        const Vec2 end =
            centre + common::Rotate(facing, -static_cast<float>(k) * (360.0f / spreadCount)) * fireRange;
        const platform::RaycastHit2D hit = physics.Linecast(centre, end, detectLayerMask);
        outline.push_back(hit ? hit.point : end);
    }

    // Corners of the obstacles around that the centre sees, each with the far points where the
    // obstacle's shadow begins and ends.
    const int count = physics.OverlapCircleNonAlloc(centre, fireRange, _collidersBuffer, detectLayerMask);
    std::vector<Vec2> points, kept;
    for (int i = 0; i < count; ++i) {
        const platform::Collider2D* collider = _collidersBuffer[static_cast<size_t>(i)].get();
        if (!collider) continue;
        OutlinePoints(*collider, points);
        kept.clear();
        for (const Vec2& p : points) {
            const Vec2 offset = p - centre;
            if (offset.Length() > fireRange) continue;
            // A line drawn right up to the corner could hit the very obstacle it belongs to and
            // make it look hidden. With an offset of 0.01, a corner 2 away is tested at 1.99.
            const Vec2 probe = p - offset.Normalized() * pointsVisibilityDetectionOffset;
            if (!physics.Linecast(centre, probe, detectLayerMask)) kept.push_back(p);
        }
        for (size_t j = 0; j < kept.size(); ++j) {
            const Vec2 p = kept[j];
            const float a = AngleFromUp(p - centre);
            // The outline stays in angle order; a point past every other closes the ring at its end.
            auto at = std::find_if(outline.begin(), outline.end(),
                                   [&](Vec2 q) { return AngleFromUp(q - centre) > a; });
            const Vec2 far = centre + (p - centre).Normalized() * fireRange;
            at = outline.insert(at, p);
            // Each insert invalidates older iterators, so `at` is taken from its result. The far
            // point goes in front of the first corner, and the + 1 steps back onto the corner. The
            // last corner gets its far point behind it; a lone corner has only the one in front.
            if (j == 0) at = outline.insert(at, far) + 1;
            if (j + 1 == kept.size() && j != 0) outline.insert(at + 1, far);
        }
    }

    OutlineMesh* mesh = _outlineMeshComponent ? _outlineMesh : nullptr;
    if (!mesh) {
        world().log().WarningOnce(
            "FireExplode.noMeshUpdater." + gameObject().name,
            "FireExplode on \"" + gameObject().name + "\" has no MeshUpdater; its outline goes nowhere");
        return;
    }
    const size_t n = outline.size();
    // Neighbouring outline points share a triangle with the centre, and the modulo closes the
    // ring: with 8 points, i = 7 joins point 7 to point 0.
    for (size_t i = 0; i < n; ++i)
        mesh->AddTriangle(Vec3{}, Vec3(outline[i] - centre, 0), Vec3(outline[(i + 1) % n] - centre, 0));
    mesh->UpdateMesh();
}

void FireExplode::Describe(platform::TypeBuilder<FireExplode>& t) {
    t.Field("spreadCount", &FireExplode::spreadCount)
        .Field("detectCollidersArrayBufferSize", &FireExplode::detectCollidersArrayBufferSize)
        .Field("pointsVisibilityDetectionOffset", &FireExplode::pointsVisibilityDetectionOffset)
        .Field("fireRange", &FireExplode::fireRange)
        .Field("detectLayerMask", &FireExplode::detectLayerMask)
        .Field("explodeOnStart", &FireExplode::explodeOnStart)
        .Field("worldAligned", &FireExplode::worldAligned)
        .Operation("Explode", &FireExplode::Explode);
}

VELKOR_COMPONENT(FireExplode);

}  // namespace items
