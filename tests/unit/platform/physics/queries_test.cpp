/*
 * Places simple shapes in a test world, runs rays, casts and overlaps against them and compares
 * the answers with values worked out from the geometry. Most tests call the static Physics2D
 * functions, and the later ones also ask the scene directly. A transform changed between two
 * queries is expected to count in the second one. The tests towards the end feed in NaN, infinite,
 * huge and tiny values, which must find nothing or be clipped, and must leave the world usable.
 * The table of query kinds there puts each form of query through the same list of points.
 */
#include <cmath>

#include "physics_test_support.h"

using namespace physics_test;

namespace {

constexpr float kSqrt2 = 1.41421356f;

// The box to build, the ray to cast at it, and the point, normal and distance expected from the
// hit.
struct RayCase {
    const char* name;
    Vec2 boxPos, boxSize;
    float boxRotation;
    Vec3 boxScale;
    Vec2 origin, direction;
    Vec2 point, normal;
    float distance;
};

// Adds a parameter to the ordinary fixture, so these cases use the same world and builders as the
// TEST_F tests.
class RayAgainstBox : public PhysicsTest, public ::testing::WithParamInterface<RayCase> {};

TEST_P(RayAgainstBox, GivesPointNormalAndDistance) {
    const RayCase& c = GetParam();
    Box("box", c.boxPos, c.boxSize, c.boxRotation, c.boxScale);
    RaycastHit2D hit = Physics2D::Raycast(c.origin, c.direction, 100.0f);
    ASSERT_TRUE(hit) << c.name;
    ExpectNear(hit.point, c.point);
    ExpectNear(hit.normal, c.normal);
    EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
    // The fraction is the distance over the length asked for: a hit at 4 on a ray of 100 gives
    // 0.04.
    EXPECT_NEAR(hit.fraction, c.distance / 100.0f, 1e-6f);
    EXPECT_EQ(hit.collider->gameObject().name, "box");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RayAgainstBox,
    ::testing::Values(
        RayCase{"plain", {5, 0}, {2, 2}, 0, Vec3::One(), {0, 0}, {1, 0}, {4, 0}, {-1, 0}, 4},
        // The unnormalised direction is normalised.
        RayCase{"long direction", {5, 0}, {2, 2}, 0, Vec3::One(), {0, 0}, {7, 0}, {4, 0}, {-1, 0}, 4},
        // A diamond: the upper-left face |x-5| + |y| = sqrt2 at y = 0.5.
        RayCase{"rotated",
                {5, 0},
                {2, 2},
                45,
                Vec3::One(),
                {0, 0.5f},
                {1, 0},
                {5.5f - kSqrt2, 0.5f},
                {-1 / kSqrt2, 1 / kSqrt2},
                5.5f - kSqrt2},
        // Scale multiplies the size: half extents (2, 1).
        RayCase{"scaled", {10, 0}, {1, 1}, 0, {4, 2, 1}, {0, 0}, {1, 0}, {8, 0}, {-1, 0}, 8},
        RayCase{"scaled, from below", {10, 0}, {1, 1}, 0, {4, 2, 1}, {10, -5}, {0, 1}, {10, -1}, {0, -1}, 4},
        // Scale applies in the box's own axes, before its rotation: world half extents (1, 2).
        RayCase{"rotated and scaled", {10, 0}, {1, 1}, 90, {4, 2, 1}, {0, 0}, {1, 0}, {9, 0}, {-1, 0}, 9}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so "scaled, from
        // below" becomes "scaled__from_below". The cast to unsigned char is needed because isalnum
        // is undefined for negative values.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(PhysicsTest, RayFollowsParentRotationAndScale) {
    GameObject& parent = Object("parent", {0, 0}, 90, {2, 2, 1});
    // The parent's scale takes (2.5, 0) to (5, 0) and its turn of 90 degrees takes that to (0, 5).
    // With half extents of 1, the lower face is at y = 4.
    GameObject& child = Object("child", {2.5f, 0}, 0, Vec3::One(), 0, &parent.transform());
    child.AddComponent<BoxCollider2D>();  // 1 x 1, world 2 x 2 at (0, 5)
    RaycastHit2D hit = Physics2D::Raycast({0, 0}, {0, 1});
    ASSERT_TRUE(hit);
    ExpectNear(hit.point, {0, 4});
    ExpectNear(hit.normal, {0, -1});
}

TEST_F(PhysicsTest, AllHitsComeNearestFirstOnePerColliderIntoTheBuffer) {
    Box("far", {9, 0}, {1, 1});
    Box("near", {3, 0}, {1, 1});
    Box("middle", {6, 0}, {1, 1});
    Box("aside", {6, 5}, {1, 1});
    RaycastHit2D hits[8];
    // The boxes are created out of order, so the result shows sorting by distance. Each near face
    // lies half a unit before the centre: 2.5, 5.5 and 8.5. The box at y = 5 begins at 4.5 and is
    // missed.
    int n = Physics2D::Raycast({0, 0}, {1, 0}, ContactFilter2D::NoFilter(), hits, 20);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(hits[0].collider->gameObject().name, "near");
    EXPECT_EQ(hits[1].collider->gameObject().name, "middle");
    EXPECT_EQ(hits[2].collider->gameObject().name, "far");
    EXPECT_NEAR(hits[0].distance, 2.5f, 1e-5f);
    EXPECT_NEAR(hits[1].distance, 5.5f, 1e-5f);
    EXPECT_NEAR(hits[2].distance, 8.5f, 1e-5f);

    // A short buffer must hold the nearest hits and not the first ones found: "far" was created
    // first and is the one left out.
    RaycastHit2D two[2];
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}, ContactFilter2D::NoFilter(), two, 20), 2);
    EXPECT_EQ(two[1].collider->gameObject().name, "middle");
    // The ray's length is respected.
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}, ContactFilter2D::NoFilter(), hits, 6), 2);
}

