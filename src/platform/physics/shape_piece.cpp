/*
 * Builds convex polygon pieces from mapped corner points, and remembers the local poses along a
 * transform's parent chain so that a later check can tell a plain move from a change of scale or
 * parent. A chain has to be captured before comparing means anything: an empty or broken one
 * compares as reshaped.
 */
#include "platform/physics/shape_piece.h"

#include <algorithm>

#include "platform/core/transform.h"

namespace platform::physics_detail {

namespace {
// Corners closer than this are one corner (Box2D welds at a quarter of this and needs clean edges).
constexpr float kWeld = 1e-4f;
constexpr float kMinArea = 1e-7f;
}  // namespace

// A circle stays a circle under uneven scale, so the longer axis wins: axes of length 2 and 3 give
// 3.
float Affine2::RadiusScale() const {
    return std::max(ex.Length(), ey.Length());
}

Affine2 Affine2::World(const Transform& t) {
    return {t.TransformPoint({0, 0}), t.TransformVector({1, 0}), t.TransformVector({0, 1})};
}

// On failure `out` is left as it was, since the piece is appended only after every check has
// passed.
bool AddPolygon(std::vector<ShapePiece>& out, const Vec2* mapped, int n) {
    if (n < 3) return false;
    std::vector<Vec2> hull(static_cast<size_t>(n));
    int count = polygon::ConvexHull({mapped, static_cast<size_t>(n)}, hull.data(), kWeld);
    if (count < 3 || count > polygon::kMaxConvexVertices) return false;
    double area2 = polygon::TwiceSignedArea({hull.data(), static_cast<size_t>(count)});
    // Negated so that a NaN area is refused as well; both sides are twice an area.
    if (!(area2 > 2 * kMinArea)) return false;
    ShapePiece p;
    p.kind = ShapePiece::Kind::Polygon;
    p.count = count;
    std::copy(hull.begin(), hull.begin() + count, p.points.begin());
    out.push_back(p);
    return true;
}

void PoseChain::Capture(const Transform& t, const Transform* stop) {
    Clear();
    stop_ = stop;
    for (const Transform* p = &t; p && p != stop; p = p->parent()) {
        Link l{p, p->localPosition(), p->localRotation(), p->localScale()};
        if (count_ < kInline)
            inline_[static_cast<size_t>(count_)] = l;
        else
            more_.push_back(l);
        // Counts inline and overflow links together, so link 3 is the first one in `more_`.
        ++count_;
    }
}

bool PoseChain::SameLinks(const Transform& t, const Transform* stop) const {
    if (broken_ || stop != stop_) return false;
    int i = 0;
    for (const Transform* p = &t; p && p != stop; p = p->parent(), ++i)
        if (i >= count_ || At(i).t != p) return false;
    // Catches a chain that has become shorter than the captured one.
    return i == count_;
}

PoseChain::Change PoseChain::Compare() const {
    if (count_ == 0 || broken_) return Change::Reshaped;
    const Transform* t = inline_[0].t;
    Change result = Change::None;
    // Each transform is reached through its live child's parent pointer before it is read.
    for (int i = 0; i < count_; ++i) {
        const Link& l = At(i);
        if (t != l.t) return Change::Reshaped;
        if (t->localScale() != l.scale) return Change::Reshaped;
        // A move does not end the loop, because a link further up may still turn out reshaped.
        if (result == Change::None && (t->localPosition() != l.position || t->localRotation() != l.rotation))
            result = Change::Moved;
        t = t->parent();
    }
    return t == stop_ ? result : Change::Reshaped;
}

}  // namespace platform::physics_detail
