/*
 * Divides the map into square cells and works out, for a pair of cells, whether walls block all,
 * none or some of the lines between them. ForWorld turns wall colliders into convex pieces and
 * lays the grid; Ask maps two points to cells, looks the pair up in a hash table and calls Work on
 * the first question only. Work tests the hull of both cells against every piece that could be
 * hit, then the lines between their corners against the solid ones. SurelyBlocked tests a single
 * line without the cache. Fits compares the world with what ForWorld recorded, so it has to be
 * asked before old answers are reused.
 */
#include "session/sight_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/game_object.h"
#include "platform/core/layers.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/shape_piece.h"

namespace session {

using common::Vec2;

namespace {

// How far inside a wall piece a line must run, and how far from every piece a clear one must stay:
// far above float rounding at map coordinates, far below a wall's thickness.
constexpr float kInset = 0.01f;
// Cell pairs kept at most; past it the table starts afresh.
constexpr size_t kMaxPairs = size_t{1} << 19;

struct Box {
    Vec2 min, max;
    Box Grown(float by) const { return {{min.x - by, min.y - by}, {max.x + by, max.y + by}}; }
    // Counter-clockwise from the lower left corner.
    std::array<Vec2, 4> Corners() const { return {min, Vec2{max.x, min.y}, max, Vec2{min.x, max.y}}; }
};

// Positive when o, a, b turn left, negative for a right turn, zero when they lie on one line or
// coincide: (0,0), (1,0), (1,1) gives 1.
float Cross(Vec2 o, Vec2 a, Vec2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether the segment p -> q runs through the piece given as half-planes n.x <= c.
bool Crosses(const std::vector<Vec2>& normals, const std::vector<float>& offsets, Vec2 p, Vec2 q) {
    const Vec2 d = q - p;
    // The part of the segment still inside all half-planes so far, as fractions of the way from p
    // to q. For 1 <= x <= 2 and a line from x = 0 to x = 4, the left side raises t0 to 0.25 and
    // the right side lowers t1 to 0.5, so a stretch remains.
    float t0 = 0, t1 = 1;
    for (size_t i = 0; i < normals.size(); ++i) {
        const Vec2 n = normals[i];
        const float room = offsets[i] - (n.x * p.x + n.y * p.y);
        const float along = n.x * d.x + n.y * d.y;
        // Parallel to this edge: the whole segment lies on one side of it, and the division below
        // would have no meaning. A segment of zero length ends up here for every edge, which makes
        // this a point-in-piece test.
        if (along == 0) {
            if (room < 0) return false;
            continue;
        }
        const float t = room / along;
        // Heading against the outward normal means entering this half-plane at t, heading along it
        // means leaving.
        if (along < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// Whether the convex point sets `a` and `b` lie more than `gap` apart along one of `axes`.
bool Apart(const std::vector<Vec2>& a, const std::vector<Vec2>& b, const std::vector<Vec2>& axes, float gap) {
    // Separating axis test. The axes must be unit vectors, or `gap` would not be in map units.
    // When the nearest features are two corners, the true distance can exceed what any axis shows;
    // the answer is then false, which only costs the caller an "always".
    for (Vec2 n : axes) {
        float alo = INFINITY, ahi = -INFINITY, blo = INFINITY, bhi = -INFINITY;
        for (Vec2 p : a) {
            const float s = n.x * p.x + n.y * p.y;
            alo = std::min(alo, s);
            ahi = std::max(ahi, s);
        }
        for (Vec2 p : b) {
            const float s = n.x * p.x + n.y * p.y;
            blo = std::min(blo, s);
            bhi = std::max(bhi, s);
        }
        if (blo > ahi + gap || alo > bhi + gap) return true;
    }
    return false;
}

// Unit normals of the edges of the convex corners (one for a segment).
std::vector<Vec2> EdgeNormals(const std::vector<Vec2>& corners) {
    std::vector<Vec2> out;
    const size_t n = corners.size();
    for (size_t i = 0; i < (n == 2 ? 1 : n); ++i) {
        const Vec2 e = corners[(i + 1) % n] - corners[i];
        const float length = e.Length();
        // For counter-clockwise corners this points outward: the bottom edge (1,0) gives (0,-1).
        // Edges of zero length are left out, so there may be fewer normals than corners.
        if (length > 0) out.push_back({e.y / length, -e.x / length});
    }
    return out;
}

// The axis-aligned box around the corners (at least one).
void BoxAround(const std::vector<Vec2>& corners, Vec2& min, Vec2& max) {
    min = max = corners[0];
    for (Vec2 c : corners) {
        min = {std::min(min.x, c.x), std::min(min.y, c.y)};
        max = {std::max(max.x, c.x), std::max(max.y, c.y)};
    }
}

bool OnWallLayer(const platform::Collider2D& c) {
    return c.gameObject().layer == platform::Layers::Walls && c.isActiveAndEnabled();
}
// What a line cast may hit (a collider switched on this frame is in the physics world by the cast).
bool CouldHit(const platform::Collider2D& c) {
    return OnWallLayer(c) && c.HasShape();
}
// What a line cast surely hits where it runs through it.
bool Solid(const platform::Collider2D& c) {
    // A trigger or an unsimulated collider still passes CouldHit, so it can prevent an "always"
    // but cannot bring about a "never".
    return OnWallLayer(c) && !c.isTrigger() && c.IsSimulated();
}

}  // namespace

SightTable::SightTable(std::vector<Piece> solid, std::vector<Piece> all, Area area, float cell, float widen) {
    // Negated comparisons so that NaN is turned away too. Returning here leaves a table without
    // cells, in which Ask says Maybe to everything.
    if (!(cell > 0) || !(widen >= 0) || !(area.max.x > area.min.x) || !(area.max.y > area.min.y)) return;
    // Cell pairs are keyed in 32 bits.
    while ((area.max.x - area.min.x) * (area.max.y - area.min.y) / (cell * cell) > 40000) cell *= 1.5f;
    // Only pieces that pass every check below may support a "never"; dropping one merely leaves
    // more pairs at "maybe".
    for (Piece& p : solid) {
        if (p.size() < 3) continue;
        Blocker b;
        b.normals = EdgeNormals(p);
        // A sliver has no inside worth trusting.
        if (b.normals.size() != p.size()) continue;
        bool convex = true;
        for (size_t i = 0; i < p.size(); ++i) {
            if ((p[(i + 1) % p.size()] - p[i]).Length() < 10 * kInset) convex = false;
            // The half-plane's edge is moved inward by kInset, so Crosses tests the shrunk piece.
            // The convexity check adds twice that back, which lets a corner stick out by at most
            // kInset past the original edge.
            b.offsets.push_back(b.normals[i].x * p[i].x + b.normals[i].y * p[i].y - kInset);
        }
        // Clockwise or folded corners would turn the normals the wrong way.
        for (size_t i = 0; i < p.size() && convex; ++i)
            for (Vec2 c : p)
                if (b.normals[i].x * c.x + b.normals[i].y * c.y > b.offsets[i] + 2 * kInset) convex = false;
        if (!convex) continue;
        // Taken from the full piece, not the shrunk one, and before the corners are moved away.
        BoxAround(p, b.min, b.max);
        b.corners = std::move(p);
        solid_.push_back(std::move(b));
    }
    for (Piece& p : all) {
        if (p.empty()) continue;
        // Offsets stay empty here: these pieces serve Apart, which needs corners and normals only.
        // Crosses must not be given them, as it reads one offset for each normal.
        Blocker b;
        b.normals = EdgeNormals(p);
        BoxAround(p, b.min, b.max);
        b.corners = std::move(p);
        all_.push_back(std::move(b));
    }
    origin_ = area.min;
    cell_ = cell;
    inverse_ = 1 / cell;
    widen_ = widen;
    // Rounded down, so no cell reaches beyond the area. With a width of 10 and cells of 3 there
    // are three columns, and points in the last strip of 1 count as outside.
    nx_ = static_cast<int>(std::floor((area.max.x - area.min.x) / cell));
    ny_ = static_cast<int>(std::floor((area.max.y - area.min.y) / cell));
    // Both are cleared together because empty() looks at nx_ alone.
    if (nx_ <= 0 || ny_ <= 0) nx_ = ny_ = 0;
}

int SightTable::CellOf(Vec2 p) const {
    const float fx = (p.x - origin_.x) * inverse_, fy = (p.y - origin_.y) * inverse_;
    // Also false for NaN.
    if (!(fx >= 0 && fy >= 0 && fx < static_cast<float>(nx_) && fy < static_cast<float>(ny_))) return -1;
    // Row by row: with origin (0,0), cells of 2 and five columns, the point (3,5) is in column 1,
    // row 2, so cell 11. The casts round down since both values are known not to be negative.
    return static_cast<int>(fy) * nx_ + static_cast<int>(fx);
}

// Finds the slot of a key or claims a free one. A claimed slot still holds 0, so the caller has to
// store a nonzero value and raise used_. The pointer holds only until the next call, which may
// rebuild the arrays.
uint8_t* SightTable::Slot(uint32_t key) {
    // At most half the slots are in use, so the probe below is sure to meet its key or an empty
    // slot.
    if (keys_.empty() || 2 * (used_ + 1) > keys_.size()) {
        std::vector<uint32_t> keys = std::move(keys_);
        std::vector<uint8_t> values = std::move(values_);
        const bool full = used_ + 1 > kMaxPairs;
        // Sizes start at 4096 and double, staying powers of two as the mask requires. With 2048
        // pairs kept, the next call grows the table to 8192; with kMaxPairs kept, it empties the
        // table at its present size.
        const size_t size = full ? keys.size() : std::max<size_t>(4096, 2 * keys.size());
        keys_.assign(size, 0);
        values_.assign(size, 0);
        // Reset before the pairs are put back: the nested Slot calls check the load again, and
        // with twice the room they do not grow the table a second time.
        used_ = 0;
        if (!full)
            for (size_t i = 0; i < keys.size(); ++i)
                if (values[i]) {
                    *Slot(keys[i]) = values[i];
                    ++used_;
                }
    }
    const size_t mask = keys_.size() - 1;
    // The product's high half: every bit of the key stirs the slot.
    for (size_t at = static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32) & mask;;
         at = (at + 1) & mask) {
        // Single entries are never removed, so an empty slot proves the key is absent.
        if (values_[at] == 0) {
            keys_[at] = key;
            return &values_[at];
        }
        if (keys_[at] == key) return &values_[at];
    }
}

SightTable::Answer SightTable::Ask(Vec2 a, Vec2 b) {
    int i = CellOf(a), j = CellOf(b);
    if (i < 0 || j < 0) return Answer::Maybe;
    // Sight is the same both ways, so (a,b) and (b,a) share one entry.
    if (i > j) std::swap(i, j);
    // At most 40000 cells keep this below 1.6 billion, which fits in 32 bits.
    const uint32_t key = static_cast<uint32_t>(i) * static_cast<uint32_t>(cells()) + static_cast<uint32_t>(j);
    uint8_t* slot = Slot(key);
    // Work does not touch the hash table, so `slot` is still valid when its result is stored.
    if (*slot == 0) {
        *slot = static_cast<uint8_t>(Work(i, j));
        ++used_;
    }
    return static_cast<Answer>(*slot);
}

bool SightTable::SurelyBlocked(Vec2 p, Vec2 q) const {
    // Also the case when ForWorld left the table without walls because casts do not hit a collider
    // they start in.
    if (solid_.empty()) return false;
    // Also false for NaN.
    const auto inside = [&](Vec2 v) {
        return v.x > boundsMin_.x + kInset && v.x < boundsMax_.x - kInset && v.y > boundsMin_.y + kInset &&
               v.y < boundsMax_.y - kInset;
    };
    if (!inside(p) || !inside(q)) return false;
    const Vec2 lo{std::min(p.x, q.x), std::min(p.y, q.y)}, hi{std::max(p.x, q.x), std::max(p.y, q.y)};
    for (const Blocker& w : solid_) {
        // A cheap box test first; the full piece's box holds the shrunk piece, so no crossing is
        // missed.
        if (w.max.x < lo.x || w.min.x > hi.x || w.max.y < lo.y || w.min.y > hi.y) continue;
        if (Crosses(w.normals, w.offsets, p, q)) return true;
    }
    return false;
}

SightTable::Answer SightTable::Work(int i, int j) const {
    // The result is never 0, which the hash table reads as an empty slot.
    if (ClearBetween(i, j)) return Answer::Always;
    return NeverBetween(i, j) ? Answer::Never : Answer::Maybe;
}

namespace {

// The reverse of CellOf: cell 11 of five columns, with size 2 and origin (0,0), spans (2,4) to
// (4,6).
Box CellBox(Vec2 origin, float cell, int nx, int i) {
    const Vec2 lo{origin.x + static_cast<float>(i % nx) * cell, origin.y + static_cast<float>(i / nx) * cell};
    return {lo, {lo.x + cell, lo.y + cell}};
}

}  // namespace

bool SightTable::NeverBetween(int i, int j) const {
    // A sight line's ends may lie up to widen_ outside the cells, so the boxes must cover those as
    // well.
    const float grow = widen_ + kInset;
    const Box a = CellBox(origin_, cell_, nx_, i).Grown(grow),
              b = CellBox(origin_, cell_, nx_, j).Grown(grow);
    const Vec2 lo{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)};
    const Vec2 hi{std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)};
    const Vec2 ca = (a.min + a.max) * 0.5f, cb = (b.min + b.max) * 0.5f;
    const auto cornersA = a.Corners(), cornersB = b.Corners();
    for (const Blocker& w : solid_) {
        if (w.max.x < lo.x || w.min.x > hi.x || w.max.y < lo.y || w.min.y > hi.y) continue;
        // The centre line first: it rules out most pieces.
        if (!Crosses(w.normals, w.offsets, ca, cb)) continue;
        // Every line between the boxes runs through the convex piece exactly when the lines
        // between their corners do.
        bool all = true;
        // Sixteen corner pairs; after the first miss, Crosses is no longer called.
        for (Vec2 p : cornersA)
            for (Vec2 q : cornersB) all = all && Crosses(w.normals, w.offsets, p, q);
        if (all) return true;
    }
    return false;
}

bool SightTable::ClearBetween(int i, int j) const {
    const Box a = CellBox(origin_, cell_, nx_, i).Grown(kInset),
              b = CellBox(origin_, cell_, nx_, j).Grown(kInset);
    // The boxes are already grown by kInset and Apart asks for another kInset, so this filter must
    // reach just as far, or it would skip pieces that are too near.
    const Vec2 lo{std::min(a.min.x, b.min.x) - kInset, std::min(a.min.y, b.min.y) - kInset};
    const Vec2 hi{std::max(a.max.x, b.max.x) + kInset, std::max(a.max.y, b.max.y) + kInset};
    // The convex hull of both cells holds every line between them.
    std::array<Vec2, 8> points;
    const auto cornersA = a.Corners(), cornersB = b.Corners();
    std::copy(cornersA.begin(), cornersA.end(), points.begin());
    std::copy(cornersB.begin(), cornersB.end(), points.begin() + 4);
    // The hull passes below depend on this order, by x and then by y.
    std::sort(points.begin(), points.end(),
              [](Vec2 p, Vec2 q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
    // Eight points in the lower pass and seven in the upper can be pushed, so 16 is enough.
    std::vector<Vec2> hull(16);
    size_t k = 0;
    // Lower side, left to right. Popping on zero also drops points in line and duplicates, which
    // occur when both cells are the same.
    for (size_t n = 0; n < 8; ++n) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[n]) <= 0) --k;
        hull[k++] = points[n];
    }
    // Upper side, right to left; `lower` keeps this pass from popping the finished lower side.
    for (size_t n = 7, lower = k + 1; n-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[n]) <= 0) --k;
        hull[k++] = points[n];
    }
    // The last point pushed is the first one again.
    hull.resize(k - 1);
    std::vector<Vec2> axes = EdgeNormals(hull);
    axes.push_back({1, 0});
    axes.push_back({0, 1});
    const size_t own = axes.size();
    for (const Blocker& w : all_) {
        if (w.max.x < lo.x || w.min.x > hi.x || w.max.y < lo.y || w.min.y > hi.y) continue;
        // Drops the previous piece's normals and keeps the hull's own.
        axes.resize(own);
        axes.insert(axes.end(), w.normals.begin(), w.normals.end());
        if (!Apart(hull, w.corners, axes, kInset)) return false;
    }
    return true;
}

