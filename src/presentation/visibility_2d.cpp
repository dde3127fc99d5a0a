#include "presentation/visibility_2d.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "common/tags.h"
#include "common/utils.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/physics/physics2d.h"

namespace presentation {

using common::Vec2;
using common::Vec3;
using platform::Collider2D;
using platform::Physics2D;
using platform::RaycastHit2D;

VELKOR_COMPONENT(Visibility2D);

namespace {

// A corner this close to the fan's half-angle counts as on it (the angle goes through acos).
constexpr double kFanEdgeToleranceDegrees = 1e-3;
constexpr int kDefaultBufferSize = 128;

// The unsigned angle between u and v in radians; 0 when either is (nearly) zero.
double UnsignedAngle(Vec2 u, Vec2 v) {
    double d = std::sqrt((double(u.x) * u.x + double(u.y) * u.y) * (double(v.x) * v.x + double(v.y) * v.y));
    if (d < 1e-15) return 0;
    return std::acos(std::clamp((double(u.x) * v.x + double(u.y) * v.y) / d, -1.0, 1.0));
}

// Turns counter-clockwise by a right angle, exactly.
Vec2 Left90(Vec2 v) {
    return {-v.y, v.x};
}

}  // namespace

// ---------------------------------------------------------------- PointDetectionData

Vec2 PointDetectionData::CalculateCompensationPoint(Vec2 center, bool left) const {
    Vec2 hitPoint = left ? LeftDetectionHitPoint : RightDetectionHitPoint;
    Vec2 normal = left ? LeftDetectionHitNormalDirection : RightDetectionHitNormalDirection;
    Vec2 toHit = hitPoint - center;
    double r = toHit.Length();
    // Distance from the centre to the line of the hit surface.
    double dist = r * std::cos(UnsignedAngle(toHit.Normalized(), -normal));
    Vec2 t = (Point - center).Normalized();
    double a2 = UnsignedAngle(t, -normal);
    double along = dist * std::tan(a2);
    double length = std::sqrt(dist * dist + along * along);
    return center + t * static_cast<float>(length);
}

// ---------------------------------------------------------------- Visibility2D

void Visibility2D::Describe(platform::TypeBuilder<Visibility2D>& t) {
    t.Field("detectDistance", &Visibility2D::detectDistance)
        .Field("detectLayerMask", &Visibility2D::detectLayerMask)
        .Field("detectCollidersArrayBufferSize", &Visibility2D::detectCollidersArrayBufferSize)
        .Field("pointsVisibilityDetectionOffset", &Visibility2D::pointsVisibilityDetectionOffset)
        .Field("pointsDetectionOffset", &Visibility2D::pointsDetectionOffset)
        .Field("fanShape", &Visibility2D::fanShape)
        .Field("fanAngle", &Visibility2D::fanAngle)
        .Field("meshUpdater", &Visibility2D::meshUpdater)
        .Field("overlapCollider", &Visibility2D::overlapCollider)
        .Field("fanShapeColliderGenerateSamples", &Visibility2D::fanShapeColliderGenerateSamples);
}

void Visibility2D::Awake() {
    if (!meshUpdater)
        if (platform::GameObject* holder = world().FindWithTag(common::SceneObjectTags::VisibilityAreaMesh))
            meshUpdater = holder->GetComponent<MeshUpdater>();
    if (fanShape && !overlapCollider) overlapCollider = GetComponent<platform::PolygonCollider2D>();
    AllocateBuffer();
}

void Visibility2D::AllocateBuffer() {
    if (detectCollidersArrayBufferSize < 1) {
        platform::LogError(
            "Visibility2D on \"{}\": detectCollidersArrayBufferSize must be at least 1, not {}; using {}",
            gameObject().name, detectCollidersArrayBufferSize, kDefaultBufferSize);
        detectCollidersArrayBufferSize = kDefaultBufferSize;
    }
    _collidersBuffer.assign(static_cast<size_t>(detectCollidersArrayBufferSize), nullptr);
}

void Visibility2D::Start() {
    // A size set between creation and the first frame (by code) is taken here, once.
    if (_collidersBuffer.size() != static_cast<size_t>(detectCollidersArrayBufferSize)) AllocateBuffer();
    _detectContactFilter = platform::ContactFilter2D::ForLayers(detectLayerMask, true);
    if (fanShape) {
        // The drawn wedge relies on the triangle across the back being culled, which takes a fan
        // narrower than a half turn.
        if (!(fanAngle > 0 && fanAngle < 180)) {
            float taken = std::isfinite(fanAngle) && fanAngle > 0 ? 179.0f : 90.0f;
            platform::LogError(
                "Visibility2D on \"{}\": fanAngle must be above 0 and below 180 degrees, not {}; using {}",
                gameObject().name, fanAngle, taken);
            fanAngle = taken;
        }
        if (!overlapCollider) overlapCollider = GetComponent<platform::PolygonCollider2D>();
        GenerateFanShapeOverlapCollider();
    }
}

void Visibility2D::GenerateFanShapeOverlapCollider() {
    platform::PolygonCollider2D* collider = overlapCollider.get();
    if (!collider) return;
    int samples = fanShapeColliderGenerateSamples;
    if (samples < 2) {
        platform::LogError(
            "Visibility2D on \"{}\": fanShapeColliderGenerateSamples must be at least 2, not {}; using 2",
            gameObject().name, samples);
        samples = 2;
    }
    float wedge = fanAngle + 10;
    Vec2 start = common::Rotate(Vec2::Up(), -wedge / 2);
    std::vector<Vec2> points;
    points.reserve(static_cast<size_t>(samples) + 1);
    points.push_back({0, 0});
    for (int i = 0; i < samples; ++i)
        points.push_back(
            common::Rotate(start, static_cast<float>(i) * wedge / static_cast<float>(samples - 1)) *
            detectDistance);
    collider->SetPoints(std::move(points));
}

void Visibility2D::LateUpdate() {
    Rebuild();
}

void Visibility2D::Rebuild() {
    MeshUpdater* out = meshUpdater.get();
    if (!out) {
        world().log().WarningOnce(
            "Visibility2D.noMeshUpdater",
            "Visibility2D: no MeshUpdater (none given and no object tagged \"VisibilityAreaMesh\" "
            "with one); the visible area is not built");
        return;
    }
    const Vec2 center = transform().position().xy();
    const Vec2 up = transform().up();
    const float halfFan = fanAngle / 2;

    // Colliders that may block sight.
    std::span<platform::Ref<Collider2D>> buffer(_collidersBuffer);
    if (fanShape && overlapCollider) {
        _gathered = Physics2D::OverlapCollider(*overlapCollider, _detectContactFilter, buffer);
    } else {
        if (fanShape)
            world().log().WarningOnce(
                "Visibility2D.noOverlapCollider",
                "Visibility2D: fan shape without a polygon collider to query with; colliders "
                "are gathered by the circle instead");
        _gathered = Physics2D::OverlapCircleNonAlloc(center, detectDistance, buffer, detectLayerMask);
    }
    GatherCandidates(_gathered);

    // Corners the centre can see, each with its two side probes.
    _detections.clear();
    for (Vec2 p : _candidates) {
        Vec2 d = (center - p).Normalized();
        if (fanShape && UnsignedAngle(-d, up) * common::kRadToDeg > halfFan + kFanEdgeToleranceDegrees)
            continue;
        if (Physics2D::Linecast(center, p + d * pointsVisibilityDetectionOffset, detectLayerMask)) continue;

        PointDetectionData& rec = _detections.emplace_back(p);
        rec.ToPointDirection = (p - center).Normalized();
        Vec2 q = Left90(rec.ToPointDirection);
        RaycastHit2D left = Physics2D::Raycast(center, p + q * pointsDetectionOffset - center, detectDistance,
                                               detectLayerMask);
        RaycastHit2D right = Physics2D::Raycast(center, p - q * pointsDetectionOffset - center,
                                                detectDistance, detectLayerMask);
        if (left) {
            rec.LeftDetectionHit = true;
            rec.LeftDetectionHitPoint = left.point;
            rec.LeftDetectionHitNormalDirection = left.normal;
        }
        if (right) {
            rec.RightDetectionHit = true;
            rec.RightDetectionHitPoint = right.point;
            rec.RightDetectionHitNormalDirection = right.normal;
        }
    }

    // Assist points close the shape: the fan's two edges, or the four world axes.
    if (fanShape) {
        AddAssistPoint(center, common::Rotate(up, -halfFan));
        AddAssistPoint(center, common::Rotate(up, halfFan));
    } else {
        AddAssistPoint(center, {0, 1});
        AddAssistPoint(center, {0, -1});
        AddAssistPoint(center, {-1, 0});
        AddAssistPoint(center, {1, 0});
    }

    // Clockwise bearing from world up; the index breaks ties so equal bearings keep list order
    // (a stable sort without the temporary buffer std::stable_sort would allocate).
    _order.clear();
    for (size_t k = 0; k < _detections.size(); ++k)
        _order.emplace_back(
            common::Utils::CalculateClockwiseAngle((_detections[k].Point - center).Normalized(), Vec2::Up()),
            static_cast<int>(k));
    std::sort(_order.begin(), _order.end());
    _sorted.clear();
    for (const auto& [key, index] : _order) _sorted.push_back(_detections[static_cast<size_t>(index)]);

    // One triangle per neighbouring pair, the last closing onto the first. The earlier record's right
    // probe and the later one's left probe both look into the wedge between them.
    const size_t m = _sorted.size();
    for (size_t j = 0; j < m; ++j) {
        const PointDetectionData& a = _sorted[j];
        const PointDetectionData& b = _sorted[(j + 1) % m];
        Vec2 va = a.IsAssist            ? a.Point
                  : a.RightDetectionHit ? a.CalculateRightCompensationPoint(center)
                                        : center + a.ToPointDirection * detectDistance;
        Vec2 vb = b.IsAssist           ? b.Point
                  : b.LeftDetectionHit ? b.CalculateLeftCompensationPoint(center)
                                       : center + b.ToPointDirection * detectDistance;
        out->AddTriangle(Vec3(center, 0), Vec3(va, 0), Vec3(vb, 0));
    }
    out->UpdateMesh();
}

void Visibility2D::GatherCandidates(int count) {
    _candidates.clear();
    for (int i = 0; i < count; ++i) {
        const Collider2D* c = _collidersBuffer[static_cast<size_t>(i)].get();
        if (!c) continue;
        const platform::Transform& t = c->transform();
        const Vec2 offset = c->offset();
        auto add = [&](Vec2 local) { _candidates.push_back(t.TransformPoint(local + offset)); };
        switch (c->shapeKind()) {
            case platform::ColliderShape2D::Box: {
                Vec2 h = static_cast<const platform::BoxCollider2D*>(c)->size() * 0.5f;
                add({h.x, h.y});
                add({-h.x, h.y});
                add({-h.x, -h.y});
                add({h.x, -h.y});
                break;
            }
            case platform::ColliderShape2D::Polygon:
                for (Vec2 p : static_cast<const platform::PolygonCollider2D*>(c)->points()) add(p);
                break;
            case platform::ColliderShape2D::Edge:
                for (Vec2 p : static_cast<const platform::EdgeCollider2D*>(c)->points()) add(p);
                break;
            case platform::ColliderShape2D::Circle:
                break;
        }
    }
}

void Visibility2D::AddAssistPoint(Vec2 center, Vec2 direction) {
    RaycastHit2D hit = Physics2D::Raycast(center, direction, detectDistance, detectLayerMask);
    _detections.emplace_back(hit ? hit.point : center + direction * detectDistance, true);
}

}  // namespace presentation
