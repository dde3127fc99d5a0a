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
#include "platform/physics/physics_scene.h"

namespace presentation {

using common::Vec2;
using common::Vec3;
using platform::Collider2D;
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

// The cosine of that angle: 1 when either vector is (nearly) zero.
double CosOfAngle(Vec2 u, Vec2 v) {
    double d = std::sqrt((double(u.x) * u.x + double(u.y) * u.y) * (double(v.x) * v.x + double(v.y) * v.y));
    if (d < 1e-15) return 1;
    return std::clamp((double(u.x) * v.x + double(u.y) * v.y) / d, -1.0, 1.0);
}

// Turns counter-clockwise by a right angle, exactly.
Vec2 Left90(Vec2 v) {
    return {-v.y, v.x};
}

// How far inside its own outline a corner's line-check end must lie to be sure the check meets it.
constexpr float kInsideMargin = 1e-4f;

// Whether `p` lies inside the closed outline and at least `margin` from all of its edges.
bool DeepInside(std::span<const Vec2> outline, Vec2 p, float margin) {
    bool inside = false;
    const size_t n = outline.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        Vec2 a = outline[j], b = outline[i], e = b - a;
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * e.x / e.y) inside = !inside;
        float len2 = e.SqrLength();
        float t = len2 > 0 ? std::clamp(common::Dot(p - a, e) / len2, 0.0f, 1.0f) : 0.0f;
        if ((a + e * t - p).SqrLength() < margin * margin) return false;
    }
    return inside;
}

}  // namespace

// ---------------------------------------------------------------- PointDetectionData

// Where the sight line from `center` through `point` meets the line of the surface hit at `hitPoint`
// with `normal`.
static Vec2 CompensationPoint(Vec2 center, Vec2 point, Vec2 hitPoint, Vec2 normal) {
    // With a1 the angle between the sight line to the hit and the surface's inward normal and a2 that
    // between the sight line through the point and the same normal: dist = r cos(a1) is how far the
    // surface's line lies from the centre, and |(dist, dist tan(a2))| = |dist| / |cos(a2)| is where
    // the sight line through the point meets it. Cosines straight from the dot products.
    Vec2 toHit = hitPoint - center;
    double dist = toHit.Length() * CosOfAngle(toHit.Normalized(), -normal);
    Vec2 t = (point - center).Normalized();
    double c2 = std::fabs(CosOfAngle(t, -normal));
    // A sight line along the surface meets it nowhere: far away, as the tangent would put it.
    double length = c2 > 1e-12 ? std::fabs(dist) / c2 : std::fabs(dist) * 1e12;
    return center + t * static_cast<float>(length);
}

Vec2 PointDetectionData::CalculateCompensationPoint(Vec2 center, bool left) const {
    return left ? CompensationPoint(center, Point, LeftDetectionHitPoint, LeftDetectionHitNormalDirection)
                : CompensationPoint(center, Point, RightDetectionHitPoint, RightDetectionHitNormalDirection);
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
    // One slot more than the corners may come from: a full extra slot says colliders were left out,
    // which only the physics engine's own rays then account for.
    _collidersBuffer.assign(static_cast<size_t>(detectCollidersArrayBufferSize) + 1, nullptr);
}

