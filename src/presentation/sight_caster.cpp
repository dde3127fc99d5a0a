#include "presentation/sight_caster.h"

#include <algorithm>
#include <cmath>

namespace presentation {

using common::Vec2;

namespace {

// A direction as a number in [0, 4) that grows counter-clockwise from +x, like the angle but without
// trigonometry; opposite directions are exactly 2 apart.
float PseudoAngle(Vec2 d) {
    const float s = std::fabs(d.x) + std::fabs(d.y);
    if (s == 0) return 0;
    const float p = d.x / s;
    return d.y >= 0 ? 1 - p : 3 + p;
}

float Cross2(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

// Whether `p` lies inside the closed outline (even-odd).
bool Inside(std::span<const Vec2> outline, Vec2 p) {
    bool inside = false;
    const size_t n = outline.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2 a = outline[j], b = outline[i];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

constexpr float kOnSegment = 1e-6f;

}  // namespace

int SightCaster::Bin(float p) {
    return std::clamp(static_cast<int>(p * (kBins / 4.0f)), 0, kBins - 1);
}

void SightCaster::Begin(Vec2 center, bool startInHits) {
    center_ = center;
    startInHits_ = startInHits;
    blockedAtCenter_ = false;
    segments_.clear();
    circles_.clear();
    everywhere_.clear();
    for (auto& b : bins_) b.clear();
}

void SightCaster::AddOutline(std::span<const Vec2> points, bool closed) {
    if (points.size() < 2) return;
    if (closed && points.size() >= 3 && Inside(points, center_)) {
        // Inside a solid shape: blocked where the viewpoint stands, or the shape is not seen.
        blockedAtCenter_ |= startInHits_;
        return;
    }
    const size_t n = points.size();
    const size_t edges = closed ? n : n - 1;
    for (size_t i = 0; i < edges; ++i) segments_.push_back({points[i], points[(i + 1) % n]});
}

void SightCaster::AddCircle(Vec2 c, float r) {
    if (!(r > 0)) return;
    if ((c - center_).SqrLength() < r * r) {
        blockedAtCenter_ |= startInHits_;
        return;
    }
    circles_.push_back({c, r});
}

void SightCaster::Insert(int entry, float from, float to) {
    // The shorter way round from one direction to the other (a shape not around the viewpoint covers
    // less than a half turn).
    float lo = std::min(from, to), hi = std::max(from, to);
    if (hi - lo > 2) {
        std::swap(lo, hi);
        hi += 4;
    }
    const int first = Bin(lo), last = Bin(hi >= 4 ? hi - 4 : hi) + (hi >= 4 ? kBins : 0);
    for (int b = first; b <= last; ++b) bins_[static_cast<size_t>(b % kBins)].push_back(entry);
}

void SightCaster::Finish() {
    for (size_t i = 0; i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        const Vec2 a = s.a - center_, b = s.b - center_;
        // The viewpoint on the segment's line between its ends: it covers a half turn either way.
        const Vec2 e = b - a;
        const float len2 = e.SqrLength();
        const float t = len2 > 0 ? std::clamp(-common::Dot(a, e) / len2, 0.0f, 1.0f) : 0.0f;
        if ((a + e * t).SqrLength() < kOnSegment * kOnSegment) {
            everywhere_.push_back(static_cast<int>(i));
            continue;
        }
        Insert(static_cast<int>(i), PseudoAngle(a), PseudoAngle(b));
    }
    for (size_t i = 0; i < circles_.size(); ++i) {
        const Vec2 d = circles_[i].c - center_;
        const float dist = d.Length();
        // The two tangents from the viewpoint; a little wider, so a grazing ray still tests it.
        const float half = std::asin(std::min(1.0f, circles_[i].r / dist)) + 1e-4f;
        Insert(~static_cast<int>(i), PseudoAngle(common::Rotate(d, -half * common::kRadToDeg)),
               PseudoAngle(common::Rotate(d, half * common::kRadToDeg)));
    }
}

void SightCaster::Test(int entry, Vec2 u, float& best, Hit& hit) const {
    if (entry >= 0) {
        const Segment& s = segments_[static_cast<size_t>(entry)];
        const Vec2 e = s.b - s.a;
        const float denom = Cross2(u, e);
        if (std::fabs(denom) < 1e-12f) return;
        const Vec2 w = s.a - center_;
        const float t = Cross2(w, e) / denom;
        const float k = Cross2(w, u) / denom;
        if (t < 0 || t > best || k < 0 || k > 1) return;
        best = t;
        Vec2 n = Vec2(e.y, -e.x).Normalized();
        if (common::Dot(n, u) > 0) n = -n;
        hit = {true, center_ + u * t, n};
        return;
    }
    const Circle& c = circles_[static_cast<size_t>(~entry)];
    const Vec2 w = center_ - c.c;
    const float b = common::Dot(w, u);
    const float disc = b * b - (w.SqrLength() - c.r * c.r);
    if (disc < 0) return;
    const float t = -b - std::sqrt(disc);
    if (t < 0 || t > best) return;
    best = t;
    const Vec2 p = center_ + u * t;
    hit = {true, p, ((p - c.c) * (1.0f / c.r))};
}

SightCaster::Hit SightCaster::Ray(Vec2 direction, float distance) const {
    const Vec2 u = direction.Normalized();
    if (u == Vec2{} || !(distance >= 0)) return {};
    if (blockedAtCenter_) return {true, center_, -u};
    float best = distance;
    Hit hit;
    for (int entry : bins_[static_cast<size_t>(Bin(PseudoAngle(u)))]) Test(entry, u, best, hit);
    for (int entry : everywhere_) Test(entry, u, best, hit);
    return hit;
}

bool SightCaster::Blocked(Vec2 end) const {
    const Vec2 d = end - center_;
    return static_cast<bool>(Ray(d, d.Length()));
}

}  // namespace presentation
