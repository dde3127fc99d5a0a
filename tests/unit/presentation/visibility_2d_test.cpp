#include "presentation/visibility_2d.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_world.h"
#include "visibility_scene.h"

using namespace visibility_test;

namespace {

bool SameTriangle(const Triangle& t, Vec2 a, Vec2 b, Vec2 c, float tol = 1e-3f) {
    auto near = [tol](Vec2 p, Vec2 q) { return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol; };
    return near(t.a, a) && near(t.b, b) && near(t.c, c);
}

}  // namespace

TEST(MeshUpdater, TrianglesShareNothingAndEachUpdateReplacesTheMesh) {
    VisibilityScene s;
    MeshUpdater& m = s.meshUpdater;
    m.AddTriangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    m.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, -1, 0});
    EXPECT_EQ(m.pendingTriangles(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    m.UpdateMesh();
    EXPECT_EQ(s.mesh().vertices,
              (std::vector<Vec3>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}}));
    EXPECT_EQ(s.mesh().triangles, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(m.pendingVertices().empty());
    EXPECT_TRUE(m.pendingTriangles().empty());

    // The next frame's mesh takes the place of this one; nothing piles up.
    m.AddTriangle({5, 5, 0}, {5, 6, 0}, {6, 5, 0});
    m.UpdateMesh();
    EXPECT_EQ(s.mesh().vertices, (std::vector<Vec3>{{5, 5, 0}, {5, 6, 0}, {6, 5, 0}}));
    EXPECT_EQ(s.mesh().triangles, (std::vector<int>{0, 1, 2}));
    m.UpdateMesh();
    EXPECT_TRUE(s.mesh().triangles.empty());
}

TEST(Visibility2D, CircleWithNothingInRangeIsTheSquareOfTheFourAssistPoints) {
    VisibilityScene s;
    const Vec2 c{3, -2};
    Visibility2D& v = s.Viewpoint(c);
    s.Frame();
    const auto& list = v.detectionList();
    ASSERT_EQ(list.size(), 4u);
    // Sorted clockwise from world up.
    ExpectNear(list[0].Point, c + Vec2{0, 20});
    ExpectNear(list[1].Point, c + Vec2{20, 0});
    ExpectNear(list[2].Point, c + Vec2{0, -20});
    ExpectNear(list[3].Point, c + Vec2{-20, 0});
    for (const auto& r : list) EXPECT_TRUE(r.IsAssist);

    auto tris = s.Triangles();
    ASSERT_EQ(tris.size(), 4u);
    EXPECT_EQ(s.mesh().vertices.size(), 12u);
    for (size_t j = 0; j < 4; ++j) {
        EXPECT_TRUE(SameTriangle(tris[j], c, list[j].Point, list[(j + 1) % 4].Point)) << j;
        EXPECT_LT(tris[j].Cross2(), 0) << "triangle " << j << " is not clockwise";
    }
    EXPECT_NEAR(s.DrawnArea(), 800, 1e-2);  // a square with half-diagonal 20
    EXPECT_TRUE(s.Inside(c + Vec2{9, 9}));
    EXPECT_TRUE(s.Inside(c + Vec2{-19, 0.5f}));
    EXPECT_FALSE(s.Inside(c + Vec2{11, 11}));
    EXPECT_FALSE(s.Inside(c + Vec2{-15, -6}));

    // What a sprite shows, by its mask interaction, in the current world's visible area.
    using presentation::IsDrawnAt;
    EXPECT_TRUE(IsDrawnAt(SpriteMaskInteraction::None, c + Vec2{11, 11}));
    EXPECT_TRUE(IsDrawnAt(SpriteMaskInteraction::VisibleInsideMask, c + Vec2{9, 9}));
    EXPECT_FALSE(IsDrawnAt(SpriteMaskInteraction::VisibleInsideMask, c + Vec2{11, 11}));
    EXPECT_TRUE(IsDrawnAt(SpriteMaskInteraction::VisibleOutsideMask, c + Vec2{11, 11}));
}

