#pragma once
// Where a bot can walk: a grid over the map whose cells are blocked when a character standing at the
// cell's centre would touch a wall or obstacle (the colliders are inflated by the character's radius),
// with A* paths between points and straight-line checks on the grid.
#include <cstdint>
#include <optional>
#include <vector>

#include "common/vec.h"
#include "platform/core/layers.h"

namespace platform {
class World;
}

namespace bots {

struct Cell {
    int x = 0, y = 0;
    bool operator==(const Cell&) const = default;
};

class NavGrid {
public:
    // The bots' grid: half-unit cells, blocked within a character's radius (0.25) and a margin of a
    // wall or box.
    static constexpr float kBotCellSize = 0.5f;
    static constexpr float kBotClearance = 0.35f;

    NavGrid() = default;
    // Every cell walkable; cell (0, 0) has its lower-left corner at `origin`.
    NavGrid(common::Vec2 origin, float cellSize, int width, int height);

    // A grid over the colliders on `mask` that the world's map holds (its "Map/Walls" and
    // "Map/Obstacles" objects, or every collider on the mask when there is no map), a cell blocked when
    // a circle of `clearance` at its centre overlaps one of them. Empty (width 0) when there is nothing.
    static NavGrid Build(platform::World& world, platform::LayerMask mask, float cellSize, float clearance);
    // The grid the bots walk by, over the world's walls and obstacles.
    static NavGrid ForBots(platform::World& world);

    int width() const { return width_; }
    int height() const { return height_; }
    float cellSize() const { return cellSize_; }
    common::Vec2 origin() const { return origin_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    bool Inside(Cell c) const { return c.x >= 0 && c.y >= 0 && c.x < width_ && c.y < height_; }
    // Cells outside the grid are blocked.
    bool Blocked(Cell c) const { return !Inside(c) || blocked_[Index(c)] != 0; }
    bool Walkable(Cell c) const { return !Blocked(c); }
    bool Walkable(common::Vec2 p) const { return Walkable(CellOf(p)); }
    void SetBlocked(Cell c, bool blocked);

    Cell CellOf(common::Vec2 p) const;
    common::Vec2 CenterOf(Cell c) const;

    // The walkable cell nearest to `c` within `maxRadius` rings (c itself when walkable).
    std::optional<Cell> NearestWalkable(Cell c, int maxRadius = 6) const;
    // Whether every cell the segment crosses is walkable.
    bool Clear(common::Vec2 a, common::Vec2 b) const;

    // Waypoints from `from` to `to` (the last one is `to`, or the centre of the walkable cell nearest
    // to it), with the corners that a straight line can skip taken out; empty when no path exists.
    // Ends in blocked cells are moved to the nearest walkable cell first.
    std::vector<common::Vec2> FindPath(common::Vec2 from, common::Vec2 to) const;
    // Cells the last FindPath expanded (for tests and cost figures).
    int lastExpanded() const { return lastExpanded_; }

    // A uniformly drawn walkable cell centre, from a value in [0, 1) (none when nothing is walkable).
    std::optional<common::Vec2> WalkableAt(float unit) const;

private:
    int Index(Cell c) const { return c.y * width_ + c.x; }
    Cell CellAt(int index) const { return {index % width_, index / width_}; }
    std::vector<Cell> SearchCells(Cell start, Cell goal) const;

    common::Vec2 origin_;
    float cellSize_ = 1;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> blocked_;
    mutable std::vector<int> walkableList_;
    // Search buffers, reused between searches.
    mutable std::vector<float> g_;
    mutable std::vector<int> parent_;
    mutable std::vector<uint32_t> stamp_;
    mutable uint32_t search_ = 0;
    // The open list's storage, kept between searches (a search runs whenever a bot plans a path).
    struct OpenNode {
        float f;
        float h;
        int index;
        // Among equal totals the node nearer the goal goes first, which spares most of the ties an
        // open floor makes; the index settles the rest, so the order never depends on the heap's
        // internals.
        bool operator<(const OpenNode& o) const {
            if (f != o.f) return f > o.f;
            if (h != o.h) return h > o.h;
            return index > o.index;
        }
    };
    mutable std::vector<OpenNode> open_;
    mutable int lastExpanded_ = 0;
};

}  // namespace bots
