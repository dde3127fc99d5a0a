/*
 * Gives a test one world with a single mesh object, and builders for everything that can stand in
 * it. A test places walls and a viewpoint, calls Frame to step the world, and then measures the
 * result with Triangles, DrawnArea or Inside. These readers all go back to the same mesh holder,
 * so after moving something a test has to run Frame again before it measures.
 */
#pragma once
// A small scene for the visible-area tests: the tagged mesh holder, walls on the Walls layer and a
// viewpoint carrying a Visibility2D.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/tags.h"
#include "platform/core/world.h"
#include "platform/physics/physics2d.h"
#include "platform/render/mesh.h"
#include "presentation/mesh_updater.h"
#include "presentation/visibility_2d.h"
#include "presentation/visible_area.h"

namespace visibility_test {

using namespace platform;
using common::Vec2;
using common::Vec3;
using presentation::MeshUpdater;
using presentation::PointDetectionData;
using presentation::Visibility2D;

struct Triangle {
    // The corners keep the order of the mesh indices, because the sign below depends on it: (0,0),
    // (0,1), (1,0) gives 0 * 0 - 1 * 1 = -1, which is clockwise with an area of 0.5.
    Vec2 a, b, c;
    // Twice the signed area; negative for clockwise.
    float Cross2() const { return common::Cross(b - a, c - a); }
};

class VisibilityScene {
public:
    // Declared first because the members below are built from it in declaration order; on
    // destruction the scope ends before the world does.
    World world{WorldOptions{
        .name = "visibility",
        .seed = 1,
        .prefsPath = std::filesystem::temp_directory_path() / "velkor-visibility-test-prefs.json"}};
    World::Scope scope{world};
    GameObject& meshHolder = world.CreateObject("VisibleArea");
    MeshFilter& meshFilter = meshHolder.AddComponent<MeshFilter>();
    MeshUpdater& meshUpdater = meshHolder.AddComponent<MeshUpdater>();

    VisibilityScene() {
        meshHolder.tag = common::SceneObjectTags::VisibilityAreaMesh;
        meshHolder.AddComponent<SpriteMask>();
    }

    // Makes the object without a collider; the shape builders below add one. The layer has to
    // match the mask set in Viewpoint, or the wall would not be detected.
    GameObject& Wall(const std::string& name, Vec2 pos, float rotation = 0, Vec3 scale = Vec3::One()) {
        GameObject& o = world.CreateObject(name);
        o.layer = Layers::Walls;
        o.transform().SetPosition(Vec3(pos));
        o.transform().SetLocalRotation(rotation);
        o.transform().SetLocalScale(scale);
        return o;
    }
    BoxCollider2D& Box(Vec2 center, Vec2 size, float rotation = 0, Vec3 scale = Vec3::One()) {
        auto& c = Wall("box", center, rotation, scale).AddComponent<BoxCollider2D>();
        // The size is in local units and the transform's scale multiplies it: 1 x 0.5 under a
        // scale of 2, 2 covers 2 x 1.
        c.SetSize(size);
        return c;
    }
    // A box by its world extent (axis-aligned).
    BoxCollider2D& Rect(Vec2 min, Vec2 max) { return Box((min + max) * 0.5f, max - min); }
    PolygonCollider2D& Polygon(std::vector<Vec2> points, Vec2 pos = {}) {
        auto& c = Wall("polygon", pos).AddComponent<PolygonCollider2D>();
        // The points are relative to `pos`. A refused outline fails the test but does not stop it,
        // and the collider is still returned.
        EXPECT_TRUE(c.SetPoints(std::move(points)));
        return c;
    }
    CircleCollider2D& Circle(Vec2 center, float radius) {
        auto& c = Wall("circle", center).AddComponent<CircleCollider2D>();
        c.SetRadius(radius);
        return c;
    }

    // A viewpoint at `pos` facing `rotation` degrees; `setup` sets its fields before it wakes.
    template <typename F>
    Visibility2D& Viewpoint(Vec2 pos, float rotation, F setup) {
        GameObject& o = world.CreateObject("viewpoint");
        // Inactive while it is put together, so the component does not wake with half of its
        // fields set.
        o.SetActive(false);
        o.transform().SetPosition(Vec3(pos));
        o.transform().SetRotation(rotation);
        auto& v = o.AddComponent<Visibility2D>();
        // Set before `setup` runs, so a test can still replace the mask.
        v.detectLayerMask = LayerMask::Of(Layers::Walls);
        setup(v, o);
        o.SetActive(true);
        return v;
    }
    Visibility2D& Viewpoint(Vec2 pos, float rotation = 0) {
        return Viewpoint(pos, rotation, [](Visibility2D&, GameObject&) {});
    }
    Visibility2D& FanViewpoint(Vec2 pos, float rotation = 0, float fanAngle = 90) {
        return Viewpoint(pos, rotation, [fanAngle](Visibility2D& v, GameObject& o) {
            v.fanShape = true;
            v.fanAngle = fanAngle;
            // Added inside `setup`, so the collider is already on the object when the viewpoint
            // wakes.
            o.AddComponent<PolygonCollider2D>();
        });
    }

    void Frame() { world.Frame(1.0 / 60.0); }

    const Mesh& mesh() const { return *meshFilter.mesh; }
    std::vector<Triangle> Triangles() const {
        std::vector<Triangle> out;
        const Mesh& m = mesh();
        // The bound skips an incomplete group at the end: 7 indices give two triangles, and an
        // empty mesh gives none.
        for (size_t i = 0; i + 2 < m.triangles.size(); i += 3)
            out.push_back({m.vertices[static_cast<size_t>(m.triangles[i])].xy(),
                           m.vertices[static_cast<size_t>(m.triangles[i + 1])].xy(),
                           m.vertices[static_cast<size_t>(m.triangles[i + 2])].xy()});
        return out;
    }
    // The area the drawn (clockwise) triangles cover.
    double DrawnArea() const {
        // Counter-clockwise triangles add nothing, and overlapping ones count once each, so
        // overlap makes the sum larger than the covered area. A Cross2 of -3 adds 1.5.
        double area = 0;
        for (const Triangle& t : Triangles())
            if (t.Cross2() < 0) area -= 0.5 * t.Cross2();
        return area;
    }
    bool Inside(Vec2 p) const { return presentation::IsInsideVisibleArea(meshHolder, p); }
};

// Each axis is checked on its own, so the distance between the points may slightly exceed `tol`.
inline void ExpectNear(Vec2 actual, Vec2 expected, float tol = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tol) << "expected (" << expected.x << ", " << expected.y << ")";
    EXPECT_NEAR(actual.y, expected.y, tol) << "expected (" << expected.x << ", " << expected.y << ")";
}

}  // namespace visibility_test
