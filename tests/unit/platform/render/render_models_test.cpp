/*
 * Checks mesh coverage by triangle winding, the camera's mapping between screen pixels and world
 * points, and sprite loading, each test building what it needs.
 */
#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/sprite.h"
#include "support/test_world.h"

using namespace platform;
using common::Vec2;

TEST(Mesh, OnlyClockwiseTrianglesCover) {
    Mesh m;
    m.vertices = {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}, {0, -2, 0}};
    m.triangles = {0, 1, 2};  // clockwise
    EXPECT_TRUE(m.CoversClockwise({0.5f, 0.5f}));
    EXPECT_TRUE(m.CoversClockwise({1, 1}));  // on the edge
    // Inside the triangle's bounding box but past its slanted edge, where x + y = 2.
    EXPECT_FALSE(m.CoversClockwise({1.5f, 1.5f}));
    m.triangles = {0, 3, 2};  // counter-clockwise: culled
    // The point lies within this triangle, so only the winding can make the answer false.
    EXPECT_FALSE(m.CoversClockwise({0.5f, -0.5f}));
}

TEST(Camera, ScreenAndWorldMapBothWaysAndTurnWithTheCamera) {
    World w(testsupport::TestWorldOptions("c", 1));
    World::Scope s(w);
    auto& o = w.CreateObject("cam");
    auto& cam = o.AddComponent<Camera>();
    cam.orthographicSize = 5;
    cam.pixelSize = {1000, 500};
    o.transform().SetPosition(common::Vec3(10, 20, -10));
    EXPECT_EQ(cam.ScreenToWorldPoint({500, 250}), Vec2(10, 20));
    // Half the height is 5 units, so 50 pixels make one unit: the corner is 500 and 250 pixels
    // from the centre, or (10, 5) units.
    EXPECT_EQ(cam.ScreenToWorldPoint({1000, 500}), Vec2(20, 25));
    o.transform().SetRotation(90);
    // Turned by 90 degrees, the offset (0, 5) becomes (-5, 0).
    Vec2 top = cam.ScreenToWorldPoint({500, 500});  // the screen's top is the camera's up
    EXPECT_NEAR(top.x, 5, 1e-4);
    EXPECT_NEAR(top.y, 20, 1e-4);
    Vec2 back = cam.WorldToScreenPoint(top);
    EXPECT_NEAR(back.x, 500, 1e-3);
    EXPECT_NEAR(back.y, 500, 1e-3);
}

TEST(Sprite, SizeComesFromTheFile) {
    auto s = Assets::Load<Sprite>("sprites/items/ak47.svg");
    EXPECT_EQ(s->pixelSize(), Vec2(128, 48));
    // A missing file throws instead of giving an empty sprite.
    EXPECT_THROW(Assets::Load<Sprite>("sprites/none.svg"), LoadError);
}
