#pragma once
// Debug lines: kept per world for a duration so a client backend can draw them and tests can read
// them. They never affect play.
#include <vector>

#include "common/vec.h"

namespace platform {

class World;

struct DebugLine {
    common::Vec2 from, to;
    common::Color color;
    double until;  // world time after which the line is gone
};

class DebugDraw {
public:
    explicit DebugDraw(World& w) : world_(w) {}
    // A line shown for `duration` seconds (0: this frame only).
    static void DrawLine(common::Vec2 from, common::Vec2 to, common::Color color, float duration = 0);
    // A ray from `from` along `dir` (its length is the ray's length).
    static void DrawRay(common::Vec2 from, common::Vec2 dir, common::Color color, float duration = 0) {
        DrawLine(from, from + dir, color, duration);
    }
    // The lines still shown now.
    const std::vector<DebugLine>& lines();
    void Clear() { lines_.clear(); }

private:
    World& world_;
    std::vector<DebugLine> lines_;
};

}  // namespace platform