TEST_F(PhysicsTest, RaysFilterByLayerAndTriggers) {
    Box("wall", {3, 0}, {1, 1}, 0, Vec3::One(), Layers::Walls);
    Box("player", {6, 0}, {1, 1}, 0, Vec3::One(), Layers::Players);
    // Covers x from 1 to 2, in front of the wall and the player, so a ray that takes triggers
    // stops here first.
    Box("fire", {1.5f, 0}, {1, 1}, 0, Vec3::One(), Layers::Fire).SetTrigger(true);

    EXPECT_EQ(
        Physics2D::Raycast({0, 0}, {1, 0}, 20, LayerMask::Of(Layers::Players)).collider->gameObject().name,
        "player");
    // Layer-mask forms take triggers by default; contact filters say so themselves.
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}, 20).collider->gameObject().name, "fire");
    // With triggers left out the ray passes through the fire and reaches the wall at 2.5.
    ContactFilter2D solid = ContactFilter2D::ForLayers(LayerMask::All(), false);
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}, solid, 20).collider->gameObject().name, "wall");
    EXPECT_FALSE(Physics2D::Raycast({0, 0}, {1, 0}, 20, LayerMask::Of(Layers::Bomb)));
}

TEST_F(PhysicsTest, RayFromInsideHitsAtZeroAndColliderRayIgnoresItself) {
    CircleCollider2D& self = Circle("self", {0, 0}, 0.5f, Layers::Players);
    Box("target", {3, 0}, {1, 1}, 0, Vec3::One(), Layers::Players);

    RaycastHit2D hit = Physics2D::Raycast({0, 0}, {1, 0}, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.collider.get(), &self);
    // A ray that starts inside a shape hits it at once, and the normal then points back against
    // the ray.
    EXPECT_EQ(hit.distance, 0);
    ExpectNear(hit.normal, {-1, 0});

    RaycastHit2D one[1];
    // A collider's own ray starts at its centre but leaves the collider itself out. The target's
    // near face is 2.5 away, so the length of 10 reaches it and the length of 2 below does not.
    ASSERT_EQ(self.Raycast({1, 0}, ContactFilter2D::NoFilter(), one, 10), 1);
    EXPECT_EQ(one[0].collider->gameObject().name, "target");
    EXPECT_NEAR(one[0].distance, 2.5f, 1e-5f);
    EXPECT_EQ(self.Raycast({1, 0}, ContactFilter2D::NoFilter(), one, 2), 0);
    EXPECT_EQ(self.Raycast({1, 0}, one, 10, LayerMask::Of(Layers::Walls)), 0);
    EXPECT_EQ(self.Raycast({1, 0}, one, 10, LayerMask::Of(Layers::Players)), 1);
}

TEST_F(PhysicsTest, LinecastIsBlockedByAWall) {
    Box("wall", {5, 0}, {1, 4}, 0, Vec3::One(), Layers::Walls);
    Circle("target", {10, 0}, 0.5f, Layers::Players);
    LayerMask both = LayerMask::Of(Layers::Walls) | LayerMask::Of(Layers::Players);

    RaycastHit2D hit = Physics2D::Linecast({0, 0}, {10, 0}, both);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.collider->gameObject().name, "wall");
    // The wall is 1 wide around x = 5, so its near face is at 4.5. The line ends in the middle of
    // the target, but the wall comes first.
    ExpectNear(hit.point, {4.5f, 0});

    hit = Physics2D::Linecast({0, 0}, {10, 0}, LayerMask::Of(Layers::Players));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.collider->gameObject().name, "target");
    ExpectNear(hit.point, {9.5f, 0});
    // Past the ends nothing counts; above the wall the line is free.
    EXPECT_FALSE(Physics2D::Linecast({0, 0}, {4, 0}, both));
    // The wall reaches up to y = 2 and the target to 0.5, so a line at y = 3 passes over both.
    EXPECT_FALSE(Physics2D::Linecast({0, 3}, {10, 3}, both));
}

