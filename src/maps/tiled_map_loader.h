#pragma once
// Builds the scene objects of a Tiled JSON map (.tmj, orthogonal): wall and obstacle colliders,
// floor triggers carrying their footstep sounds, the warm-up and free-respawn spawn points and the
// bomb sites with their "CT", "T" and "Bomb" groups. docs/maps.md lists the conventions.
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

// The most points a wall, obstacle or floor outline may have.
inline constexpr size_t kMaxMapShapePoints = 64;

// Maps are the files <kMapsFolder>/<name>.tmj.
inline constexpr std::string_view kMapsFolder = "maps";

// Footstep sets are the files <kFootstepsFolder>/<set>_<n>.wav, n = 0, 1, 2, ...
inline constexpr std::string_view kFootstepsFolder = "sounds/footsteps";

// The map's objects built detached, parents before children; throws platform::LoadError naming the
// file, the object and the property when the map is bad (nothing is left behind then).
std::vector<std::unique_ptr<platform::GameObject>> LoadTiledMap(platform::World& world,
                                                                std::string_view mapPath);

// Which map a world plays. A scene names its map; a world given a map by name plays that one in
// every scene it loads instead, so one scene per game mode serves every map. Empty: the scene's own.
void ChooseMap(platform::World& world, std::string name);
const std::string& ChosenMap(platform::World& world);

// "depot" -> "maps/depot.tmj".
std::string MapPath(std::string_view name);
// The names of the maps shipped in the assets folder, sorted.
std::vector<std::string> AvailableMaps();
// Empty when a map of that name can be chosen; else the maps there are ("the maps are depot, foundry").
std::string CheckMapName(std::string_view name);

// The data paths of a footstep set's clips in index order; empty when the set has none.
std::vector<std::string> FootstepSetPaths(std::string_view set);

}  // namespace maps
