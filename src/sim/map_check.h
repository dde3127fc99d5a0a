#pragma once
// The map check (velkor-sim -map NAME -check): loads a map with a game mode's scene as a server would,
// builds the bots' walking grid over it and reports what would spoil a match on it: spawn points inside
// walls or boxes, spawn points and bomb sites that cannot be walked to from the rest of the map, a walk
// that leaves the map, and retake starts too close to their site's bomb.
#include <string>
#include <vector>

namespace platform {
class World;
}

namespace sim {

// Counter-terrorists start a retake off the site: no closer than this to any of its bomb points.
inline constexpr float kMinRetakeDistance = 8;
// A spawn point keeps a character's width (radius 0.4) clear of walls and boxes.
inline constexpr float kSpawnClearance = 0.4f;
// Points a site group needs for the largest match (ten players a side): 10 CT, 9 T and 1 Bomb.
inline constexpr int kFullCtPoints = 10, kFullTPoints = 9;

struct MapFinding {
    std::string object;   // the point or site ("site A, CT 12"), or "map"
    std::string message;  // what is wrong and what to do
};

struct MapCheckReport {
    std::vector<MapFinding> problems;  // a match on the map would go wrong
    std::vector<MapFinding> warnings;  // it works, but not for every match
    std::vector<std::string> facts;    // what was found, for the summary
    bool ok() const { return problems.empty(); }
};

// Checks the map loaded in `world` (its "Map" objects).
MapCheckReport CheckLoadedMap(platform::World& world);

// Loads `scene` on the map `name` in a world of its own and checks it; a map that does not load is
// one problem, its loader's message. Load times go into the facts.
MapCheckReport CheckMap(const std::string& name, const std::string& scene);

}  // namespace sim