TEST_F(PhysicsTest, CircleSweptIntoAWallGivesTheWallsNormal) {
    Box("wall", {5.5f, 0}, {1, 20}, 0, Vec3::One(), Layers::Walls);
    CircleCollider2D& ball = Circle("ball", {0, 0}, 0.5f, Layers::Grenades);
    float a = 30 * common::kDegToRad;
    Vec2 dir{std::cos(a), std::sin(a)};

    RaycastHit2D hit[1];
    ASSERT_EQ(ball.Cast(dir, ContactFilter2D::NoFilter(), hit, 10), 1);
    EXPECT_EQ(hit[0].collider->gameObject().name, "wall");
    ExpectNear(hit[0].normal, {-1, 0}, 1e-5f);
    // The wall's face is at x = 5, so a ball of radius 0.5 touches it with its centre at 4.5. At
    // 30 degrees that takes 4.5 / cos 30, about 5.196, and the contact is about 2.598 up. A sweep
    // of 5 therefore falls just short.
    float travel = 4.5f / std::cos(a);
    EXPECT_NEAR(hit[0].distance, travel, 1e-3f);
    ExpectNear(hit[0].point, {5, travel * std::sin(a)}, 1e-3f);
    EXPECT_NEAR(hit[0].fraction, travel / 10, 1e-4f);

    // Too short a sweep, or one moving away, meets nothing.
    EXPECT_EQ(ball.Cast(dir, ContactFilter2D::NoFilter(), hit, 5), 0);
    EXPECT_EQ(ball.Cast({-1, 0}, ContactFilter2D::NoFilter(), hit, 10), 0);
}

TEST_F(PhysicsTest, SweepAgainstARotatedWallAndFromTouching) {
    // A wall turned by 30 degrees: its left face's normal is (-cos 30, -sin 30).
    Box("wall", {5, 0}, {1, 20}, 30, Vec3::One(), Layers::Walls);
    CircleCollider2D& ball = Circle("ball", {0, 0}, 0.25f);
    RaycastHit2D hit[1];
    ASSERT_EQ(ball.Cast({1, 0}, ContactFilter2D::NoFilter(), hit, 10), 1);
    float a = 30 * common::kDegToRad;
    ExpectNear(hit[0].normal, {-std::cos(a), -std::sin(a)}, 1e-4f);

    // A box resting against the wall: moving into it hits at once, moving off it does not.
    BoxCollider2D& crate = Box("crate", {0, 30}, {1, 1});
    // The floor's top is at 29.5, exactly where the crate's bottom is, so the two touch without
    // overlapping.
    Box("floor", {0, 29}, {4, 1});
    ASSERT_EQ(crate.Cast({0, -1}, ContactFilter2D::NoFilter(), hit, 1), 1);
    EXPECT_EQ(hit[0].distance, 0);
    ExpectNear(hit[0].normal, {0, 1});
    EXPECT_EQ(crate.Cast({0, 1}, ContactFilter2D::NoFilter(), hit, 1), 0);
}

TEST_F(PhysicsTest, OverlapsCountTouchingAndNothingBeyond) {
    Box("box", {0, 0}, {2, 2});
    struct Case {
        Vec2 center;
        float radius;
        bool hit;
    };
    // The box ends at x = 1. A circle of radius 1 around x = 2 just touches it, while 0.001
    // further out there is a gap. From (2, 2) the corner (1, 1) is about 1.41421 away, so a radius
    // of 1.41 misses. A radius of 0 acts as a point.
    for (const Case& c : {Case{{2, 0}, 1, true}, Case{{2.001f, 0}, 1, false}, Case{{2, 2}, kSqrt2, true},
                          Case{{2, 2}, 1.41f, false}, Case{{0, 0}, 0.1f, true}, Case{{0.5f, 0.5f}, 0, true}})
        EXPECT_EQ(Physics2D::OverlapCircle(c.center, c.radius) != nullptr, c.hit)
            << "circle at " << c.center.x << "," << c.center.y << " r " << c.radius;

    Circle("round", {5, 0}, 1);
    // The outline belongs to the shape: x = 1 on the box and x = 6 on the circle count, and a
    // little beyond does not.
    for (auto [p, hit] : {std::pair{Vec2{1, 0.5f}, true},
                          {Vec2{1.0001f, 0}, false},
                          {Vec2{6, 0}, true},
                          {Vec2{6.001f, 0}, false}})
        EXPECT_EQ(Physics2D::OverlapPoint(p) != nullptr, hit) << p.x << "," << p.y;
}

