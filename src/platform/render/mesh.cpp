/*
 * Tests whether points lie under a mesh's clockwise triangles, and lets a sprite mask ask that for
 * world points.
 */
#include "platform/render/mesh.h"

#include "platform/core/game_object.h"

namespace platform {

using common::Vec2;

bool Mesh::CoversClockwise(Vec2 p) const {
    // The bound skips an incomplete triple at the end.
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        Vec2 a = vertices[static_cast<size_t>(triangles[i])].xy();
        Vec2 b = vertices[static_cast<size_t>(triangles[i + 1])].xy();
        Vec2 c = vertices[static_cast<size_t>(triangles[i + 2])].xy();
        // Clockwise (negative area) only; on the edge counts as inside.
        if (common::Cross(b - a, c - a) >= 0) continue;
        // Inside means right of all three edges: for (0,0), (0,1), (1,0) the point (0.2,0.2) gives
        // -0.2, -0.6 and -0.2.
        if (common::Cross(b - a, p - a) <= 0 && common::Cross(c - b, p - b) <= 0 &&
            common::Cross(a - c, p - c) <= 0)
            return true;
    }
    return false;
}

bool SpriteMask::Contains(Vec2 worldPoint) const {
    auto* filter = GetComponent<MeshFilter>();
    if (!filter || !filter->mesh) return false;
    return filter->mesh->CoversClockwise(transform().InverseTransformPoint(worldPoint));
}

VELKOR_COMPONENT(MeshFilter);
VELKOR_COMPONENT(MeshRenderer);
VELKOR_COMPONENT(SpriteMask);

}  // namespace platform
