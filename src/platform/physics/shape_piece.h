#pragma once
// What a collider's shape is made of once placed in a frame (a body's or the world's): convex
// polygons, circles and segments, and the bookkeeping that tells whether a transform chain moved.
#include <array>
#include <vector>

#include "common/vec.h"
#include "platform/physics/polygon_geometry.h"

namespace platform {

class Transform;
using common::Vec2;
using common::Vec3;

namespace physics_detail {

struct BodyRecord;

// x' = o + ex * x + ey * y
struct Affine2 {
    Vec2 o{0, 0}, ex{1, 0}, ey{0, 1};
    Vec2 Apply(Vec2 p) const { return o + ex * p.x + ey * p.y; }
    // How much a circle's radius grows.
    float RadiusScale() const;
    static Affine2 Scale(Vec2 s) { return {{0, 0}, {s.x, 0}, {0, s.y}}; }
    // The collider object's local-to-world map.
    static Affine2 World(const Transform& t);
};

struct ShapePiece {
    enum class Kind { Polygon, Circle, Segment };
    Kind kind = Kind::Polygon;
    int count = 0;  // polygon corners (counter-clockwise), 1 for a circle (its centre), 2 for a segment
    std::array<Vec2, polygon::kMaxConvexVertices> points{};
    float radius = 0;
};

// Appends `piece` as a clean convex polygon of the mapped points; false when they are degenerate.
bool AddPolygon(std::vector<ShapePiece>& out, const Vec2* mapped, int n);

// The local poses along a transform's parent chain (up to, not including, `stop`) as last seen; the
// world pose of the first transform relative to `stop` is unchanged exactly when nothing in it is.
class PoseChain {
public:
    enum class Change { None, Moved, Reshaped };
    void Capture(const Transform& t, const Transform* stop);
    // Moved: only positions or rotations differ. Reshaped: a scale or a parent differs.
    Change Compare() const;
    // Whether a capture from `t` would run through the same transforms (values aside).
    bool SameLinks(const Transform& t, const Transform* stop) const;
    template <typename F>
    void ForEachLink(F f) const {
        for (int i = 0; i < count_; ++i) f(At(i).t);
    }
    bool Contains(const Transform* t) const {
        for (int i = 0; i < count_; ++i)
            if (At(i).t == t) return true;
        return false;
    }
    // One of its transforms is gone: it compares as reshaped and shares no links with any chain
    // until captured again (another transform may come to live where the old one did).
    void Break() { broken_ = true; }
    bool empty() const { return count_ == 0; }
    void Clear() {
        count_ = 0;
        broken_ = false;
        more_.clear();
    }

private:
    struct Link {
        const Transform* t;
        Vec3 position;
        float rotation;
        Vec3 scale;
    };
    // Most chains are one or two transforms deep; keeping those inline saves a memory hop per scan.
    static constexpr int kInline = 3;
    const Link& At(int i) const {
        return i < kInline ? inline_[static_cast<size_t>(i)] : more_[static_cast<size_t>(i - kInline)];
    }
    std::array<Link, kInline> inline_{};
    std::vector<Link> more_;
    int count_ = 0;
    bool broken_ = false;
    const Transform* stop_ = nullptr;
};

}  // namespace physics_detail
}  // namespace platform