TEST_F(PhysicsTest, OverlapResultsComeNearestFirstAndFillOnlyTheBuffer) {
    Circle("c3", {3, 0}, 0.5f);
    Circle("c1", {1, 0}, 0.5f);
    Circle("c2", {0, -2}, 0.5f);
    Circle("out", {30, 0}, 0.5f);
    Ref<Collider2D> buffer[2];
    // The distances are 1, 2 and 3, and the circle at 30 is out of reach. With room for two, the
    // buffer gets the nearest, although c3 was created first.
    ASSERT_EQ(Physics2D::OverlapCircleNonAlloc({0, 0}, 5, buffer), 2);
    EXPECT_EQ(buffer[0]->gameObject().name, "c1");
    EXPECT_EQ(buffer[1]->gameObject().name, "c2");
    // The vector form has no size limit, so it returns all three.
    std::vector<Ref<Collider2D>> all;
    EXPECT_EQ(Physics2D::OverlapCircle({0, 0}, 5, ContactFilter2D::NoFilter(), all), 3);
    EXPECT_EQ(all[2]->gameObject().name, "c3");
}

TEST_F(PhysicsTest, EqualDistancesGoByZThenRegistration) {
    auto& first = Box("first", {0, 0}, {2, 2});
    auto& second = Box("second", {0, 0}, {2, 2});
    auto& low = Box("low", {0, 0}, {2, 2});
    // This box was registered last, so finding it first shows that the lower z outranks the order
    // of registration.
    low.transform().SetPosition(Vec3{0, 0, -1});
    Ref<Collider2D> buffer[3];
    ASSERT_EQ(Physics2D::OverlapPoint({0, 0}, ContactFilter2D::NoFilter(), buffer), 3);
    EXPECT_EQ(buffer[0].get(), &low);
    EXPECT_EQ(buffer[1].get(), &first);
    EXPECT_EQ(buffer[2].get(), &second);
}

TEST_F(PhysicsTest, ConcavePolygonWallBlocksRaysAndKeepsItsOutline) {
    // A U open at the top: the notch is x in (2, 4), y above 2.
    std::vector<Vec2> u{{0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}};
    PolygonCollider2D& wall = Polygon("u", {0, 0}, u, Layers::Walls);
    EXPECT_EQ(wall.points(), u);

    RaycastHit2D hit = Physics2D::Raycast({3, 10}, {0, -1}, 20);  // down the notch
    ASSERT_TRUE(hit);
    ExpectNear(hit.point, {3, 2});
    ExpectNear(hit.normal, {0, 1});
    hit = Physics2D::Raycast({1, 10}, {0, -1}, 20);  // onto the left arm
    ExpectNear(hit.point, {1, 6});
    // Across both arms and the notch, one hit (the entry), however it was split up.
    RaycastHit2D hits[8];
    // At y = 4 the ray crosses the arms at x 0 to 2 and 4 to 6. They belong to one collider, so
    // only the first entry is reported.
    ASSERT_EQ(Physics2D::Raycast({-5, 4}, {1, 0}, ContactFilter2D::NoFilter(), hits, 20), 1);
    ExpectNear(hits[0].point, {0, 4});
    EXPECT_FALSE(Physics2D::OverlapPoint({3, 4}));
    EXPECT_TRUE(Physics2D::OverlapPoint({1, 4}));
    EXPECT_FALSE(Physics2D::Linecast({3, 5.9f}, {3, 2.1f}));
    // A concave outline cannot be a single convex fixture, so there must be several.
    EXPECT_GT(scene().fixtureCount(), 1);
}

TEST_F(PhysicsTest, PolygonWithManyCornersIsSplitForBox2D) {
    std::vector<Vec2> ring;
    for (int i = 0; i < 20; ++i) ring.push_back(common::Rotate({2, 0}, i * 18.0f));
    Polygon("ring", {10, 0}, ring);
    RaycastHit2D hit = Physics2D::Raycast({0, 0}, {1, 0}, 20);
    // Corner 10 lies at 10 * 18 = 180 degrees, which is x = 10 - 2 = 8.
    ExpectNear(hit.point, {8, 0});
    // A polygon of 20 corners is worth 18 triangles. A Box2D polygon has at most 8 corners, worth
    // 6 triangles, so at least 18 / 6 = 3 pieces are needed.
    EXPECT_GE(scene().fixtureCount(), 3);
}

