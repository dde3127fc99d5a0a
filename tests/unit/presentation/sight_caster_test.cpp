// The visible area's own rays against the physics engine's on random scenes: same hits, points and
// normals, from viewpoints in the open and inside shapes.
#include "presentation/sight_caster.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics2d.h"
#include "support/test_world.h"

using namespace platform;
using common::Vec2;
using common::Vec3;
using presentation::SightCaster;

TEST(SightCaster, AgreesWithThePhysicsRaysOnRandomScenes) {
    World w(testsupport::TestWorldOptions("sight", 1));
    World::Scope s(w);
    // The fixed seed repeats the same scene on every run with a given standard library. The shapes
    // and viewpoints share this one generator, so an added or removed draw changes everything
    // after it.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0, 1), angle(0, 360), coord(-15, 15);
    struct Shape {
        std::vector<Vec2> outline;
        bool closed;
        Vec2 circleCenter;
        // Doubles as the kind marker: above 0 means a circle, 0 means the outline is used. Circles
        // made below have a radius of at least 0.2, so none is mistaken for an outline.
        float radius = 0;
    };
    std::vector<Shape> shapes;
    for (int i = 0; i < 60; ++i) {
        GameObject& o = w.CreateObject("shape");
        o.layer = Layers::Walls;
        o.transform().SetPosition(Vec3(coord(rng), coord(rng), 0));
        o.transform().SetRotation(angle(rng));
        const float r = 0.4f + 1.5f * unit(rng);
        Shape shape;
        // Cycles through four kinds, so 60 shapes give 15 of each.
        switch (i % 4) {
            case 0: {
                o.transform().SetLocalScale({1 + unit(rng), 0.5f + unit(rng), 1});
                auto& b = o.AddComponent<BoxCollider2D>();
                b.SetSize({r, r * 0.7f});
                // The box size is taken before scaling. TransformPoint then applies scale, turn
                // and position, so the caster gets world-space corners.
                const Vec2 h = b.size() * 0.5f;
                for (Vec2 p : {Vec2{h.x, h.y}, Vec2{-h.x, h.y}, Vec2{-h.x, -h.y}, Vec2{h.x, -h.y}})
                    shape.outline.push_back(o.transform().TransformPoint(p));
                shape.closed = true;
                break;
            }
            case 1: {
                std::vector<Vec2> pts;
                for (int k = 0; k < 5; ++k) pts.push_back(common::Rotate({r, 0}, 72.0f * k));
                o.AddComponent<PolygonCollider2D>().SetPoints(pts);
                for (Vec2 p : pts) shape.outline.push_back(o.transform().TransformPoint(p));
                shape.closed = true;
                break;
            }
            case 2: {
                // An open chain of four points and three segments; no segment joins the last point
                // to the first.
                std::vector<Vec2> pts = {{-r, 0}, {0, r * 0.6f}, {r, 0}, {r * 1.5f, r}};
                o.AddComponent<EdgeCollider2D>().SetPoints(pts);
                for (Vec2 p : pts) shape.outline.push_back(o.transform().TransformPoint(p));
                shape.closed = false;
                break;
            }
            case 3:
                // This object keeps its scale of 1, so the same radius holds in world space and
                // can be given to the caster unchanged.
                o.AddComponent<CircleCollider2D>().SetRadius(r * 0.5f);
                shape.circleCenter = o.transform().position().xy();
                shape.radius = r * 0.5f;
                break;
        }
        shapes.push_back(std::move(shape));
    }
    // No frame runs in this test, so the new transforms are passed to physics here, before the
    // first ray.
    Physics2D::SyncTransforms();
    auto& physics = w.Get<PhysicsScene>();
    int rays = 0, differ = 0;
    for (int v = 0; v < 40; ++v) {
        const Vec2 c{coord(rng), coord(rng)};
        SightCaster caster;
        // Both sides need the same rule for a ray that starts inside a shape, since a random
        // viewpoint can land in one.
        caster.Begin(c, physics.queriesStartInColliders);
        for (auto& sh : shapes)
            if (sh.radius > 0)
                caster.AddCircle(sh.circleCenter, sh.radius);
            else
                caster.AddOutline(sh.outline, sh.closed);
        // The order is Begin, then the shapes, then Finish, and rays only after that.
        caster.Finish();
        for (int k = 0; k < 360; ++k) {
            // One ray per degree, shifted by 0.37 so that none runs exactly along an axis.
            const Vec2 dir = common::Rotate({1, 0}, k + 0.37f);
            const RaycastHit2D want = physics.Raycast(c, dir, 20, LayerMask::Of(Layers::Walls));
            const SightCaster::Hit got = caster.Ray(dir, 20);
            ++rays;
            // Two misses agree whatever their other fields hold. Two hits must also match in point
            // and normal to within 0.001.
            const bool same = static_cast<bool>(want) == got.hit &&
                              (!got.hit || ((want.point - got.point).Length() < 1e-3f &&
                                            (want.normal - got.normal).Length() < 1e-3f));
            if (!same) ++differ;
        }
    }
    // Rays that graze a corner may fall either side of it.
    EXPECT_LE(differ, rays / 1000) << differ << " of " << rays;
    // Puts the count in the test report, so a rise that stays within the limit can still be seen.
    RecordProperty("differ", differ);
}

TEST(SightCaster, AViewpointInsideASolidShapeIsBlockedOrDoesNotSeeIt) {
    const std::vector<Vec2> square = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const std::vector<Vec2> wall = {{5, -10}, {5, 10}};
    for (bool startInHits : {true, false}) {
        SightCaster caster;
        caster.Begin({0, 0}, startInHits);
        caster.AddOutline(square, true);
        caster.AddOutline(wall, false);
        caster.Finish();
        const SightCaster::Hit h = caster.Ray({1, 0}, 20);
        ASSERT_TRUE(h.hit);
        // When starting inside counts as a hit, the ray ends at the viewpoint itself. Otherwise it
        // leaves the square unseen and reaches the wall at x = 5.
        EXPECT_EQ(h.point, startInHits ? Vec2(0, 0) : Vec2(5, 0));
        // Nothing but the square lies on this side, so a hit here can come only from starting
        // inside it.
        EXPECT_EQ(caster.Ray({-1, 0}, 20).hit, startInHits);
        // (4, 0) is short of the wall, so again only the square can block it.
        EXPECT_EQ(caster.Blocked({4, 0}), startInHits);
    }
}
