/*
 * Cuts mesh triangles down to a rectangle and appends what is left as loose triangles. Each one is
 * mapped, checked for usable points and winding, then passed through ClipAgainst once per side of
 * the rectangle, and the polygon that comes out is split into a fan. The output vector is only
 * added to, so a caller that reuses one must clear it first.
 */
#include "client/render/mask_geometry.h"

#include <array>
#include <cmath>

namespace client {

namespace {
struct P {
    double x, y;
};

// One Sutherland-Hodgman step: keeps the side where `inside` holds.
template <typename In, typename Cut>
int ClipAgainst(const P* in, int n, P* out, In inside, Cut cut) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const P& a = in[i];
        const P& b = in[(i + 1) % n];
        // An edge adds its crossing point only when its ends lie on different sides, so `cut`
        // never divides by zero. From x = -2 to x = 2 against minX = -1, s is 1/4 and the cut
        // lands on -1.
        const bool ia = inside(a), ib = inside(b);
        if (ia) out[m++] = a;
        if (ia != ib) out[m++] = cut(a, b);
    }
    return m;
}
}  // namespace

void AppendMaskTriangles(const platform::Mesh& mesh, const std::function<common::Vec2(common::Vec2)>& toWorld,
                         const ClipRect& r, bool clockwiseOnly, std::vector<common::Vec2>& out) {
    const auto& v = mesh.vertices;
    const auto& t = mesh.triangles;
    // Each side adds at most one corner to a convex polygon, so 3 corners grow to 7 at most.
    std::array<P, 16> a{}, b{};
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        bool ok = true;
        P tri[3];
        for (int k = 0; k < 3; ++k) {
            const int idx = t[i + size_t(k)];
            if (idx < 0 || size_t(idx) >= v.size()) {
                ok = false;
                break;
            }
            common::Vec2 p = v[size_t(idx)].xy();
            if (toWorld) p = toWorld(p);
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) ok = false;
            tri[k] = {p.x, p.y};
        }
        if (!ok) continue;
        // Twice the signed area, taken after mapping because a mirroring transform reverses the
        // winding. (0,0), (0,1), (1,0) gives -1: clockwise with y up.
        const double area =
            (tri[1].x - tri[0].x) * (tri[2].y - tri[0].y) - (tri[1].y - tri[0].y) * (tri[2].x - tri[0].x);
        if (area == 0 || (clockwiseOnly && area > 0)) continue;
        a[0] = tri[0];
        a[1] = tri[1];
        a[2] = tri[2];
        int n = 3;
        auto lerp = [](const P& p, const P& q, double s) {
            return P{p.x + (q.x - p.x) * s, p.y + (q.y - p.y) * s};
        };
        // The two arrays swap roles on each pass; four passes leave the result in `a`, where the
        // fan reads it.
        n = ClipAgainst(
            a.data(), n, b.data(), [&](const P& p) { return p.x >= r.minX; },
            [&](const P& p, const P& q) { return lerp(p, q, (r.minX - p.x) / (q.x - p.x)); });
        n = ClipAgainst(
            b.data(), n, a.data(), [&](const P& p) { return p.x <= r.maxX; },
            [&](const P& p, const P& q) { return lerp(p, q, (r.maxX - p.x) / (q.x - p.x)); });
        n = ClipAgainst(
            a.data(), n, b.data(), [&](const P& p) { return p.y >= r.minY; },
            [&](const P& p, const P& q) { return lerp(p, q, (r.minY - p.y) / (q.y - p.y)); });
        n = ClipAgainst(
            b.data(), n, a.data(), [&](const P& p) { return p.y <= r.maxY; },
            [&](const P& p, const P& q) { return lerp(p, q, (r.maxY - p.y) / (q.y - p.y)); });
        // Clipping a convex polygon keeps it convex and keeps its winding: fan it out.
        for (int k = 1; k + 1 < n; ++k) {
            const P &p0 = a[0], &p1 = a[size_t(k)], &p2 = a[size_t(k + 1)];
            // Corners the clip passes twice give empty slivers.
            if ((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x) == 0) continue;
            out.push_back({float(a[0].x), float(a[0].y)});
            out.push_back({float(a[size_t(k)].x), float(a[size_t(k)].y)});
            out.push_back({float(a[size_t(k + 1)].x), float(a[size_t(k + 1)].y)});
        }
    }
}

}  // namespace client
