/*
 * Turns solid colliders into a flat array of blocked flags, then answers walking questions from
 * that array alone, so a collider that moves later changes nothing until the grid is built again
 * or a cell is set by hand. A path request snaps both ends to walkable cells, runs A* over the
 * eight neighbours, keeps only the turning cells and then drops the corners a straight line can
 * skip. The const searches write to shared mutable buffers, so one grid must not be searched from
 * two threads at once.
 */
#include "bots/nav_grid.h"

#include <algorithm>
#include <cmath>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics2d.h"

namespace bots {

using common::Vec2;

// Negative sizes become 0, which keeps the allocation valid and makes the grid count as empty.
NavGrid::NavGrid(Vec2 origin, float cellSize, int width, int height)
    : origin_(origin), cellSize_(cellSize), width_(std::max(width, 0)), height_(std::max(height, 0)) {
    blocked_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
}

void NavGrid::SetBlocked(Cell c, bool blocked) {
    if (!Inside(c)) return;
    blocked_[Index(c)] = blocked ? 1 : 0;
    // The cached list of walkable cells no longer matches the flags, so WalkableAt must collect it
    // again.
    walkableList_.clear();
}

Cell NavGrid::CellOf(Vec2 p) const {
    // Rounds down rather than toward zero: with origin 0 and cells of 0.5, x = -0.1 gives cell -1,
    // which is outside, where a plain cast would give cell 0.
    return {static_cast<int>(std::floor((p.x - origin_.x) / cellSize_)),
            static_cast<int>(std::floor((p.y - origin_.y) / cellSize_))};
}

Vec2 NavGrid::CenterOf(Cell c) const {
    return {origin_.x + (static_cast<float>(c.x) + 0.5f) * cellSize_,
            origin_.y + (static_cast<float>(c.y) + 0.5f) * cellSize_};
}

NavGrid NavGrid::Build(platform::World& world, platform::LayerMask mask, float cellSize, float clearance) {
    platform::World::Scope scope(world);
    std::vector<platform::Bounds2D> boxes;
    bool any = false;
    Vec2 lo, hi;
    for (platform::Collider2D* c : world.FindObjectsOfType<platform::Collider2D>()) {
        // Triggers do not stop a character, and a collider without a shape has no bounds to use.
        if (c->isTrigger() || !mask.Contains(c->layer()) || !c->HasShape()) continue;
        platform::Bounds2D b = c->bounds();
        boxes.push_back(b);
        if (!any) {
            lo = b.min;
            hi = b.max;
            any = true;
        }
        lo = {std::min(lo.x, b.min.x), std::min(lo.y, b.min.y)};
        hi = {std::max(hi.x, b.max.x), std::max(hi.y, b.max.y)};
    }
    // Leaves before the divisions below, which need a positive cell size and at least one box.
    if (!any || cellSize <= 0) return {};
    // Whole cells from the outermost collider edges, so a map's outer walls bound the grid.
    const Vec2 origin{std::floor(lo.x / cellSize) * cellSize, std::floor(lo.y / cellSize) * cellSize};
    // With cells of 0.5 and colliders from -3.2 to 3.2, the origin snaps to -3.5 and 6.7 / 0.5 =
    // 13.4 rounds up to 14 cells, ending at 3.5.
    NavGrid grid(origin, cellSize, static_cast<int>(std::ceil((hi.x - origin.x) / cellSize)),
                 static_cast<int>(std::ceil((hi.y - origin.y) / cellSize)));
    // Only cells near a collider's box can touch it; each of them is asked once.
    std::vector<uint8_t> candidate(grid.blocked_.size(), 0);
    for (const platform::Bounds2D& b : boxes) {
        // A circle can only touch a box if its centre lies within the clearance of it, so the box
        // grows by that much on each side. The loops clamp the range because the grown box can
        // reach past the grid.
        Cell a = grid.CellOf(b.min - Vec2{clearance, clearance});
        Cell z = grid.CellOf(b.max + Vec2{clearance, clearance});
        for (int y = std::max(a.y, 0); y <= std::min(z.y, grid.height_ - 1); ++y)
            for (int x = std::max(a.x, 0); x <= std::min(z.x, grid.width_ - 1); ++x)
                candidate[grid.Index({x, y})] = 1;
    }
    platform::Physics2D::SyncTransforms();
    for (size_t i = 0; i < candidate.size(); ++i) {
        if (!candidate[i]) continue;
        const Vec2 centre = grid.CenterOf(grid.CellAt(static_cast<int>(i)));
        if (platform::Physics2D::OverlapCircle(centre, clearance, mask)) grid.blocked_[i] = 1;
    }
    return grid;
}

NavGrid NavGrid::ForBots(platform::World& world) {
    return Build(world,
                 platform::LayerMask::Of(platform::Layers::Walls) |
                     platform::LayerMask::Of(platform::Layers::Obstacles),
                 kBotCellSize, kBotClearance);
}

// Searches square rings outward and stops at the first ring with a walkable cell, taking the one
// with the smallest straight distance in that ring. On a tie the first one scanned stays.
std::optional<Cell> NavGrid::NearestWalkable(Cell c, int maxRadius) const {
    if (Walkable(c)) return c;
    for (int r = 1; r <= maxRadius; ++r) {
        std::optional<Cell> best;
        int bestD = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                Cell n{c.x + dx, c.y + dy};
                if (!Walkable(n)) continue;
                int d = dx * dx + dy * dy;
                if (!best || d < bestD) {
                    best = n;
                    bestD = d;
                }
            }
        if (best) return best;
    }
    return std::nullopt;
}

