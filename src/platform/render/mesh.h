#pragma once
// Triangle meshes in the screen plane (the visible area, the fire outline) and the components that
// hold and draw them. A sprite mask over a mesh shows visible-inside-mask sprites only where a
// clockwise triangle covers them; counter-clockwise triangles are culled.
#include <memory>
#include <vector>

#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace platform {

struct Mesh {
    std::vector<common::Vec3> vertices;
    std::vector<int> triangles;  // three vertex indices per triangle
    void Clear() {
        vertices.clear();
        triangles.clear();
    }
    // Whether a point (in the mesh's own space) is covered by a triangle wound clockwise.
    bool CoversClockwise(common::Vec2 p) const;
};

class MeshFilter : public Component {
public:
    // Each filter owns its mesh; builders write into it every frame without allocating.
    std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>();
    static void Describe(TypeBuilder<MeshFilter>&) {}
};

class MeshRenderer : public Component {
public:
    common::Color color = common::Color::White();
    int sortingOrder = 0;
    static void Describe(TypeBuilder<MeshRenderer>& t) {
        t.Field("color", &MeshRenderer::color).Field("sortingOrder", &MeshRenderer::sortingOrder);
    }
};

// Masks visible-inside-mask sprites with the mesh of the MeshFilter on its object.
class SpriteMask : public Component {
public:
    // Laid over the world outside the mask, so a player sees where their sight ends (clear: nothing).
    common::Color outsideColor{0, 0, 0, 0.4f};
    // Whether a world point is inside the mask: covered by a clockwise triangle of the mesh.
    bool Contains(common::Vec2 worldPoint) const;
    static void Describe(TypeBuilder<SpriteMask>& t) { t.Field("outsideColor", &SpriteMask::outsideColor); }
};

}  // namespace platform
