/*
 * Gives the physics tests a fresh world for each test and short calls that put shapes into it.
 * Box, Circle and Polygon build on Object, which places the game object first; the collider is
 * added afterwards and then given its shape. The references returned are to things the world
 * holds, so they are good for the length of the test.
 */
#pragma once
// Small scene builders for the physics tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/world.h"
#include "platform/physics/physics2d.h"
#include "support/test_world.h"

namespace physics_test {

using namespace platform;
using common::Vec2;
using common::Vec3;

inline WorldOptions Quiet() {
    return testsupport::TestWorldOptions("physics-test");
}

class PhysicsTest : public ::testing::Test {
protected:
    World world{Quiet()};
    // Declared after world, so it begins once the world exists and ends before the world is
    // destroyed.
    World::Scope scope{world};
    PhysicsScene& scene() { return world.Get<PhysicsScene>(); }

    // With a parent, pos is in the parent's space, otherwise in the world's. Rotation, in degrees,
    // and scale are local in both cases.
    GameObject& Object(const std::string& name, Vec2 pos, float rotation = 0, Vec3 scale = Vec3::One(),
                       int layer = 0, Transform* parent = nullptr) {
        GameObject& o = world.CreateObject(name, parent);
        if (parent)
            o.transform().SetLocalPosition(Vec3(pos));
        else
            o.transform().SetPosition(Vec3(pos));
        o.transform().SetLocalRotation(rotation);
        o.transform().SetLocalScale(scale);
        o.layer = layer;
        return o;
    }
    BoxCollider2D& Box(const std::string& name, Vec2 pos, Vec2 size, float rotation = 0,
                       Vec3 scale = Vec3::One(), int layer = 0) {
        auto& c = Object(name, pos, rotation, scale, layer).AddComponent<BoxCollider2D>();
        c.SetSize(size);
        return c;
    }
    CircleCollider2D& Circle(const std::string& name, Vec2 pos, float radius, int layer = 0) {
        auto& c = Object(name, pos, 0, Vec3::One(), layer).AddComponent<CircleCollider2D>();
        c.SetRadius(radius);
        return c;
    }
    PolygonCollider2D& Polygon(const std::string& name, Vec2 pos, std::vector<Vec2> points, int layer = 0) {
        auto& c = Object(name, pos, 0, Vec3::One(), layer).AddComponent<PolygonCollider2D>();
        // SetPoints answers false for an outline it refuses, so a mistyped test shape fails here
        // and not in a later query.
        EXPECT_TRUE(c.SetPoints(std::move(points)));
        return c;
    }
};

inline void ExpectNear(Vec2 actual, Vec2 expected, float tol = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
}

}  // namespace physics_test