TEST(Visibility2D, FanWithNothingInRangeDrawsOneTriangleAndCullsTheOneAcrossTheBack) {
    VisibilityScene s;
    const Vec2 c{1, 1};
    const float facing = 30;  // up turned 30 degrees counter-clockwise
    Visibility2D& v = s.FanViewpoint(c, facing);
    s.Frame();
    const Vec2 up = common::RotationToUp(facing);
    const Vec2 rightEnd = c + common::Rotate(up, -45) * 20, leftEnd = c + common::Rotate(up, 45) * 20;

    ASSERT_EQ(v.detectionList().size(), 2u);
    auto tris = s.Triangles();
    ASSERT_EQ(tris.size(), 2u);
    int drawn = 0, culled = 0;
    for (const Triangle& t : tris) {
        if (t.Cross2() < 0) {
            ++drawn;
            EXPECT_TRUE(SameTriangle(t, c, leftEnd, rightEnd));
        } else {
            ++culled;
            EXPECT_TRUE(SameTriangle(t, c, rightEnd, leftEnd));
        }
    }
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(culled, 1);
    EXPECT_TRUE(s.Inside(c + up * 10));
    EXPECT_FALSE(s.Inside(c + up * 16));  // beyond the chord, inside the arc
    EXPECT_FALSE(s.Inside(c - up * 5));
    EXPECT_FALSE(s.Inside(c + common::Rotate(up, 60) * 5));

    // The query wedge is 10 degrees wider, its arc sampled from the right edge to the left one,
    // local to the viewpoint.
    EXPECT_FALSE(v.overlapCollider->enabled());  // a query shape, out of the simulation
    const auto& outline = v.overlapCollider->points();
    ASSERT_EQ(outline.size(), 6u);
    ExpectNear(outline[0], {0, 0});
    ExpectNear(outline[1], common::Rotate({0, 20}, -50));
    ExpectNear(outline[3], {0, 20});
    ExpectNear(outline[5], common::Rotate({0, 20}, 50));
}

TEST(Visibility2D, BoxShowsItsSilhouetteCornersAndTheOpenSpaceBesideThem) {
    VisibilityScene s;
    s.Rect({-1, 4}, {1, 6});
    Visibility2D& v = s.Viewpoint({0, 0});
    s.Frame();

    // The far corners (±1, 6) fail the line check; the near ones frame the box.
    const auto& list = v.detectionList();
    ASSERT_EQ(list.size(), 6u);
    ExpectNear(list[0].Point, {0, 4});  // the up assist ray stops at the box
    EXPECT_TRUE(list[0].IsAssist);
    ExpectNear(list[1].Point, {1, 4});
    EXPECT_TRUE(list[1].LeftDetectionHit);
    EXPECT_FALSE(list[1].RightDetectionHit);  // passes the corner into open space
    ExpectNear(list[5].Point, {-1, 4});
    EXPECT_FALSE(list[5].LeftDetectionHit);
    EXPECT_TRUE(list[5].RightDetectionHit);

    const Vec2 o{0, 0};
    const Vec2 farRight = Vec2{1, 4}.Normalized() * 20, farLeft = Vec2{-1, 4}.Normalized() * 20;
    auto tris = s.Triangles();
    ASSERT_EQ(tris.size(), 6u);
    EXPECT_TRUE(SameTriangle(tris[0], o, {0, 4}, {1, 4}));
    // The wedge right of the corner reaches out along the sight line through it.
    EXPECT_TRUE(SameTriangle(tris[1], o, farRight, {20, 0}));
    EXPECT_TRUE(SameTriangle(tris[2], o, {20, 0}, {0, -20}));
    EXPECT_TRUE(SameTriangle(tris[3], o, {0, -20}, {-20, 0}));
    EXPECT_TRUE(SameTriangle(tris[4], o, {-20, 0}, farLeft));
    EXPECT_TRUE(SameTriangle(tris[5], o, {-1, 4}, {0, 4}));
    for (const Triangle& t : tris) EXPECT_LT(t.Cross2(), 0);

    EXPECT_TRUE(s.Inside({0, 3.9f}));
    EXPECT_FALSE(s.Inside({0, 4.1f}));  // the box itself
    EXPECT_FALSE(s.Inside({0, 8}));     // its shadow
    EXPECT_TRUE(s.Inside({3, 8}));      // beside the shadow
}

