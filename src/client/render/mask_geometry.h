#pragma once
// Turns a mask mesh into the triangles the stencil gets: clockwise triangles only (the others are the
// culled back faces), in world space, clipped in double precision to a rectangle around the view, so
// that a vertex thrown far away (a sight line grazing a wall) neither loses float precision on the GPU
// nor bends the shadow edges that pass through the view.
#include <functional>
#include <vector>

#include "common/vec.h"
#include "platform/render/mesh.h"

namespace client {

struct ClipRect {
    double minX, minY, maxX, maxY;
};

// Appends the clipped triangles (three points each, clockwise) of `mesh` mapped by `toWorld` (null:
// the mesh is already in world space). Triangles with a non-finite vertex are dropped.
void AppendMaskTriangles(const platform::Mesh& mesh, const std::function<common::Vec2(common::Vec2)>& toWorld,
                         const ClipRect& clip, bool clockwiseOnly, std::vector<common::Vec2>& out);

}  // namespace client
