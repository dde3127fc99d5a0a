/*
 * Checks outlines and chains, splits outlines into convex pieces and builds convex hulls, using
 * the sign of one cross product to tell left turns from right ones. Decomposition cleans the
 * outline into a ring of indices, makes it counter-clockwise, clips triangles off it and then
 * merges triangles that share an edge. Working on indices lets the pieces refer to the caller's
 * points. Tolerances grow with the size of the shape, lengths with its extent and areas with the
 * extent squared. No state is kept between calls.
 */
#include "platform/physics/polygon_geometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace platform::polygon {

namespace {

// Coordinates beyond this are data mistakes; they would also overflow the broad phase.
constexpr float kMaxCoordinate = 1e6f;

// Twice the signed area of triangle o, a, b: positive when the path turns left at a. For (0,0),
// (2,0), (0,2) it is 2*2 - 0*0 = 4. The coordinates are widened before subtracting, so that the
// differences are not rounded to float.
double Cross(Vec2 o, Vec2 a, Vec2 b) {
    return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
           (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
}

bool Finite(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// A length scale of the point set, for relative tolerances.
double Extent(std::span<const Vec2> pts) {
    if (pts.empty()) return 0;
    double minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (Vec2 p : pts) {
        minX = std::min<double>(minX, p.x);
        maxX = std::max<double>(maxX, p.x);
        minY = std::min<double>(minY, p.y);
        maxY = std::max<double>(maxY, p.y);
    }
    return std::max(maxX - minX, maxY - minY);
}

// Compares each axis separately, so the tolerance is a square around the point and not a circle. A
// tolerance of 0 means exact equality.
bool Same(Vec2 a, Vec2 b, double tol) {
    return std::fabs(static_cast<double>(a.x) - b.x) <= tol &&
           std::fabs(static_cast<double>(a.y) - b.y) <= tol;
}

// Counts over the whole set by exact equality, so a point visited twice with others between counts
// once. The cost is quadratic in the number of points.
int CountDistinct(std::span<const Vec2> pts) {
    std::vector<Vec2> seen;
    for (Vec2 p : pts)
        if (std::none_of(seen.begin(), seen.end(), [&](Vec2 q) { return q == p; })) seen.push_back(p);
    return static_cast<int>(seen.size());
}

// Consecutive distinct points of a closed outline (the closing repeat dropped).
std::vector<int> DistinctRing(std::span<const Vec2> pts, double tol) {
    std::vector<int> ring;
    // Each point is compared with the last one kept, not with the one before it, so a run of tiny
    // steps still yields a new point once it has moved beyond the tolerance.
    for (int i = 0; i < static_cast<int>(pts.size()); ++i)
        if (ring.empty() || !Same(pts[static_cast<size_t>(i)], pts[static_cast<size_t>(ring.back())], tol))
            ring.push_back(i);
    while (ring.size() > 1 &&
           Same(pts[static_cast<size_t>(ring.front())], pts[static_cast<size_t>(ring.back())], tol))
        ring.pop_back();
    return ring;
}

// The shoelace sum. A counter-clockwise square with side 2 from the origin gives 0 + 4 + 4 + 0 =
// 8, twice its area. Clockwise order gives the same size with a minus sign.
double RingArea2(std::span<const Vec2> pts, const std::vector<int>& ring) {
    double a = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        Vec2 p = pts[static_cast<size_t>(ring[i])], q = pts[static_cast<size_t>(ring[(i + 1) % ring.size()])];
        a += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
    }
    return a;
}

// Drops points that continue a straight line or double back on it; they add no area.
void DropCollinear(std::span<const Vec2> pts, std::vector<int>& ring, double areaTol) {
    bool changed = true;
    // Removing a point gives its neighbours new angles, and the earlier one has already been
    // tested, so passes repeat until one removes nothing.
    while (changed && ring.size() >= 3) {
        changed = false;
        for (size_t i = 0; i < ring.size() && ring.size() >= 3; ++i) {
            size_t n = ring.size();
            Vec2 a = pts[static_cast<size_t>(ring[(i + n - 1) % n])], b = pts[static_cast<size_t>(ring[i])],
                 c = pts[static_cast<size_t>(ring[(i + 1) % n])];
            if (std::fabs(Cross(a, b, c)) <= areaTol) {
                ring.erase(ring.begin() + static_cast<long>(i));
                changed = true;
                // Tests the point that moved into this slot. At i = 0 the unsigned index wraps,
                // and the loop's increment brings it back to 0.
                --i;
            }
        }
    }
}

// Needs a, b, c counter-clockwise. Points on an edge, or outside it by no more than the tolerance,
// count as inside.
bool InTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c, double tol) {
    return Cross(a, b, p) >= -tol && Cross(b, c, p) >= -tol && Cross(c, a, p) >= -tol;
}

// Each segment's ends must lie strictly on opposite sides of the other segment. Touching at a
// corner or overlapping along a line gives a zero and does not count. For (0,0)-(2,2) and
// (0,2)-(2,0) the signs are 4, -4 and -4, 4, so they cross.
bool ProperlyCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    double d1 = Cross(a, b, c), d2 = Cross(a, b, d), d3 = Cross(c, d, a), d4 = Cross(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Expects counter-clockwise order: no corner may turn right by more than the tolerance. A
// clockwise ring with real area fails.
bool ConvexRing(std::span<const Vec2> pts, const std::vector<int>& ring, double tol) {
    size_t n = ring.size();
    for (size_t i = 0; i < n; ++i)
        if (Cross(pts[static_cast<size_t>(ring[i])], pts[static_cast<size_t>(ring[(i + 1) % n])],
                  pts[static_cast<size_t>(ring[(i + 2) % n])]) < -tol)
            return false;
    return true;
}

// Joins two counter-clockwise pieces that share the edge u->v (in a) / v->u (in b).
std::vector<int> Join(const std::vector<int>& a, const std::vector<int>& b, size_t ia, size_t ib) {
    // a[ia] = u, a[ia+1] = v; b[ib] = v, b[ib+1] = u.
    std::vector<int> out;
    // The result has na + nb - 2 corners, as u and v are taken once. With a = {0,1,2}, b =
    // {0,2,3}, ia = 2 and ib = 0, the first loop gives 0, 1, 2 and the second adds 3.
    size_t na = a.size(), nb = b.size();
    for (size_t k = 0; k < na; ++k) out.push_back(a[(ia + 1 + k) % na]);  // v ... u
    for (size_t k = 2; k < nb; ++k) out.push_back(b[(ib + k) % nb]);      // after u ... before v
    return out;
}

}  // namespace

double TwiceSignedArea(std::span<const Vec2> points) {
    std::vector<int> ring(points.size());
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<int>(i);
    return RingArea2(points, ring);
}

std::string CheckOutline(std::span<const Vec2> points) {
    if (points.empty()) return "";
    // Runs before the geometry tests, which compare and multiply coordinates and would mean
    // nothing for NaN.
    for (size_t i = 0; i < points.size(); ++i) {
        if (!Finite(points[i])) return fmt::format("point {} is not a finite number", i);
        if (std::fabs(points[i].x) > kMaxCoordinate || std::fabs(points[i].y) > kMaxCoordinate)
            return fmt::format("point {} is out of range", i);
    }
    int distinct = CountDistinct(points);
    if (distinct < 3) return fmt::format("a polygon needs at least 3 distinct points, it has {}", distinct);
    double ext = Extent(points);
    // Zero tolerance drops only exact consecutive repeats. The ring holds original indices, so the
    // crossing message names points as the caller numbered them.
    std::vector<int> ring = DistinctRing(points, 0);
    size_t n = ring.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // neighbours through the closing edge
            Vec2 a = points[static_cast<size_t>(ring[i])], b = points[static_cast<size_t>(ring[(i + 1) % n])];
            Vec2 c = points[static_cast<size_t>(ring[j])], d = points[static_cast<size_t>(ring[(j + 1) % n])];
            if (ProperlyCross(a, b, c, d))
                return fmt::format("the outline crosses itself (edge {}-{} and edge {}-{})", ring[i],
                                   ring[(i + 1) % n], ring[j], ring[(j + 1) % n]);
        }
    // Relative to size: an extent of 10 sets the limit at 1e-7. The absolute value lets either
    // winding pass; `DecomposeConvex` turns clockwise outlines round itself.
    if (std::fabs(RingArea2(points, ring)) <= 1e-9 * ext * ext) return "the outline encloses no area";
    return "";
}