TEST(Visibility2D, ProbePassingACornerMeetsTheWallBehindOnTheSightLine) {
    VisibilityScene s;
    s.Rect({1, 2}, {2, 3});     // its lower right corner is (2, 2)
    s.Rect({-10, 5}, {30, 6});  // a wall along y = 5
    Visibility2D& v = s.Viewpoint({0, 0});
    s.Frame();

    const PointDetectionData* corner = nullptr;
    for (const auto& r : v.detectionList())
        if (!r.IsAssist && std::fabs(r.Point.x - 2) < 1e-4f && std::fabs(r.Point.y - 2) < 1e-4f) corner = &r;
    ASSERT_NE(corner, nullptr);
    ASSERT_TRUE(corner->RightDetectionHit);
    ExpectNear(corner->RightDetectionHitNormalDirection, {0, -1});
    ExpectNear(corner->CalculateRightCompensationPoint({0, 0}), {5, 5});
    // The left probe grazes the corner's own box: its compensation is the corner itself.
    ASSERT_TRUE(corner->LeftDetectionHit);
    ExpectNear(corner->CalculateLeftCompensationPoint({0, 0}), {2, 2});

    bool usesShadowVertex = false;
    for (const Triangle& t : s.Triangles()) usesShadowVertex |= SameTriangle(t, t.a, {5, 5}, t.c, 2e-3f);
    EXPECT_TRUE(usesShadowVertex);
    EXPECT_TRUE(s.Inside({4.8f, 4.5f}));   // just right of the shadow edge, short of the wall
    EXPECT_FALSE(s.Inside({4.8f, 5.2f}));  // the wall
    EXPECT_FALSE(s.Inside({4.5f, 4.8f}));  // just inside the box's shadow
}

TEST(Visibility2D, CirclesAddNoCornersButStopProbesAndAssistRays) {
    VisibilityScene s;
    s.Rect({1, 2}, {2, 3});
    s.Circle({6, 6}, 1.5f);  // behind the corner (2, 2)
    s.Circle({0, -5}, 1);    // on the down assist ray
    Visibility2D& v = s.Viewpoint({0, 0});
    s.Frame();

    // Three box corners (the far one (2, 3) is hidden) and four assist points.
    const auto& list = v.detectionList();
    ASSERT_EQ(list.size(), 7u);
    int corners = 0;
    for (const auto& r : list) {
        if (r.IsAssist) {
            if (std::fabs(r.Point.x) < 1e-4f && r.Point.y < 0) ExpectNear(r.Point, {0, -4});
            continue;
        }
        ++corners;
        if (std::fabs(r.Point.x - 2) < 1e-4f && std::fabs(r.Point.y - 2) < 1e-4f) {
            ASSERT_TRUE(r.RightDetectionHit);
            EXPECT_NEAR((r.RightDetectionHitPoint - Vec2{6, 6}).Length(), 1.5f, 1e-3f);
        }
    }
    EXPECT_EQ(corners, 3);
    EXPECT_FALSE(s.Inside({0, -4.5f}));
    EXPECT_TRUE(s.Inside({0, -3.5f}));
}

TEST(Visibility2D, TurnedScaledAndOffsetBoxCornersFollowTheTransform) {
    VisibilityScene s;
    BoxCollider2D& box = s.Box({8, 1}, {2, 1}, 30, {2, 3, 1});
    box.SetOffset({0.5f, 0});
    Visibility2D& v = s.Viewpoint({0, 0});
    s.Frame();

    std::vector<Vec2> expected;
    for (Vec2 local : {Vec2{1.5f, 0.5f}, Vec2{-0.5f, 0.5f}, Vec2{-0.5f, -0.5f}, Vec2{1.5f, -0.5f}})
        expected.push_back(Vec2{8, 1} + common::Rotate({local.x * 2, local.y * 3}, 30));
    int matched = 0;
    for (const auto& r : v.detectionList()) {
        if (r.IsAssist) continue;
        bool found = false;
        for (Vec2 e : expected) found |= (r.Point - e).Length() < 1e-3f;
        EXPECT_TRUE(found) << "corner (" << r.Point.x << ", " << r.Point.y << ") is not the box's";
        matched += found;
    }
    EXPECT_GE(matched, 2);
    EXPECT_LE(matched, 3);
}

