#pragma once
// What a bot knows of its enemies: only what its own client's view shows. An enemy counts as seen
// when it stands inside the client's visible area and a sight line from the bot reaches it past
// walls, obstacles and smoke; a flashed bot sees nothing. Seen enemies are remembered where they were
// last seen for a while.
#include <cstdint>
#include <vector>

#include "common/team.h"
#include "common/vec.h"
#include "platform/core/object.h"

namespace platform {
class GameObject;
class World;
}  // namespace platform
namespace presentation {
class Visibility2D;
}

namespace bots {

struct Contact {
    platform::Ref<platform::GameObject> character;
    uint64_t networkId = 0;
    common::Vec2 position;
    common::Vec2 velocity;
    float health = 100;
    // When it was first seen in the current sighting, and last seen.
    double firstSeen = 0;
    double lastSeen = 0;
    bool visible = false;
};

class Perception {
public:
    // Seconds a lost enemy is still hunted where it was last seen.
    float memory = 6;

    // Looks around from `self` (the bot's own character) at `now`: updates the contacts. `view` is the
    // client's visible area; it is brought up to date (and read) only when an enemy stands within its
    // reach, since nobody farther can be inside it. Without a view nothing is seen.
    void Look(platform::World& world, platform::GameObject& self, common::Team side, double now,
              presentation::Visibility2D* view);
    void Forget() { contacts_.clear(); }

    const std::vector<Contact>& contacts() const { return contacts_; }
    // The nearest visible enemy, or null.
    const Contact* NearestVisible(common::Vec2 from) const;
    // The most recently seen enemy that is no longer visible, or null.
    const Contact* LastLost() const;
    int VisibleCount() const;
    // Visible enemies within `radius` of `point`.
    int VisibleNear(common::Vec2 point, float radius) const;

    // Whether `other` is an enemy of a player on `side` (everyone is, without sides).
    static bool IsEnemy(common::Team side, common::Team other) {
        return side == common::Team::None || other == common::Team::None || side != other;
    }

private:
    std::vector<Contact> contacts_;
};

// Whether a sight line from `from` to `to` passes walls, obstacles and smoke in the current world.
bool SightClear(common::Vec2 from, common::Vec2 to);

// The active object tagged "Bomb" in `world` (the one a search by tag finds first), or null.
platform::GameObject* FindBomb(platform::World& world);

}  // namespace bots
