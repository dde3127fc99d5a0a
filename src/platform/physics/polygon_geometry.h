#pragma once
// Plane polygon helpers for colliders: outline checks, convex decomposition of simple (possibly
// concave) outlines, and clean convex hulls. Box2D takes only convex polygons of at most 8 corners.
#include <span>
#include <string>
#include <vector>

#include "common/vec.h"

namespace platform::polygon {

using common::Vec2;

inline constexpr int kMaxConvexVertices = 8;

// Twice the signed area; positive for counter-clockwise outlines.
double TwiceSignedArea(std::span<const Vec2> points);

// Why the points cannot be a polygon outline ("" when they can): non-finite or out-of-range
// coordinates, fewer than 3 distinct points, no area, or crossing edges. Empty is accepted.
std::string CheckOutline(std::span<const Vec2> points);
// Why the points cannot be an edge chain ("" when they can): non-finite, or fewer than 2 distinct.
std::string CheckChain(std::span<const Vec2> points);

// Convex pieces that together cover the simple polygon `points`, each counter-clockwise with at most
// `maxVertices` corners, as indices into `points`. Repeated and collinear points are dropped.
// Degenerate input gives fewer (or no) pieces, never a failure.
std::vector<std::vector<int>> DecomposeConvex(std::span<const Vec2> points,
                                              int maxVertices = kMaxConvexVertices);

// The counter-clockwise convex hull of `points` without repeated (closer than `weld`) or collinear
// points, written to `out` (room for points.size()); returns the corner count (below 3: degenerate).
int ConvexHull(std::span<const Vec2> points, Vec2* out, float weld);

}  // namespace platform::polygon
