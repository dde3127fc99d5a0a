#pragma once
// The area a viewpoint can see, rebuilt every frame as a fan of triangles around the viewpoint and
// published through a MeshUpdater (the visible-area mesh). Sight is blocked by colliders on
// `detectLayerMask`. Two shapes: a circle of `detectDistance` (default) or a fan of `fanAngle`
// degrees around the viewpoint's facing.
//
// The mesh's vertices are world points, so its holder (tagged "VisibilityAreaMesh") sits at the
// origin unturned and unscaled. The fan gathers colliders with a polygon collider on the viewpoint's
// object, which it outlines and then keeps out of the simulation (a query shape only). Fans must
// open less than 180 degrees (the triangle across the back is culled).
#include <utility>
#include <vector>

#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/layers.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_types.h"
#include "presentation/mesh_updater.h"
#include "presentation/sight_caster.h"

namespace presentation {

// One corner of a nearby collider, or one assist point, with what its two side probes found.
struct PointDetectionData {
    common::Vec2 Point;
    // Assist points are used exactly as they are.
    bool IsAssist = false;
    // Unit vector from the detect centre to Point; zero for assist points.
    common::Vec2 ToPointDirection;
    bool LeftDetectionHit = false;
    bool RightDetectionHit = false;
    common::Vec2 LeftDetectionHitPoint;
    common::Vec2 RightDetectionHitPoint;
    common::Vec2 LeftDetectionHitNormalDirection;
    common::Vec2 RightDetectionHitNormalDirection;

    PointDetectionData() = default;
    explicit PointDetectionData(common::Vec2 point) : Point(point) {}
    PointDetectionData(common::Vec2 point, bool isAssist) : Point(point), IsAssist(isAssist) {}

    // Where the sight line from `center` through Point meets the surface the chosen probe hit.
    common::Vec2 CalculateCompensationPoint(common::Vec2 center, bool left) const;
    common::Vec2 CalculateLeftCompensationPoint(common::Vec2 center) const {
        return CalculateCompensationPoint(center, true);
    }
    common::Vec2 CalculateRightCompensationPoint(common::Vec2 center) const {
        return CalculateCompensationPoint(center, false);
    }
};

class Visibility2D : public platform::Component {
public:
    float detectDistance = 20;
    platform::LayerMask detectLayerMask{};
    int detectCollidersArrayBufferSize = 128;
    float pointsVisibilityDetectionOffset = 0.01f;
    float pointsDetectionOffset = 0.01f;
    bool fanShape = false;
    float fanAngle = 90;
    platform::Ref<MeshUpdater> meshUpdater;
    platform::Ref<platform::PolygonCollider2D> overlapCollider;
    int fanShapeColliderGenerateSamples = 5;

    void Awake() override;
    void Start() override;
    // After the frame's updates, so the area matches where the viewpoint ended up.
    void LateUpdate() override;

    // Outlines `overlapCollider` as the fan query wedge (10 degrees wider than the fan), local to its
    // object; nothing without one.
    void GenerateFanShapeOverlapCollider();

    // The records of the last frame, sorted by bearing (what the triangles were made from).
    const std::vector<PointDetectionData>& detectionList() const { return _sorted; }
    // Colliders gathered in the last frame.
    int gatheredColliderCount() const { return _gathered; }
    // Rays and line checks cast in the last frame.
    int castCount() const { return _casts; }
    // Builds the area now. A world that presents nothing builds it only when asked.
    void Rebuild();

    static void Describe(platform::TypeBuilder<Visibility2D>& t);

private:
    void AllocateBuffer();
    void GatherCandidates(int count);
    void AddCorner(common::Vec2 center, common::Vec2 corner);
    void AddAssistPoint(common::Vec2 center, common::Vec2 direction);
    // The frame's rays: against the gathered outlines, or through the physics engine when the buffer
    // was full (colliders beyond it could still block a ray).
    SightCaster::Hit CastRay(common::Vec2 center, common::Vec2 direction);
    bool LineBlocked(common::Vec2 center, common::Vec2 end);

    platform::ContactFilter2D _detectContactFilter;
    platform::PhysicsScene* _physics = nullptr;
    std::vector<platform::Ref<platform::Collider2D>> _collidersBuffer;

    // Per-frame lists; cleared, never shrunk, so a steady frame allocates nothing.
    // The candidate corners, collider by collider.
    struct Outline {
        int begin, end;
        // A closed shape that a line check ending inside it is sure to meet.
        bool solid;
    };
    std::vector<common::Vec2> _candidates;
    std::vector<Outline> _outlines;
    SightCaster _sight;
    bool _useSight = false;
    std::vector<PointDetectionData> _detections;
    std::vector<std::pair<float, int>> _order;
    std::vector<PointDetectionData> _sorted;
    int _gathered = 0;
    int _casts = 0;
};

}  // namespace presentation