void Visibility2D::Start() {
    // A size set between creation and the first frame (by code) is taken here, once.
    if (_collidersBuffer.size() != static_cast<size_t>(detectCollidersArrayBufferSize) + 1) AllocateBuffer();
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
        // The wedge only asks the physics world; kept in it, it would join the body of the character
        // it is attached to, raise trigger notices there (fire standing in view would hurt) and stop
        // any ray of the mask that starts inside it.
        if (overlapCollider) overlapCollider->SetEnabled(false);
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
    // Unseen, the area is built only when asked for (a bot's eyes call Rebuild themselves).
    if (world().presents()) Rebuild();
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
    // Looked up once a frame: the scene serves a few hundred queries.
    _physics = &world().Get<platform::PhysicsScene>();
    const Vec2 center = transform().position().xy();
    const Vec2 up = transform().up();
    const float halfFan = fanAngle / 2;

    // Colliders that may block sight.
    std::span<platform::Ref<Collider2D>> buffer(_collidersBuffer);
    if (fanShape && overlapCollider) {
        _gathered = _physics->OverlapCollider(*overlapCollider, _detectContactFilter, buffer);
    } else {
        if (fanShape)
            world().log().WarningOnce(
                "Visibility2D.noOverlapCollider",
                "Visibility2D: fan shape without a polygon collider to query with; colliders "
                "are gathered by the circle instead");
        _gathered = _physics->OverlapCircleNonAlloc(center, detectDistance, buffer, detectLayerMask);
    }
    _useSight = _gathered <= detectCollidersArrayBufferSize;
    _gathered = std::min(_gathered, detectCollidersArrayBufferSize);
    _sight.Begin(center, _physics->queriesStartInColliders);
    GatherCandidates(_gathered);
    _sight.Finish();

    // Corners the centre can see, each with its two side probes.
    _detections.clear();
    _casts = 0;
    for (const Outline& shape : _outlines) {
        std::span<const Vec2> corners(_candidates.data() + shape.begin,
                                      static_cast<size_t>(shape.end - shape.begin));
        for (Vec2 p : corners) {
            Vec2 d = (center - p).Normalized();
            if (fanShape && UnsignedAngle(-d, up) * common::kRadToDeg > halfFan + kFanEdgeToleranceDegrees)
                continue;
            Vec2 end = p + d * pointsVisibilityDetectionOffset;
            // A corner on the far side of its own wall: the line check would end inside that wall and
            // so meet it. Known without casting (about a third of all corners).
            if (shape.solid && DeepInside(corners, end, kInsideMargin)) continue;
            ++_casts;
            if (LineBlocked(center, end)) continue;
            AddCorner(center, p);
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
    // probe and the later one's left probe both look into the wedge between them, except when the
    // wedge is narrower than a probe's sideways offset: that probe then passes the neighbour and sees
    // what lies behind it, so the wall is taken from the other record's probe, which is inside.
    const size_t m = _sorted.size();
    auto probeAngle = [&](const PointDetectionData& r) {
        return std::atan2(pointsDetectionOffset, (r.Point - center).Length()) * common::kRadToDeg;
    };
    auto farAlong = [&](const PointDetectionData& r) { return center + r.ToPointDirection * detectDistance; };
    for (size_t j = 0; j < m; ++j) {
        const size_t k = (j + 1) % m;
        const PointDetectionData& a = _sorted[j];
        const PointDetectionData& b = _sorted[k];
        const float gap = _order[k].first - _order[j].first + (k == 0 ? 360.0f : 0.0f);
        const bool aInside = !a.IsAssist && probeAngle(a) < gap;
        const bool bInside = !b.IsAssist && probeAngle(b) < gap;

        Vec2 va, vb;
        if (a.IsAssist)
            va = a.Point;
        else if (!aInside && bInside)
            va = b.LeftDetectionHit ? CompensationPoint(center, a.Point, b.LeftDetectionHitPoint,
                                                        b.LeftDetectionHitNormalDirection)
                                    : farAlong(a);
        else
            va = a.RightDetectionHit ? a.CalculateRightCompensationPoint(center) : farAlong(a);

        if (b.IsAssist)
            vb = b.Point;
        else if (!bInside && aInside)
            vb = a.RightDetectionHit ? CompensationPoint(center, b.Point, a.RightDetectionHitPoint,
                                                         a.RightDetectionHitNormalDirection)
                                     : farAlong(b);
        else
            vb = b.LeftDetectionHit ? b.CalculateLeftCompensationPoint(center) : farAlong(b);

        out->AddTriangle(Vec3(center, 0), Vec3(va, 0), Vec3(vb, 0));
    }
    out->UpdateMesh();
}

void Visibility2D::GatherCandidates(int count) {
    _candidates.clear();
    _outlines.clear();
    const platform::PhysicsScene& physics = *_physics;
    for (int i = 0; i < count; ++i) {
        const Collider2D* c = _collidersBuffer[static_cast<size_t>(i)].get();
        if (!c) continue;
        const platform::Transform& t = c->transform();
        const Vec2 offset = c->offset();
        auto add = [&](Vec2 local) { _candidates.push_back(t.TransformPoint(local + offset)); };
        Outline shape{static_cast<int>(_candidates.size()), 0, false};
        switch (c->shapeKind()) {
            case platform::ColliderShape2D::Box: {
                Vec2 h = static_cast<const platform::BoxCollider2D*>(c)->size() * 0.5f;
                add({h.x, h.y});
                add({-h.x, h.y});
                add({-h.x, -h.y});
                add({h.x, -h.y});
                shape.solid = true;
                break;
            }
            case platform::ColliderShape2D::Polygon:
                for (Vec2 p : static_cast<const platform::PolygonCollider2D*>(c)->points()) add(p);
                shape.solid = true;
                break;
            case platform::ColliderShape2D::Edge:
                for (Vec2 p : static_cast<const platform::EdgeCollider2D*>(c)->points()) add(p);
                break;
            case platform::ColliderShape2D::Circle:
                break;
        }
        shape.end = static_cast<int>(_candidates.size());
        const bool seen = !c->isTrigger() || physics.queriesHitTriggers;
        if (seen) {
            std::span<const Vec2> outline(_candidates.data() + shape.begin,
                                          static_cast<size_t>(shape.end - shape.begin));
            if (c->shapeKind() == platform::ColliderShape2D::Circle) {
                const auto* circle = static_cast<const platform::CircleCollider2D*>(c);
                const float scale =
                    std::max(t.TransformVector({1, 0}).Length(), t.TransformVector({0, 1}).Length());
                _sight.AddCircle(t.TransformPoint(offset), circle->radius() * scale);
            } else {
                _sight.AddOutline(outline, shape.solid);
            }
        }
        // Only where a line check is sure to count this collider as a hit.
        shape.solid = shape.solid && shape.end - shape.begin >= 3 && physics.queriesStartInColliders && seen;
        if (shape.end > shape.begin) _outlines.push_back(shape);
    }
}

void Visibility2D::AddCorner(Vec2 center, Vec2 p) {
    PointDetectionData& rec = _detections.emplace_back(p);
    rec.ToPointDirection = (p - center).Normalized();
    Vec2 q = Left90(rec.ToPointDirection) * pointsDetectionOffset;
    const SightCaster::Hit left = CastRay(center, p + q - center);
    const SightCaster::Hit right = CastRay(center, p - q - center);
    _casts += 2;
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

SightCaster::Hit Visibility2D::CastRay(Vec2 center, Vec2 direction) {
    if (_useSight) return _sight.Ray(direction, detectDistance);
    const RaycastHit2D hit = _physics->Raycast(center, direction, detectDistance, detectLayerMask);
    return {static_cast<bool>(hit), hit.point, hit.normal};
}

bool Visibility2D::LineBlocked(Vec2 center, Vec2 end) {
    if (!_useSight) return static_cast<bool>(_physics->Linecast(center, end, detectLayerMask));
    return _sight.Blocked(end);
}

void Visibility2D::AddAssistPoint(Vec2 center, Vec2 direction) {
    const SightCaster::Hit hit = CastRay(center, direction);
    ++_casts;
    _detections.emplace_back(hit ? hit.point : center + direction * detectDistance, true);
}

}  // namespace presentation