// Unlike an outline, an empty chain is refused, having 0 distinct points, and a chain may cross
// itself.
std::string CheckChain(std::span<const Vec2> points) {
    for (size_t i = 0; i < points.size(); ++i) {
        if (!Finite(points[i])) return fmt::format("point {} is not a finite number", i);
        if (std::fabs(points[i].x) > kMaxCoordinate || std::fabs(points[i].y) > kMaxCoordinate)
            return fmt::format("point {} is out of range", i);
    }
    int distinct = CountDistinct(points);
    if (distinct < 2)
        return fmt::format("an edge chain needs at least 2 distinct points, it has {}", distinct);
    return "";
}

std::vector<std::vector<int>> DecomposeConvex(std::span<const Vec2> pts, int maxVertices) {
    std::vector<std::vector<int>> pieces;
    double ext = Extent(pts);
    // An extent of zero means no points or all of them in one place, and fewer than 3 corners
    // cannot hold even a triangle.
    if (!(ext > 0) || maxVertices < 3) return pieces;
    double lenTol = 1e-7 * ext, areaTol = 1e-9 * ext * ext;
    std::vector<int> ring = DistinctRing(pts, lenTol);
    if (ring.size() < 3) return pieces;
    // Must come before clipping: the ear test, `InTriangle`, `Join` and `ConvexRing` all take a
    // positive cross product as a convex corner.
    if (RingArea2(pts, ring) < 0) std::reverse(ring.begin(), ring.end());
    DropCollinear(pts, ring, areaTol);
    if (ring.size() < 3) return pieces;
    auto P = [&](int i) { return pts[static_cast<size_t>(i)]; };

    // Ear clipping. When rounding or a self-touching outline leaves no clean ear, the most convex
    // corner is cut anyway, so the loop always ends.
    std::vector<std::vector<int>> tris;
    std::vector<int> v = ring;
    while (v.size() > 3) {
        size_t n = v.size();
        size_t pick = n;
        for (size_t k = 0; k < n && pick == n; ++k) {
            int a = v[(k + n - 1) % n], b = v[k], c = v[(k + 1) % n];
            // A reflex or flat corner cannot be an ear.
            if (Cross(P(a), P(b), P(c)) <= areaTol) continue;
            bool blocked = false;
            for (int j : v) {
                if (j == a || j == b || j == c) continue;
                Vec2 q = P(j);
                // An outline that touches itself has several indices at one place. Such a twin
                // lies on the triangle's corner and would count as inside, blocking a usable ear.
                if (Same(q, P(a), lenTol) || Same(q, P(b), lenTol) || Same(q, P(c), lenTol)) continue;
                if (InTriangle(q, P(a), P(b), P(c), areaTol)) {
                    blocked = true;
                    break;
                }
            }
            if (!blocked) pick = k;
        }
        // With finite points some corner always beats the starting value, so `pick` becomes a
        // valid index before the erase below.
        if (pick == n) {
            double best = -1e300;
            for (size_t k = 0; k < n; ++k) {
                double cr = Cross(P(v[(k + n - 1) % n]), P(v[k]), P(v[(k + 1) % n]));
                // A flat corner goes first: dropping it loses no area.
                if (std::fabs(cr) <= areaTol) cr = 1e300;
                if (cr > best) {
                    best = cr;
                    pick = k;
                }
            }
        }
        int a = v[(pick + n - 1) % n], b = v[pick], c = v[(pick + 1) % n];
        // A flat or reflex corner cut by the fallback leaves the outline without producing a
        // piece, so every triangle kept is counter-clockwise.
        if (Cross(P(a), P(b), P(c)) > areaTol) tris.push_back({a, b, c});
        v.erase(v.begin() + static_cast<long>(pick));
    }
    if (Cross(P(v[0]), P(v[1]), P(v[2])) > areaTol) tris.push_back(v);

    // Greedy merging of neighbours while the union stays convex and small enough.
    pieces = std::move(tris);
    bool merged = true;
    while (merged) {
        merged = false;
        // Each merge shifts the pieces after j, so the search starts again from the first pair. It
        // ends when a full search finds nothing, and each merge leaves one piece fewer.
        for (size_t i = 0; i < pieces.size() && !merged; ++i)
            for (size_t j = i + 1; j < pieces.size() && !merged; ++j) {
                const auto& a = pieces[i];
                const auto& b = pieces[j];
                for (size_t ia = 0; ia < a.size() && !merged; ++ia)
                    for (size_t ib = 0; ib < b.size(); ++ib) {
                        // Counter-clockwise neighbours run along their shared edge in opposite
                        // directions. Edges match by index, so coinciding points with different
                        // indices do not join.
                        if (a[ia] != b[(ib + 1) % b.size()] || a[(ia + 1) % a.size()] != b[ib]) continue;
                        std::vector<int> joined = Join(a, b, ia, ib);
                        // Done before counting corners: two unit squares side by side join into 6
                        // corners, and the two now flat ones go, leaving 4.
                        DropCollinear(pts, joined, areaTol);
                        if (static_cast<int>(joined.size()) <= maxVertices && joined.size() >= 3 &&
                            ConvexRing(pts, joined, areaTol)) {
                            pieces[i] = std::move(joined);
                            pieces.erase(pieces.begin() + static_cast<long>(j));
                            merged = true;
                        }
                        // After a merge `b` refers to an erased slot, so this loop must end before
                        // its condition reads `b` again.
                        break;
                    }
            }
    }
    return pieces;
}

