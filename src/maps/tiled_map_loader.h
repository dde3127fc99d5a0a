#pragma once
// Builds the scene objects of a Tiled JSON map (.tmj, orthogonal): wall and obstacle colliders,
// floor triggers carrying their footstep sounds, the warm-up and free-respawn spawn points and the
// bomb sites with their "CT", "T" and "Bomb" groups. docs/map-authoring.md lists the conventions.
// Linking this library installs the loader into World::LoadScene (a scene's "map" entry).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace maps {

// What a map builds, by name; scene data reaches them as "/Map/WarmUpSpawnPoints" and so on.
// Every container exists in every map, empty when the map has nothing of that kind.
inline constexpr std::string_view kRootName = "Map";
inline constexpr std::string_view kWallsName = "Walls";
inline constexpr std::string_view kObstaclesName = "Obstacles";
inline constexpr std::string_view kFloorsName = "Floors";
inline constexpr std::string_view kWarmUpSpawnPointsName = "WarmUpSpawnPoints";
// Children: one object per bomb site, named for the players, each with "CT", "T" and "Bomb".
inline constexpr std::string_view kRetakeSpawnPointsName = "RetakeSpawnPoints";
// The free-respawn mode's points.
inline constexpr std::string_view kSpawnPointsName = "SpawnPoints";

// Footstep sets are the files <kFootstepsFolder>/<set>_<n>.wav, n = 0, 1, 2, ...
inline constexpr std::string_view kFootstepsFolder = "sounds/footsteps";

// The map's objects built detached, parents before children; throws platform::LoadError naming the
// file, the object and the property when the map is bad (nothing is left behind then).
std::vector<std::unique_ptr<platform::GameObject>> LoadTiledMap(platform::World& world,
                                                                std::string_view mapPath);

// The data paths of a footstep set's clips in index order; empty when the set has none.
std::vector<std::string> FootstepSetPaths(std::string_view set);

}  // namespace maps