bool NavGrid::Clear(Vec2 a, Vec2 b) const {
    // Samples at a third of a cell: close enough that a diagonal cannot slip past a blocked corner.
    const float length = common::Distance(a, b);
    // At least one step, so two equal points do not divide by zero. A length of 0.9 with cells of
    // 0.5 gives 5.4, so 6 steps and 7 samples, both ends included.
    const int steps = std::max(1, static_cast<int>(std::ceil(length / (cellSize_ / 3))));
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        if (Blocked(CellOf(a + (b - a) * t))) return false;
    }
    return true;
}

// Both cells must lie inside the grid, since Index does not check; FindPath ensures this through
// NearestWalkable. The result runs from start to goal inclusive, or is empty when the goal cannot
// be reached.
std::vector<Cell> NavGrid::SearchCells(Cell start, Cell goal) const {
    lastExpanded_ = 0;
    const size_t n = blocked_.size();
    if (g_.size() != n) {
        g_.assign(n, 0);
        parent_.assign(n, -1);
        stamp_.assign(n, 0);
        search_ = 0;
    }
    // Stamps mark which entries belong to this search, so the buffers are never cleared.
    if (++search_ == 0) {
        // The counter has wrapped to 0, so old stamps could match new search numbers; they are
        // wiped once and counting restarts at 1.
        std::fill(stamp_.begin(), stamp_.end(), 0);
        search_ = 1;
    }
    const auto heuristic = [&](Cell c) {
        const float dx = static_cast<float>(std::abs(c.x - goal.x));
        const float dy = static_cast<float>(std::abs(c.y - goal.y));
        // The cost on an open floor: for dx = 3 and dy = 2 it is 5 - 0.586 * 2 = 3.83, the same as
        // two diagonal steps and one straight. It never exceeds the real cost, which A* needs to
        // find the cheapest path.
        return (dx + dy) + (1.41421356f - 2) * std::min(dx, dy);
    };
    std::vector<OpenNode>& queue = open_;
    queue.clear();
    const auto push = [&](OpenNode node) {
        queue.push_back(node);
        std::push_heap(queue.begin(), queue.end());
    };
    const int s = Index(start), goalIndex = Index(goal);
    g_[s] = 0;
    parent_[s] = -1;
    stamp_[s] = search_;
    push({heuristic(start), heuristic(start), s});
    static constexpr int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
    static constexpr int kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end());
        const OpenNode node = queue.back();
        queue.pop_back();
        const Cell c = CellAt(node.index);
        // A stale entry: the cell was reached more cheaply after it was queued.
        if (node.f - node.h > g_[node.index] + 1e-4f) continue;
        ++lastExpanded_;
        // Stops when the goal is taken out, not when it is first queued, because a cheaper way
        // could still turn up until then.
        if (node.index == goalIndex) break;
        for (int k = 0; k < 8; ++k) {
            const Cell m{c.x + kDx[k], c.y + kDy[k]};
            if (Blocked(m)) continue;
            // Diagonal steps may not cut a blocked corner.
            if (k >= 4 && (Blocked({c.x + kDx[k], c.y}) || Blocked({c.x, c.y + kDy[k]}))) continue;
            const int mi = Index(m);
            const float cost = g_[node.index] + (k >= 4 ? 1.41421356f : 1.0f);
            // The stamp is tested first because the cost of a cell not yet reached in this search
            // is left over from an earlier one.
            if (stamp_[mi] == search_ && g_[mi] <= cost) continue;
            stamp_[mi] = search_;
            g_[mi] = cost;
            parent_[mi] = node.index;
            const float h = heuristic(m);
            push({cost + h, h, mi});
        }
    }
    if (stamp_[goalIndex] != search_) return {};
    std::vector<Cell> cells;
    for (int i = goalIndex; i != -1; i = parent_[i]) cells.push_back(CellAt(i));
    std::reverse(cells.begin(), cells.end());
    return cells;
}

