#pragma once
// The server's rule of who receives which characters' poses. A client gets an enemy's pose only
// while it may see it (a sight line past the map's walls within the view's reach, widened by what
// either may move before the next poses arrive) or hear it (a sound it made lately, within hearing
// distance); a modified client that draws through walls has nothing there to draw. Teammates are
// always sent. A client without a living character may watch any living teammate, so it gets what
// each of them may see; one without a side or without a living teammate gets everything. Smoke is
// not counted: sending is the safe side.
//
// Sounds that everyone used to get (footsteps, shots) go to the clients within hearing distance
// and to no one beyond it, so a sound never places an enemy the client could not have heard.
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/team.h"
#include "common/vec.h"
#include "platform/net/network_manager.h"

namespace platform {
class NetworkObject;
class World;
}  // namespace platform

namespace session {

class SightInterest : public platform::NetworkInterest {
public:
    explicit SightInterest(platform::World& world) : world_(world) {}

    // The longest a view reaches: name tags along the aim (the visible area is shorter).
    float viewReach = 60;
    // Where the client's mixer lets a sound fade to silence.
    float hearingDistance = 48;
    // What a character may move in the ~200 ms before the next poses arrive, with its body.
    float margin = 1.2f;
    // How long after a sound its maker's pose still goes to those who heard it.
    double soundHold = 0.6;

    // The interest rule of the world's network manager, when it is this one.
    static SightInterest* Of(platform::World& world);

    void BeginTick() override;
    bool Relevant(uint64_t clientId, const platform::NetworkObject& object,
                  const common::Vec2* lastSent) override;

    // A sound the character of client `maker` makes at `at`: the clients within hearing distance of
    // it, the maker, and, with `alsoSeeing`, those that may see it (a shot's tracer is seen as well
    // as heard). They receive the maker's pose for a while after, so the sound plays where it was made.
    std::vector<uint64_t> Audience(uint64_t maker, common::Vec2 at, bool alsoSeeing = false);

    // Cost figures: seconds spent deciding and sight lines cast, since the start.
    double busySeconds = 0;
    uint64_t raysCast = 0;

private:
    struct Viewer {
        common::Team team = common::Team::None;
        bool all = false;
        std::vector<common::Vec2> eyes;
    };
    void Refresh();
    const Viewer* ViewerOf(uint64_t clientId) const;
    common::Team TeamOf(uint64_t clientId) const;
    bool Sees(common::Vec2 eye, common::Vec2 target);
    bool Hears(const Viewer& v, common::Vec2 at) const;

    platform::World& world_;
    std::vector<std::pair<uint64_t, Viewer>> viewers_;
    // Sight lines judged this tick, by their ends.
    std::map<std::tuple<float, float, float, float>, bool> sight_;
    // Client id -> until when the last sound of its character keeps it in its hearers' interest.
    std::unordered_map<uint64_t, double> heardUntil_;
    double refreshedAt_ = -1;
};

}  // namespace session