int ConvexHull(std::span<const Vec2> points, Vec2* out, float weld) {
    // A point that is not a number has no order: the chain below would run past `out`.
    if (std::any_of(points.begin(), points.end(), [](Vec2 q) { return !q.IsFinite(); })) return 0;
    std::vector<Vec2> p;
    p.reserve(points.size());
    // The first point of each cluster stays, unmoved. A `weld` of 0 still removes exact repeats.
    for (Vec2 q : points)
        if (std::none_of(p.begin(), p.end(), [&](Vec2 r) { return (r - q).SqrLength() <= weld * weld; }))
            p.push_back(q);
    // Returns the count without writing to `out`, so callers must not read corners from a result
    // this small.
    if (p.size() < 3) return static_cast<int>(p.size());
    // Sorting by x, then y, puts two sure hull corners at the ends, where the lower and upper
    // chains meet.
    std::sort(p.begin(), p.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    double ext = Extent(p);
    double tol = 1e-9 * ext * ext;
    // Andrew's monotone chain; collinear points are left out.
    std::vector<Vec2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= tol) --k;
        h[k++] = p[i];
    }
    // Walks back for the upper chain; `t` keeps it from popping the end of the lower one. The last
    // point pushed repeats the first, hence k - 1 below: a square ends with k = 5 and has 4
    // corners.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && Cross(h[k - 2], h[k - 1], p[i - 1]) <= tol) --k;
        h[k++] = p[i - 1];
    }
    // A hull has no more corners than points; anything else is rounding gone wrong far out.
    int count = std::min(static_cast<int>(k) - 1, static_cast<int>(p.size()));
    for (int i = 0; i < count; ++i) out[i] = h[static_cast<size_t>(i)];
    return count;
}

}  // namespace platform::polygon