std::vector<Vec2> NavGrid::FindPath(Vec2 from, Vec2 to) const {
    if (empty()) return {};
    std::optional<Cell> start = NearestWalkable(CellOf(from));
    std::optional<Cell> goal = NearestWalkable(CellOf(to));
    if (!start || !goal) return {};
    std::vector<Cell> cells = SearchCells(*start, *goal);
    if (cells.empty()) return {};
    const Vec2 end = Walkable(CellOf(to)) ? to : CenterOf(*goal);
    // Only the cells where the path turns can be corners worth keeping.
    std::vector<Vec2> points;
    // Steps (1,0) then (1,0) drop the middle cell; (1,0) then (1,1) keep it. A path of one or two
    // cells has no middle, leaving just the end point.
    for (size_t i = 1; i + 1 < cells.size(); ++i) {
        const int ax = cells[i].x - cells[i - 1].x, ay = cells[i].y - cells[i - 1].y;
        const int bx = cells[i + 1].x - cells[i].x, by = cells[i + 1].y - cells[i].y;
        if (ax != bx || ay != by) points.push_back(CenterOf(cells[i]));
    }
    points.push_back(end);
    // Drops every corner that the previous kept point can see past.
    std::vector<Vec2> out;
    Vec2 anchor = Walkable(CellOf(from)) ? from : CenterOf(*start);
    size_t i = 0;
    while (i < points.size()) {
        // The next point is taken without a check, so the loop always advances. If the anchor sees
        // the second point but not the third, the first is dropped and the second becomes the new
        // anchor.
        size_t j = i;
        while (j + 1 < points.size() && Clear(anchor, points[j + 1])) ++j;
        out.push_back(points[j]);
        anchor = points[j];
        i = j + 1;
    }
    return out;
}

std::optional<Vec2> NavGrid::WalkableAt(float unit) const {
    if (walkableList_.empty())
        for (int i = 0; i < static_cast<int>(blocked_.size()); ++i)
            if (!blocked_[i]) walkableList_.push_back(i);
    if (walkableList_.empty()) return std::nullopt;
    const auto n = static_cast<int>(walkableList_.size());
    // With 200 walkable cells, 0.5 picks entry 100; the clamp keeps a value of 1, or one rounded
    // up to it, on the last entry.
    const int k = std::clamp(static_cast<int>(unit * static_cast<float>(n)), 0, n - 1);
    return CenterOf(CellAt(walkableList_[k]));
}

}  // namespace bots
