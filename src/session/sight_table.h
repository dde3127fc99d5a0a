#pragma once
// What the walls of a map decide about sight between two of its cells, so that the interest rule
// casts sight lines only where they might go either way. Each cell pair is worked out the first time
// it is asked about and kept for as long as the walls stay as they were.
//
// Both answers are conservative. "Never": every line between a point of the one cell and a point
// of the other, each cell widened by how far a sight line's ends may lie from the points asked
// about, runs through the inside of one convex wall piece (shrunk a little, so rounding cannot let a
// line cast slip past it); such a cast always hits that wall: from outside it enters it, from
// inside it starts in it. "Always": no wall piece comes near any line between the two cells (not
// widened), so a line cast between the two points themselves finds nothing. Everything else is
// "maybe", and the caller casts its lines. Walls that block only together stay "maybe".
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/vec.h"
#include "platform/core/object.h"

namespace platform {
class Collider2D;
class GameObject;
class Transform;
class World;
}  // namespace platform

namespace session {

class SightTable {
public:
    enum class Answer : uint8_t { Maybe = 1, Never = 2, Always = 3 };
    // A convex wall piece: its corners counter-clockwise (two for a segment).
    using Piece = std::vector<common::Vec2>;
    struct Area {
        common::Vec2 min, max;
    };

    SightTable() = default;
    // Cells of `cell` units over `area`. `solid`: the pieces a cast surely hits where it crosses
    // their inside; `all`: every piece a cast could hit. `widen`: how far a sight line's ends may
    // lie from the points asked about.
    SightTable(std::vector<Piece> solid, std::vector<Piece> all, Area area, float cell, float widen);

    // The walls of the world (every collider on the walls layer), kept inside the physics world's
    // bounds (a cast from outside them finds nothing). Watches those colliders: see Fits.
    static SightTable ForWorld(platform::World& world, float cell, float widen);

    // What the walls decide about sight lines from `a` to `b`: Maybe outside the table.
    Answer Ask(common::Vec2 a, common::Vec2 b);
    // Whether a line cast from `p` to `q` surely hits a wall: it runs through the inside of a solid
    // piece, as "never" asks of every line, both ends inside the physics world's bounds. For the
    // lines of a "maybe", where the pieces that block only together or the widening left it open.
    bool SurelyBlocked(common::Vec2 p, common::Vec2 q) const;

    // Whether the world still has the walls the table was made from, where they were, and no more,
    // and the same bounds.
    bool Fits(platform::World& world) const;

    bool empty() const { return nx_ == 0; }
    int cells() const { return nx_ * ny_; }
    // Cell pairs worked out so far, and the bytes they take.
    size_t pairs() const { return used_; }
    size_t bytes() const { return keys_.size() * (sizeof(uint32_t) + sizeof(uint8_t)); }

private:
    struct Blocker {
        std::vector<common::Vec2> corners, normals;
        std::vector<float> offsets;
        common::Vec2 min, max;
    };
    int CellOf(common::Vec2 p) const;
    Answer Work(int i, int j) const;
    bool NeverBetween(int i, int j) const;
    bool ClearBetween(int i, int j) const;
    uint8_t* Slot(uint32_t key);

    common::Vec2 origin_;
    float cell_ = 0, inverse_ = 0, widen_ = 0;
    int nx_ = 0, ny_ = 0;
    std::vector<Blocker> solid_, all_;
    // Open addressing by cell pair (lower cell first); value 0: empty slot.
    std::vector<uint32_t> keys_;
    std::vector<uint8_t> values_;
    size_t used_ = 0;

    struct Watched {
        platform::Ref<platform::Collider2D> collider;
        bool solid = false;
    };
    std::vector<Watched> watched_;
    // Every transform the walls hang from, once, with its local pose as it was: comparing those
    // reads a few fields where a world pose would be worked out through each chain.
    struct Link {
        platform::Ref<platform::GameObject> object;
        const platform::Transform* parent = nullptr;
        common::Vec3 position, scale;
        float rotation = 0;
    };
    std::vector<Link> links_;
    common::Vec2 boundsMin_, boundsMax_;
    bool startsIn_ = true;
};

}  // namespace session