TEST(Visibility2D, EqualBearingsKeepGatheringOrderCornersBeforeAssistPoints) {
    VisibilityScene s;
    // A triangle whose lowest corner lies exactly on the right assist ray's bearing.
    s.Polygon({{5, 0}, {7, 2}, {5, 2}});
    Visibility2D& v = s.Viewpoint({0, 0});
    s.Frame();
    const auto& list = v.detectionList();
    size_t k = 0;
    while (k < list.size() && !(std::fabs(list[k].Point.y) < 1e-5f && list[k].Point.x > 0)) ++k;
    ASSERT_LT(k + 1, list.size());
    EXPECT_FALSE(list[k].IsAssist);
    ExpectNear(list[k].Point, {5, 0});
    EXPECT_TRUE(list[k + 1].IsAssist);
    EXPECT_NEAR(list[k + 1].Point.y, 0, 1e-5f);
}

TEST(Visibility2D, FanKeepsACornerExactlyOnItsHalfAngleAndDropsOneJustBeyond) {
    VisibilityScene s;
    s.Polygon({{3, 3}, {5, 3}, {5, 2}});        // (3, 3) is 45 degrees off the facing
    s.Polygon({{-3.1f, 3}, {-5, 3}, {-5, 2}});  // (-3.1, 3) is about 46 degrees off
    Visibility2D& v = s.FanViewpoint({0, 0});
    s.Frame();
    EXPECT_EQ(v.gatheredColliderCount(), 2);
    const auto& list = v.detectionList();
    ASSERT_EQ(list.size(), 3u);
    int corners = 0;
    for (const auto& r : list)
        if (!r.IsAssist) {
            ++corners;
            ExpectNear(r.Point, {3, 3});
        }
    EXPECT_EQ(corners, 1);
}

TEST(Visibility2D, FanWithoutAQueryPolygonGathersByCircleAndDrawsTheSameArea) {
    auto build = [](bool withPolygon, int& warnings) {
        VisibilityScene s;
        s.Rect({-1, 4}, {1, 6});
        s.Rect({-6, 8}, {-3, 9});
        Visibility2D& v = s.Viewpoint({0, 0}, 10, [withPolygon](Visibility2D& vis, GameObject& o) {
            vis.fanShape = true;
            if (withPolygon) o.AddComponent<PolygonCollider2D>();
        });
        s.Frame();
        warnings = s.world.log().Count("fan shape without a polygon collider");
        EXPECT_TRUE(v.detectionList().size() > 2);
        return s.DrawnArea();
    };
    int warningsWith = 0, warningsWithout = 0;
    double with = build(true, warningsWith), without = build(false, warningsWithout);
    EXPECT_NEAR(with, without, 1e-3);
    EXPECT_EQ(warningsWith, 0);
    EXPECT_EQ(warningsWithout, 1);
}

