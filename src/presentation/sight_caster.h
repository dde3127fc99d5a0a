#pragma once
// Rays from one viewpoint against the outlines gathered for this frame's visible area. Every ray of
// the visible area starts at the viewpoint, so the outlines are binned by the direction they cover as
// seen from it, and a ray tests only the outlines in its own direction: a few dozen segments instead
// of a physics query over the whole world. Hits match the physics engine's ray casts (the first
// surface, its normal facing the ray, a viewpoint inside a solid shape hit where it stands).
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/vec.h"

namespace presentation {

class SightCaster {
public:
    struct Hit {
        bool hit = false;
        common::Vec2 point;
        common::Vec2 normal;
        explicit operator bool() const { return hit; }
    };

    // Starts a frame around `center`. `startInHits`: a viewpoint inside a solid shape is blocked at
    // once (else that shape is not seen at all), as the physics queries are set up.
    void Begin(common::Vec2 center, bool startInHits);
    // A closed outline (box, polygon) or an open chain (edge collider), in world points.
    void AddOutline(std::span<const common::Vec2> points, bool closed);
    void AddCircle(common::Vec2 center, float radius);
    // Bins what was added; call once before the rays.
    void Finish();

    // The first surface along `direction` (any length) within `distance`.
    Hit Ray(common::Vec2 direction, float distance) const;
    // Whether anything lies between the viewpoint and `end`.
    bool Blocked(common::Vec2 end) const;

    size_t segmentCount() const { return segments_.size(); }

private:
    static constexpr int kBins = 256;
    struct Segment {
        common::Vec2 a, b;
    };
    struct Circle {
        common::Vec2 c;
        float r;
    };
    // Entries index segments (>= 0) or circles (~index).
    void Insert(int entry, float from, float to);
    void Test(int entry, common::Vec2 u, float& best, Hit& hit) const;
    static int Bin(float pseudoAngle);

    common::Vec2 center_;
    bool startInHits_ = false;
    bool blockedAtCenter_ = false;
    std::vector<Segment> segments_;
    std::vector<Circle> circles_;
    // Entries that cover every direction (the viewpoint lies on them).
    std::vector<int> everywhere_;
    std::array<std::vector<int>, kBins> bins_;
};

}  // namespace presentation