TEST_F(PhysicsTest, EdgeChainsAreTwoSidedAndHaveNoInside) {
    auto& edge = Object("fence", {0, 0}).AddComponent<EdgeCollider2D>();
    // Runs up the line x = 0 and then along y = 2. The three points are not closed into a
    // triangle.
    edge.SetPoints({{0, -2}, {0, 2}, {3, 2}});
    for (float from : {-5.0f, 5.0f}) {
        RaycastHit2D hit = Physics2D::Raycast({from, 0}, {-from, 0}, 10);
        ASSERT_TRUE(hit) << from;
        ExpectNear(hit.point, {0, 0});
        // The normal faces the side the ray came from, whichever way the chain was drawn.
        ExpectNear(hit.normal, {from > 0 ? 1.0f : -1.0f, 0});
    }
    // This point would be inside if the chain were a closed shape. The next one lies on the upper
    // segment and counts, and the circle after that just touches it: 1.5 + 0.5 = 2.
    EXPECT_FALSE(Physics2D::OverlapPoint({1, 0}));
    EXPECT_TRUE(Physics2D::OverlapPoint({1.5f, 2}));
    EXPECT_TRUE(Physics2D::OverlapCircle({1, 1.5f}, 0.5f));
}

TEST_F(PhysicsTest, PolygonColliderAsQueryShape) {
    Box("in front", {0, 5}, {1, 1}, 0, Vec3::One(), Layers::Walls);
    Box("behind", {0, -5}, {1, 1}, 0, Vec3::One(), Layers::Walls);
    Box("player", {0, 3}, {1, 1}, 0, Vec3::One(), Layers::Players);
    GameObject& viewer = Object("viewer", {0, 0});
    auto& fan = viewer.AddComponent<PolygonCollider2D>();
    fan.SetTrigger(true);
    // A fan with its tip at the viewer, widening to 8 across at y = 8. At y = 5 it covers x from
    // -2.5 to 2.5, so it meets the box in front. It meets the player as well, whom the layer
    // filter drops.
    fan.SetPoints({{0, 0}, {-4, 8}, {4, 8}});
    ContactFilter2D walls = ContactFilter2D::ForLayers(LayerMask::Of(Layers::Walls), true);
    Ref<Collider2D> found[4];
    ASSERT_EQ(fan.OverlapCollider(walls, found), 1);
    EXPECT_EQ(found[0]->gameObject().name, "in front");
    // The shape turns with its object, and serves as a query shape while kept out of the simulation.
    fan.SetEnabled(false);
    viewer.transform().SetRotation(180);
    // After half a turn the fan opens downwards, so the other wall is found. The collider is
    // disabled at this point and is still accepted as the shape to ask with.
    ASSERT_EQ(Physics2D::OverlapCollider(fan, walls, found), 1);
    EXPECT_EQ(found[0]->gameObject().name, "behind");
}

TEST_F(PhysicsTest, MovedTransformIsSeenByTheNextQuery) {
    BoxCollider2D& box = Box("box", {5, 0}, {1, 1});
    EXPECT_NEAR(Physics2D::Raycast({0, 0}, {1, 0}).distance, 4.5f, 1e-5f);
    box.transform().SetPosition(Vec3{8, 0, 0});
    // No SyncTransforms call stands between the move and this ray: the query itself has to notice
    // the change. The near face is now at 8 - 0.5 = 7.5.
    EXPECT_NEAR(Physics2D::Raycast({0, 0}, {1, 0}).distance, 7.5f, 1e-5f);

    // A kinematic body moved through its transform, as the rewind does.
    GameObject& body = Object("character", {0, 5});
    body.AddComponent<Rigidbody2D>().SetBodyType(RigidbodyType2D::Kinematic);
    body.AddComponent<CircleCollider2D>();
    Physics2D::SyncTransforms();
    body.transform().SetPosition(Vec3{3, 0, 0});
    Physics2D::SyncTransforms();
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}).collider->gameObject().name, "character");
    body.transform().SetPosition(Vec3{0, 5, 0});
    // This move is not followed by SyncTransforms, unlike the one before, and must be seen all the
    // same.
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}).collider->gameObject().name, "box");

    // Scale changes re-shape.
    box.transform().SetLocalScale({4, 1, 1});
    // Four times as wide, the box has a half width of 2, so its near face is at 8 - 2 = 6.
    EXPECT_NEAR(Physics2D::Raycast({0, 0}, {1, 0}).distance, 6, 1e-5f);
}

TEST_F(PhysicsTest, NonFiniteArgumentsFindNothingAndWarnOnce) {
    Box("box", {0, 0}, {2, 2});
    float nan = std::nanf("");
    EXPECT_FALSE(Physics2D::Raycast({nan, 0}, {1, 0}));
    EXPECT_FALSE(Physics2D::Raycast({0, 0}, {1, 0}, nan));
    EXPECT_FALSE(Physics2D::OverlapCircle({0, 0}, INFINITY));
    EXPECT_FALSE(Physics2D::Linecast({0, 0}, {nan, nan}));
    // Two of the rays above had a bad argument, yet the message is logged once. The other kinds of
    // query have messages of their own.
    EXPECT_EQ(world.log().Count("Raycast: an argument is not a finite number"), 1);
    EXPECT_EQ(world.log().Count("OverlapCircle: an argument is not a finite number"), 1);
    EXPECT_EQ(world.log().Count("Linecast: an argument is not a finite number"), 1);
    // An unlimited distance is not bad.
    EXPECT_TRUE(Physics2D::Raycast({-100, 0}, {1, 0}, kUnlimitedDistance));
}