SightTable SightTable::ForWorld(platform::World& world, float cell, float widen) {
    std::vector<Piece> solid, all;
    std::vector<Watched> watched;
    std::vector<Link> links;
    Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    std::vector<platform::physics_detail::ShapePiece> pieces;
    using Kind = platform::physics_detail::ShapePiece::Kind;
    for (platform::Collider2D* c : world.FindObjectsOfType<platform::Collider2D>()) {
        if (!CouldHit(*c)) continue;
        const platform::Transform& t = c->transform();
        // Recorded in the order the world lists them, which Fits relies on.
        watched.push_back({c, Solid(*c)});
        // Records the chain of parents up to the root. For two walls under one parent, the first
        // adds itself and the parent, the second adds only itself.
        for (const platform::Transform* link = &t; link; link = link->parent()) {
            const bool known = std::any_of(links.begin(), links.end(),
                                           [&](const Link& k) { return &k.object->transform() == link; });
            if (known) break;  // and so are its parents
            links.push_back({&link->gameObject(), link->parent(), link->localPosition(), link->localScale(),
                             link->localRotation()});
        }
        pieces.clear();
        c->AppendPieces(platform::physics_detail::Affine2::World(t), pieces);
        const bool isSolid = Solid(*c);
        for (const auto& p : pieces) {
            Piece corners;
            if (p.kind == Kind::Circle) {
                const Vec2 o = p.points[0];
                const float r = p.radius;
                // The square around the circle covers more than the circle does. That is fine for
                // "always", where it can only cost a "maybe", but its corners are not wall, so it
                // must stay out of `solid`.
                corners = {{o.x - r, o.y - r}, {o.x + r, o.y - r}, {o.x + r, o.y + r}, {o.x - r, o.y + r}};
            } else {
                corners.assign(p.points.begin(), p.points.begin() + p.count);
            }
            for (Vec2 q : corners) {
                lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
                hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
            }
            // Copied, since the next line moves the corners away.
            if (isSolid && p.kind == Kind::Polygon) solid.push_back(corners);
            all.push_back(std::move(corners));
        }
    }
    auto& physics = world.Get<platform::PhysicsScene>();
    const auto bounds = physics.worldBounds();
    SightTable table;
    // A "never" needs a cast that starts inside a wall to hit it.
    if (!all.empty() && physics.queriesStartInColliders) {
        // A little beyond the walls, never so far that a widened cell leaves the world's bounds.
        const float keep = widen + 2 * kInset + 1;
        const Area area{
            {std::max(lo.x - 2 * cell, bounds.min.x + keep), std::max(lo.y - 2 * cell, bounds.min.y + keep)},
            {std::min(hi.x + 2 * cell, bounds.max.x - keep), std::min(hi.y + 2 * cell, bounds.max.y - keep)}};
        table = SightTable(std::move(solid), std::move(all), area, cell, widen);
    }
    // Set after the assignment above, which replaces the whole table. An empty table gets them
    // too, so Fits can still notice a change.
    table.watched_ = std::move(watched);
    table.links_ = std::move(links);
    table.boundsMin_ = bounds.min;
    table.boundsMax_ = bounds.max;
    table.startsIn_ = physics.queriesStartInColliders;
    return table;
}