TEST(Visibility2D, WedgeNarrowerThanAProbeOffsetTakesItsWallFromTheProbeInsideIt) {
    // Drawn in a frame turned 10 degrees clockwise, away from the assist rays. A corner half a unit
    // away (its probes pass it by about 1.1 degrees) and, 0.48 degrees clockwise of it, the end of a
    // wall at y = 6: between the two the eye sees the far wall at y = 15. The near corner's right
    // probe overshoots the wedge and meets the y = 6 wall instead.
    auto r = [](Vec2 p) { return common::Rotate(p, -10); };
    VisibilityScene s;
    s.Polygon({r({-1, 0.5f}), r({0, 0.5f}), r({0, 1}), r({-1, 1})});
    s.Polygon({r({0.05f, 6}), r({10, 6}), r({10, 7}), r({0.05f, 7})});
    s.Polygon({r({-30, 15}), r({30, 15}), r({30, 16}), r({-30, 16})});
    s.Viewpoint({0, 0});
    s.Frame();

    const Vec2 seen = r({0.02f, 10});
    ASSERT_FALSE(Physics2D::Linecast({0, 0}, seen, LayerMask::Of(Layers::Walls)));
    EXPECT_TRUE(s.Inside(seen));
    bool reachesFarWall = false;
    for (const Triangle& t : s.Triangles()) reachesFarWall |= (t.b - r({0, 15})).Length() < 1e-2f;
    EXPECT_TRUE(reachesFarWall);
    EXPECT_FALSE(s.Inside(r({0.3f, 8})));  // behind the y = 6 wall
}

TEST(Visibility2D, BadTuningIsReportedAndAWorkingValueUsed) {
    VisibilityScene s;
    Visibility2D& v = s.Viewpoint({0, 0}, 0, [](Visibility2D& vis, GameObject& o) {
        vis.fanShape = true;
        vis.fanAngle = 200;
        vis.fanShapeColliderGenerateSamples = 1;
        vis.detectCollidersArrayBufferSize = 0;
        o.AddComponent<PolygonCollider2D>();
    });
    s.Frame();
    const Log& log = s.world.log();
    EXPECT_EQ(log.Count(LogLevel::Error, "detectCollidersArrayBufferSize must be at least 1, not 0"), 1);
    EXPECT_EQ(log.Count(LogLevel::Error, "fanAngle must be above 0 and below 180 degrees, not 200"), 1);
    EXPECT_EQ(log.Count(LogLevel::Error, "fanShapeColliderGenerateSamples must be at least 2, not 1"), 1);
    EXPECT_EQ(v.fanAngle, 179);
    EXPECT_EQ(v.overlapCollider->points().size(), 3u);
    EXPECT_EQ(s.Triangles().size(), 2u);
}

TEST(Visibility2D, WithoutAMeshUpdaterNothingIsBuiltAndThatIsSaidOnce) {
    World world{testsupport::TestWorldOptions("bare", 1)};
    World::Scope scope{world};
    auto& o = world.CreateObject("viewpoint");
    auto& v = o.AddComponent<Visibility2D>();
    world.Frame(1.0 / 60);
    world.Frame(1.0 / 60);
    EXPECT_EQ(world.log().Count(LogLevel::Warning, "no MeshUpdater"), 1);
    EXPECT_TRUE(v.detectionList().empty());
}

namespace {
struct TriggerCounter : Component {
    int entered = 0;
    void OnTriggerEnter2D(Collider2D&) override { ++entered; }
};
}  // namespace

TEST(Visibility2D, FanQueryWedgeStaysOutOfTheCharactersBody) {
    VisibilityScene s;
    GameObject& character = s.world.CreateObject("character");
    character.AddComponent<Rigidbody2D>().SetBodyType(RigidbodyType2D::Kinematic);
    auto& counter = character.AddComponent<TriggerCounter>();
    GameObject& fire = s.Wall("fire", {0, 6});
    fire.layer = Layers::Fire;
    auto& cell = fire.AddComponent<CircleCollider2D>();
    cell.SetTrigger(true);
    s.Box({4, 8}, {1, 1});

    GameObject& view = s.world.CreateObject("localPlayerComponents", &character.transform());
    view.SetActive(false);
    auto& v = view.AddComponent<Visibility2D>();
    v.detectLayerMask = LayerMask::Of(Layers::Walls);
    v.fanShape = true;
    view.AddComponent<PolygonCollider2D>();
    view.SetActive(true);
    for (int i = 0; i < 5; ++i) s.Frame();

    EXPECT_EQ(counter.entered, 0);  // the fire in view is not touching the character
    EXPECT_EQ(v.gatheredColliderCount(), 1);
    EXPECT_GT(v.detectionList().size(), 2u);
}
