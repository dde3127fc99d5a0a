/*
 * Checks the mesh outline that an explosion builds from rays around its centre: in the open,
 * behind a wall and on a turned object. The fixture creates the outline object and any walls,
 * Explode fills the mesh, and Points turns its triangles back into a ring of points. ExpectPoints
 * then compares that ring, in order, with points worked out by hand. Walls must be in place before
 * Explode is called.
 */
#include "items/fire_explode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/utils.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/render/mesh.h"
#include "presentation/mesh_updater.h"
#include "support/test_world.h"

using common::Vec2;
using common::Vec3;
using items::FireExplode;
using platform::World;

namespace {

struct Fixture {
    World world{testsupport::TestWorldOptions("t", 3)};
    World::Scope scope{world};

    FireExplode& Outline(Vec2 at, float rotation, float rays, float range, int buffer = 128,
                         bool aligned = false) {
        auto& o = world.CreateObject("outline");
        o.transform().SetPosition(at);
        o.transform().SetRotation(rotation);
        // Inactive while components are added and fields set, so that they start with their final
        // values when SetActive(true) is called below.
        o.SetActive(false);
        o.AddComponent<platform::MeshFilter>();
        o.AddComponent<presentation::MeshUpdater>();
        auto& f = o.AddComponent<FireExplode>();
        f.spreadCount = rays;
        f.fireRange = range;
        f.detectCollidersArrayBufferSize = buffer;
        f.detectLayerMask = platform::LayerMask::Of(platform::Layers::Walls);
        f.worldAligned = aligned;
        o.SetActive(true);
        return f;
    }
    void Wall(Vec2 centre, Vec2 size) {
        auto& w = world.CreateObject("wall");
        // Must match the detectLayerMask set in Outline, or the rays would pass through the box.
        w.layer = platform::Layers::Walls;
        w.transform().SetPosition(centre);
        w.AddComponent<platform::BoxCollider2D>().SetSize(size);
    }
    // The outline's points in order (the second vertex of each triangle), relative to the centre.
    static std::vector<Vec2> Points(const FireExplode& f) {
        // Vertices are read in groups of three: centre, point, next point. The loop bound passes
        // over an incomplete last group, and an empty mesh gives no points, which ExpectPoints
        // reports as a size mismatch.
        const platform::Mesh& mesh = *f.GetComponent<platform::MeshFilter>()->mesh;
        std::vector<Vec2> out;
        for (size_t i = 0; i + 2 < mesh.vertices.size(); i += 3) {
            // Each triangle starts at the object's own origin, so the points are local: an outline
            // placed at (5, 5) gives the same numbers as one at (0, 0).
            EXPECT_EQ(mesh.vertices[i], Vec3{});
            // Clockwise: the next point lies clockwise of this one (or on the same ray).
            EXPECT_LE(common::Cross(mesh.vertices[i + 1].xy(), mesh.vertices[i + 2].xy()), 1e-5f);
            out.push_back(mesh.vertices[i + 1].xy());
        }
        return out;
    }
};

void ExpectPoints(const std::vector<Vec2>& got, const std::vector<Vec2>& expected) {
    // Keeps expected[i] in range below. It leaves only this helper; the calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-3);
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-3);
    }
}

}  // namespace

TEST(FireExplode, InTheOpenTheOutlineIsTheRingOfRaysClockwiseFromTheFacing) {
    Fixture f;
    // Four rays lie 90 degrees apart, the first pointing up. The centre is away from the origin,
    // so world coordinates in the mesh would show up as wrong points.
    FireExplode& outline = f.Outline({5, 5}, 0, 4, 2);
    outline.Explode();
    ExpectPoints(Fixture::Points(outline), {{0, 2}, {2, 0}, {0, -2}, {-2, 0}});
    const platform::Mesh& mesh = *outline.GetComponent<platform::MeshFilter>()->mesh;
    // The two samples lie in opposite quarters: (0.5, 0.5) is inside the triangle of (0, 2) and
    // (2, 0), since 0.5 + 0.5 is less than 2.
    EXPECT_TRUE(mesh.CoversClockwise({0.5f, 0.5f}));
    EXPECT_TRUE(mesh.CoversClockwise({-0.5f, -0.5f}));
}

TEST(FireExplode, AWallClipsTheRaysAndAddsTheCornersItShowsWithTheirShadowEdges) {
    Fixture f;
    // A box just above the centre: its two lower corners are seen, the upper two hidden behind it.
    f.Wall({0, 1.25f}, {1, 0.5f});
    FireExplode& outline = f.Outline({0, 0}, 0, 8, 2);
    outline.Explode();
    // Each coordinate of a diagonal ray of length 2, about 1.414.
    const float d = 2 / std::sqrt(2.0f);
    const Vec2 rightCorner{0.5f, 1}, leftCorner{-0.5f, 1};
    // A ray that just passes a corner runs on to full range: (0.5, 1) has length 1.118 and is
    // stretched to about (0.894, 1.789). Corner and far point share one direction, which is why
    // the order check in Points allows a cross product of zero. Going clockwise, the right side
    // has the corner first and the left side the far point first.
    const Vec2 rightFar = rightCorner.Normalized() * 2, leftFar = leftCorner.Normalized() * 2;
    // In clockwise order from up; the left corner, clockwise of every ray, closes the ring.
    ExpectPoints(Fixture::Points(outline), {{0, 1},
                                            rightCorner,
                                            rightFar,
                                            {d, d},
                                            {2, 0},
                                            {d, -d},
                                            {0, -2},
                                            {-d, -d},
                                            {-2, 0},
                                            {-d, d},
                                            leftFar,
                                            leftCorner});

    // Without room in the buffer only the rays are left.
    FireExplode& bare = f.Outline({0, 0}, 0, 8, 2, 0);
    // A buffer of 0 removes the four corner points, 12 down to 8, yet the upward ray still ends at
    // (0, 1): clipping does not depend on this buffer.
    bare.Explode();
    ExpectPoints(Fixture::Points(bare),
                 {{0, 1}, {d, d}, {2, 0}, {d, -d}, {0, -2}, {-d, -d}, {-2, 0}, {-d, d}});
}

TEST(FireExplode, AWorldAlignedOutlineTurnsUprightBeforeItIsBuilt) {
    Fixture f;
    FireExplode& outline = f.Outline({0, 0}, 30, 4, 2, 128, true);
    outline.Explode();
    // The points are local, so they show an upright ring only together with a rotation of 0; both
    // checks are needed.
    EXPECT_FLOAT_EQ(outline.transform().rotation(), 0);
    ExpectPoints(Fixture::Points(outline), {{0, 2}, {2, 0}, {0, -2}, {-2, 0}});
}