TEST_F(PhysicsTest, ZeroScaleIsReportedAndRecoversWithoutABox2DAssertion) {
    BoxCollider2D& box = Box("flat", {5, 0}, {1, 1}, 0, {0, 1, 1});
    // The query is what brings the shape up to date, so the error checked below is logged by now
    // and the box is left out.
    EXPECT_FALSE(Physics2D::Raycast({0, 0}, {1, 0}, 20));
    EXPECT_FALSE(box.IsSimulated());
    EXPECT_EQ(world.log().Count(LogLevel::Error, "has no extent"), 1);
    // Giving the object a usable scale is enough to bring the collider back; it need not be added
    // or enabled again.
    box.transform().SetLocalScale(Vec3::One());
    EXPECT_TRUE(Physics2D::Raycast({0, 0}, {1, 0}, 20));
    EXPECT_TRUE(box.IsSimulated());
}

TEST_F(PhysicsTest, UnusablePoseIsReportedAndLeftOut) {
    BoxCollider2D& box = Box("lost", {5, 0}, {1, 1});
    box.transform().SetPosition(Vec3{INFINITY, 0, 0});
    EXPECT_FALSE(Physics2D::Raycast({0, 0}, {1, 0}, 20));
    EXPECT_FALSE(Physics2D::OverlapCircle({0, 0}, 50));
    // Two queries ran while the pose was bad, but it is reported once.
    EXPECT_EQ(world.log().Count(LogLevel::Error, "unusable pose"), 1);
    box.transform().SetPosition(Vec3{5, 0, 0});
    EXPECT_NEAR(Physics2D::Raycast({0, 0}, {1, 0}, 20).distance, 4.5f, 1e-5f);
}

