#pragma once
// A bot's grenades: when to throw which and where (at a group of enemies, onto the bomb under a
// defuse, onto the site on the way in, round the corner an enemy has just gone behind), and the throw
// itself, frame by frame: equip the grenade, turn to the target, hold with the force that lands it
// there, let go and follow through. Like the rest of the bot it acts through the player controller.
#include <functional>

#include "bots/inventory.h"
#include "bots/nav_grid.h"
#include "bots/perception.h"
#include "common/random.h"
#include "common/team.h"
#include "common/vec.h"

namespace platform {
class World;
}
namespace character {
class NadeThrow;
}
namespace presentation {
class PlayerController;
}

namespace bots {

// What a throw moves: the controller, the grenade thrower in hand, and the brain's own turning.
struct ThrowHands {
    presentation::PlayerController& controller;
    character::NadeThrow& nade;
    // Turns the character toward a rotation at the bot's turn speed, for this frame.
    std::function<void(float rotation)> turn;
    // Where the character faces now.
    std::function<float()> facing;
};

class ThrowPlanner {
public:
    // The parts of the bot the choice looks at; they outlive the planner.
    ThrowPlanner(platform::World& world, common::Random& random, const NavGrid& grid,
                 const Perception& perception, const Inventory& inventory);

    // A new character: no throw under way, the site grenade not used yet, the first choice from `firstAt`.
    void NewLife(double firstAt);

    // Whether to start a throw now (one of the bot's decisions). `able`: it has a thrower and may
    // move; `target`: the enemy it fights, if any.
    void Choose(double now, common::Vec2 pos, common::Team side, const Contact* target, bool able);
    // Starts a throw of that role at `target`; false when none is carried or a throw is under way.
    bool ThrowAt(double now, NadeRole role, common::Vec2 target);

    // What one frame of a throw came to.
    enum class Step { Going, Released, Done, Aborted };
    Step Act(double now, common::Vec2 pos, ThrowHands& hands);
    // Forgets the throw without touching the controls.
    void Drop() { plan_ = {}; }

    bool busy() const { return plan_.stage != Stage::None; }
    // Aiming, holding or letting go: the flight starts from where the bot stands, so it stands.
    bool standing() const {
        return plan_.stage == Stage::Aim || plan_.stage == Stage::Hold || plan_.stage == Stage::Release;
    }
    int thrown() const { return thrown_; }

private:
    enum class Stage { None, Equip, Aim, Hold, Release };
    struct Plan {
        Stage stage = Stage::None;
        NadeRole role = NadeRole::Explosive;
        common::Vec2 target;
        double since = 0;
        double started = 0;
        int equipTries = 0;
        int method = 0;
        float force = 0;
    };

    void Start(double now, NadeRole role, common::Vec2 at);
    Step Abort(presentation::PlayerController& pc);

    platform::World& world_;
    common::Random& random_;
    const NavGrid& grid_;
    const Perception& perception_;
    const Inventory& inventory_;

    Plan plan_;
    double nextNade_ = 0;
    bool siteNadeUsed_ = false;
    int thrown_ = 0;
};

}  // namespace bots
