#pragma once
// What a map looks like: floor tiles over each floor region, and over each wall and obstacle a top,
// lit and shaded edges and a shadow. The pieces are children of the shape's own object, so they share
// its pose, and they cover exactly the collider's outline (the shadow falls outside it, on the floor).
// docs/art.md has the sprites, the light and the sorting bands.
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/game_object.h"
#include "platform/physics/collider2d.h"
#include "platform/render/sprite.h"

namespace maps {

// Sprites of the map's art live here: floor_<look>.svg, wall_*.svg, crate*.svg, pillar.svg, ...
inline constexpr std::string_view kArtFolder = "sprites/map";
// The floor drawn where a floor's look has no sprite of its own.
inline constexpr std::string_view kDefaultFloorLook = "concrete";

// Sorting layers and orders of the map's pieces. The orders alone keep the drawing order where a
// renderer knows none of the layer names (they all fall back to one layer).
inline constexpr const char* kFloorLayer = "Floor";
inline constexpr const char* kDecalsLayer = "Decals";
inline constexpr const char* kWallsLayer = "Walls";
inline constexpr int kFloorOrder = -800;  // plus the floor's index: floors later in the map lie on top
inline constexpr int kShadowOrder = -700;
inline constexpr int kWallOrder = -200;  // the top; shaded edges +1, lit edges +2

class MapArt {
public:
    // Makes a child object of `parent` (the map builder owns what it makes).
    using Create = std::function<platform::GameObject&(std::string name, platform::GameObject* parent)>;
    explicit MapArt(Create create) : create_(std::move(create)) {}

    // Tiles of floor_<look>.svg over the floor shape on `shape`'s object; `index` orders floors.
    void Floor(const platform::Collider2D& shape, std::string_view look, int index);
    // A wall's or an obstacle's art over its shape; `seed` varies the crates; a `look` names the
    // sprite (<kArtFolder>/<look>.svg) stretched over a box or a circle instead of the default.
    void Solid(const platform::Collider2D& shape, bool obstacle, long seed, std::string_view look = {});

private:
    platform::SpriteRef Sprite(std::string_view name);
    platform::GameObject& Piece(platform::GameObject& parent, const char* name,
                                const platform::SpriteRef& sprite, common::Vec2 centre, common::Vec2 size,
                                float rotation, const char* layer, int order);
    void Outline(platform::GameObject& parent, const std::vector<common::Vec2>& ccw, bool closed, int order);

    Create create_;
    std::set<std::string> told_;
};

}  // namespace maps