TEST_F(PhysicsTest, BadShapeValuesAreRefusedAndTheOldOnesKept) {
    BoxCollider2D& box = Box("box", {0, 0}, {2, 2});
    EXPECT_FALSE(box.SetSize({0, 1}));
    EXPECT_FALSE(box.SetSize({-1, 1}));
    EXPECT_EQ(box.size(), (Vec2{2, 2}));
    PolygonCollider2D& poly = Polygon("poly", {5, 0}, {{0, 0}, {1, 0}, {0, 1}});
    EXPECT_FALSE(poly.SetPoints({{0, 0}, {1, 0}, {0, 0}}));
    EXPECT_FALSE(poly.SetPoints({{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_FALSE(poly.SetPoints({{0, 0}, {2, 2}, {2, 0}, {0, 2}}));  // crossing edges
    EXPECT_FALSE(poly.SetPoints({{0, 0}, {std::nanf(""), 0}, {0, 1}}));
    EXPECT_EQ(poly.points().size(), 3u);
    // Two sizes and four outlines were refused, and each leaves an error in the log.
    EXPECT_GE(world.log().Count(LogLevel::Error, "refused"), 6);
    // The old triangle is still in the world: its corner is at (5, 0), and (0.2, 0.2) from there
    // lies inside.
    EXPECT_TRUE(Physics2D::OverlapPoint({5.2f, 0.2f}));
}

}  // namespace

namespace {

// Every kind of query from one point; each answers how many colliders it found.
struct QueryKind {
    const char* name;
    // A plain function pointer is enough, since none of the lambdas in the table captures
    // anything. The queries that take a collider move shape to the given point first; the others
    // ignore it.
    int (*run)(PhysicsScene& scene, Collider2D& shape, Vec2 at);
    // By default a point to the left of the wall and level with it, so that a ray towards +x meets
    // it. Overlaps that need to be closer give their own.
    Vec2 sane = {-3, 0.5f};  // where it finds the wall
};

const QueryKind kQueryKinds[] = {
    {"ray, first hit",
     [](PhysicsScene& s, Collider2D&, Vec2 at) {
         return s.Raycast(at, {1, 0}) ? 1 : 0;
     }},
    {"ray, all hits",
     [](PhysicsScene& s, Collider2D&, Vec2 at) {
         RaycastHit2D hits[4];
         return s.RaycastNonAlloc(at, {1, 0}, hits);
     }},
    {"ray, filtered",
     [](PhysicsScene& s, Collider2D&, Vec2 at) {
         RaycastHit2D hits[4];
         return s.Raycast(at, {1, 0}, ContactFilter2D::NoFilter(), hits, 1e30f);
     }},
    {"line cast",
     [](PhysicsScene& s, Collider2D&, Vec2 at) {
         // The line ends at the origin, inside the wall, so the point under test is the only end
         // that can be absurd.
         return s.Linecast(at, {0, 0}) ? 1 : 0;
     }},
    {"point overlap",
     [](PhysicsScene& s, Collider2D&, Vec2 at) { return s.OverlapPoint(at) ? 1 : 0; },
     {-0.5f, 0.5f}},
    {"circle overlap",
     [](PhysicsScene& s, Collider2D&, Vec2 at) { return s.OverlapCircle(at, 1e30f) ? 1 : 0; }},
    {"circle overlap, every collider",
     [](PhysicsScene& s, Collider2D&, Vec2 at) {
         std::vector<Ref<Collider2D>> all;
         return s.OverlapCircle(at, 10, ContactFilter2D::NoFilter(), all);
     }},
    {"polygon overlap",
     [](PhysicsScene& s, Collider2D& shape, Vec2 at) {
         // With the tip at (-1.5, 0) the probe reaches to x = -0.5 and overlaps the wall, which
         // begins at -1.
         shape.transform().SetPosition(Vec3(at));
         Ref<Collider2D> found[4];
         return s.OverlapCollider(shape, ContactFilter2D::NoFilter(), found);
     },
     {-1.5f, 0}},
    {"collider ray",
     [](PhysicsScene& s, Collider2D& shape, Vec2 at) {
         shape.transform().SetPosition(Vec3(at));
         RaycastHit2D hits[4];
         return s.ColliderRaycast(shape, {1, 0}, ContactFilter2D::NoFilter(), hits);
     }},
    {"collider cast",
     [](PhysicsScene& s, Collider2D& shape, Vec2 at) {
         shape.transform().SetPosition(Vec3(at));
         RaycastHit2D hits[4];
         // The huge length tests the clipping of a sweep as well: from the sane point it must
         // still reach the wall.
         return s.ColliderCast(shape, {1, 0}, ContactFilter2D::NoFilter(), hits, 1e30f);
     }},
};

}  // namespace

TEST_F(PhysicsTest, AbsurdPointsFindNothingInEveryKindOfQuery) {
    Box("wall", {0, 0}, {2, 2});
    // A query shape only: moved far out it would widen the bounds if it were simulated.
    PolygonCollider2D& shape = Polygon("probe", {-5, 0}, {{0, 0}, {1, 0}, {0, 1}});
    shape.SetEnabled(false);
    const float nan = std::nanf("");
    // The furthest coordinate accepted while no map has set the bounds. One unit more must count
    // as outside.
    const float edge = PhysicsScene::kDefaultHalfExtent + PhysicsScene::kBoundsMargin;
    // Besides NaN and infinity, the list has finite values far outside the bounds and points only
    // 1 beyond them, so a check for finite numbers alone would not pass.
    const Vec2 absurd[] = {{nan, 0},    {0, nan},    {INFINITY, 0}, {0, -INFINITY}, {1e30f, 1e30f},
                           {-1e30f, 0}, {0, -1e30f}, {edge + 1, 0}, {0, -edge - 1}, {3e38f, -3e38f}};
    for (const QueryKind& kind : kQueryKinds) {
        SCOPED_TRACE(kind.name);
        // Sane first: each kind finds the wall from just beside it.
        EXPECT_GE(kind.run(scene(), shape, kind.sane), 1);
        for (Vec2 at : absurd) {
            SCOPED_TRACE(testing::Message() << "from (" << at.x << ", " << at.y << ")");
            // Several of these rays point towards the wall or run past it, so finding nothing must
            // come from refusing the start point.
            EXPECT_EQ(kind.run(scene(), shape, at), 0);
        }
    }
    EXPECT_GE(world.log().Count("lies outside the world's bounds"), 5);
    // Far out but inside the bounds is a real place.
    EXPECT_TRUE(scene().InBounds({edge - 1, -edge + 1}));
    EXPECT_TRUE(Physics2D::Raycast({-edge + 1, 0.5f}, {1, 0}));
}

TEST_F(PhysicsTest, AbsurdDirectionsAndLengthsNeverReachBox2D) {
    Box("wall", {10, 0}, {2, 2});
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        Vec2 origin, direction;
        float distance;
        bool hits;
    };
    // The wall's near face is at x = 9, so every case that hits does so at a distance of 9. The
    // huge direction squares to about 1e60, beyond the range of float. The last case starts 0.01
    // before the wall with a length far too short to reach it.
    const Case cases[] = {
        {"NaN direction", {0, 0}, {nan, 1}, 20, false},
        {"infinite direction", {0, 0}, {INFINITY, 0}, 20, false},
        {"zero direction", {0, 0}, {0, 0}, 20, false},
        // Its length overflows, so it normalises to nothing.
        {"huge direction", {0, 0}, {1e30f, 1e30f}, 20, false},
        {"tiny direction", {0, 0}, {1e-30f, 0}, 20, false},
        {"huge length", {0, 0}, {1, 0}, 1e30f, true},
        {"largest length", {0, 0}, {1, 0}, 3.4e38f, true},
        {"unlimited length", {0, 0}, {1, 0}, kUnlimitedDistance, true},
        {"negative length", {0, 0}, {1, 0}, -5, false},
        // Far from the origin a tiny length is no segment at all in float.
        {"tiny length far out", {9e4f, 9e4f}, {1, 0}, 1e-30f, false},
        {"tiny length beside the wall", {8.99f, 0}, {1, 0}, 1e-30f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaycastHit2D hit = Physics2D::Raycast(c.origin, c.direction, c.distance);
        EXPECT_EQ(static_cast<bool>(hit), c.hits);
        if (c.hits) {
            EXPECT_NEAR(hit.distance, 9, 1e-4f);
            // The fraction refers to the length asked for, even if the ray was clipped: 9 out of
            // 1e30 is practically 0. An infinite length is left out of this check.
            if (std::isfinite(c.distance)) {
                EXPECT_NEAR(hit.fraction, 9 / c.distance, 1e-6f);
            }
        }
        RaycastHit2D all[2];
        EXPECT_EQ(Physics2D::RaycastNonAlloc(c.origin, c.direction, all, c.distance), c.hits ? 1 : 0);
    }
    // A line to a far end is clipped like a long ray; one whose length overflows finds nothing.
    EXPECT_NEAR(Physics2D::Linecast({0, 0}, {1e18f, 0}).distance, 9, 1e-4f);
    // 1e18 squared is 1e36 and fits in a float, while 1e30 squared does not, so this line has no
    // usable length.
    EXPECT_FALSE(Physics2D::Linecast({0, 0}, {1e30f, 0}));
    EXPECT_FALSE(Physics2D::OverlapCircle({0, 0}, -1));
    // A huge radius is finite and valid, so unlike a negative one it must still find the wall.
    EXPECT_TRUE(Physics2D::OverlapCircle({0, 0}, 3e38f));
}

TEST_F(PhysicsTest, TheMapsExtentPlusAMarginBoundsTheWorld) {
    Box("wall", {40, 30}, {2, 2});
    EXPECT_TRUE(scene().InBounds({5e4f, 0}));  // no map yet: the generous default
    ASSERT_TRUE(scene().SetWorldBounds({0, 0}, {80, 60}));
    const float m = PhysicsScene::kBoundsMargin;
    // The limits themselves count as inside: the map's corners moved out by exactly the margin are
    // accepted, and half a unit more is not.
    EXPECT_TRUE(scene().InBounds({-m, -m}));
    EXPECT_TRUE(scene().InBounds({80 + m, 60 + m}));
    EXPECT_FALSE(scene().InBounds({-m - 0.5f, 30}));
    EXPECT_FALSE(scene().InBounds({40, 60 + m + 0.5f}));
    EXPECT_FALSE(scene().InBounds({5e4f, 0}));
    EXPECT_TRUE(Physics2D::Raycast({80 + m, 30}, {-1, 0}));
    // The start is one unit outside, so nothing is found although the ray points straight at the
    // wall.
    EXPECT_FALSE(Physics2D::Raycast({80 + m + 1, 30}, {-1, 0}));
    // A box that is not one is refused and the bounds stay.
    EXPECT_FALSE(scene().SetWorldBounds({0, 0}, {std::nanf(""), 60}));
    // Refused because the smaller corner's x, 10, is greater than the larger corner's, 0.
    EXPECT_FALSE(scene().SetWorldBounds({10, 0}, {0, 60}));
    EXPECT_EQ(world.log().Count("are not a finite box"), 2);
    // Still false, so the bounds of the map are in force and the wider default has not come back.
    EXPECT_FALSE(scene().InBounds({5e4f, 0}));
    // Directions peers send: finite and not zero once normalised.
    EXPECT_TRUE(PhysicsScene::UsableDirection({0, 1e-3f}));
    // A vector can be finite and not zero and still be refused: 1e-6 is too short to normalise,
    // and the length of 1e30 overflows when squared. The 1e-3 above is long enough.
    for (Vec2 d : {Vec2{0, 0}, Vec2{1e-6f, 0}, Vec2{1e30f, 0}, Vec2{std::nanf(""), 1}, Vec2{INFINITY, 0}})
        EXPECT_FALSE(PhysicsScene::UsableDirection(d));
}