bool SightTable::Fits(platform::World& world) const {
    auto& physics = world.Get<platform::PhysicsScene>();
    if (physics.queriesStartInColliders != startsIn_) return false;
    const auto bounds = physics.worldBounds();
    if (bounds.min != boundsMin_ || bounds.max != boundsMax_) return false;
    // The same colliders, in the world's own order, and no other: one pass over them.
    size_t next = 0;
    for (platform::Collider2D* c : world.FindObjectsOfType<platform::Collider2D>()) {
        if (!CouldHit(*c)) continue;
        // The size check comes first, so an extra collider is not looked up past the end.
        if (next == watched_.size() || watched_[next].collider.get() != c ||
            Solid(*c) != watched_[next].solid)
            return false;
        ++next;
    }
    // Some watched collider at the end of the list is gone or can no longer be hit.
    if (next != watched_.size()) return false;
    for (const Link& k : links_) {
        const platform::GameObject* o = k.object.get();
        if (!o) return false;
        const platform::Transform& t = o->transform();
        // Compared exactly, so the slightest move counts. The stored parent is compared as an
        // address and not followed, so it may point to something already destroyed.
        if (t.parent() != k.parent || t.localPosition() != k.position || t.localRotation() != k.rotation ||
            t.localScale() != k.scale)
            return false;
    }
    return true;
}

}  // namespace session
