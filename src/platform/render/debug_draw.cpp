/*
 * Stores debug lines in the current world with an expiry time, and drops the expired ones when the
 * list is read.
 */
#include "platform/render/debug_draw.h"

#include <algorithm>

#include "platform/core/world.h"

namespace platform {

void DebugDraw::DrawLine(common::Vec2 from, common::Vec2 to, common::Color color, float duration) {
    World& w = World::Current();
    auto& self = w.Get<DebugDraw>();
    // Bounded: nothing drains the list on a headless peer but expiry.
    if (self.lines_.size() >= 4096) self.lines_.erase(self.lines_.begin(), self.lines_.begin() + 1024);
    self.lines_.push_back({from, to, color, w.time() + std::max(duration, 0.0f)});
}

const std::vector<DebugLine>& DebugDraw::lines() {
    double now = world_.time();
    // Strictly less, so a line of duration 0 is still returned until world time moves on.
    std::erase_if(lines_, [&](const DebugLine& l) { return l.until < now; });
    return lines_;
}

}  // namespace platform
