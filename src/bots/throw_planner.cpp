/*
 * Decides when a carried grenade is worth throwing and carries the throw out over many frames.
 * Choose, or ThrowAt on request, fills in a single plan; Act then moves it through equip, aim,
 * hold and release, pressing the controller's buttons and turning the bot. Each stage measures its
 * waits from the plan's last time mark, while a second time mark limits the whole throw to five
 * seconds. A press made while aiming is let go either by the hold stage or by Abort.
 */
#include "bots/throw_planner.h"

#include <cmath>
#include <vector>

#include "bots/throw_range.h"
#include "character/nade_throw.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "presentation/player_controller.h"

namespace bots {

using common::Vec2;
using platform::GameObject;

namespace {

// Brings an angle difference into -180..180, so 358 degrees counts as -2 and the bot is seen as
// nearly on target.
float Wrap(float degrees) {
    return std::remainder(degrees, 360.0f);
}

Vec2 Pos(const GameObject& o) {
    return o.transform().position().xy();
}

}  // namespace

ThrowPlanner::ThrowPlanner(platform::World& world, common::Random& random, const NavGrid& grid,
                           const Perception& perception, const Inventory& inventory)
    : world_(world), random_(random), grid_(grid), perception_(perception), inventory_(inventory) {}

// Clears the plan and allows one more site grenade, but keeps the count of grenades thrown. Choose
// stays idle until `firstAt`.
void ThrowPlanner::NewLife(double firstAt) {
    plan_ = {};
    siteNadeUsed_ = false;
    nextNade_ = firstAt;
}

void ThrowPlanner::Start(double now, NadeRole role, Vec2 at) {
    plan_ = {};
    plan_.stage = Stage::Equip;
    plan_.role = role;
    plan_.target = at;
    plan_.since = plan_.started = now;
    // The pause runs from the moment of planning, so a throw that is later aborted uses it up too.
    // ThrowAt leaves this timer alone.
    nextNade_ = now + random_.Range(12.0f, 25.0f);
}

// Tries the situations in order of priority and starts at most one plan. A failed roll leaves the
// timer alone, so a later call can roll again while the situation lasts: at 0.6 a call, two calls
// throw with a chance of 1 - 0.4 * 0.4 = 84%.
void ThrowPlanner::Choose(double now, Vec2 pos, common::Team side, const Contact* target, bool able) {
    if (busy() || inventory_.nades().empty() || now < nextNade_ || !able) return;
    // Explosive at a group: two or more enemies close together, not too near.
    if (inventory_.HasNade(NadeRole::Explosive)) {
        for (const Contact& c : perception_.contacts()) {
            if (!c.visible) continue;
            const float d = common::Distance(pos, c.position);
            // The contact itself is within the radius and counts, so 2 means one more visible
            // enemy close to it.
            if (d < 5 || d > 13 || perception_.VisibleNear(c.position, 3.5f) < 2) continue;
            if (random_.Value() < 0.6f) Start(now, NadeRole::Explosive, c.position);
            return;
        }
    }
    // Fire onto the bomb when an attacker is at it: the defuse holds it still in the flames.
    if (side == common::Team::Terrorist && inventory_.HasNade(NadeRole::Fire)) {
        if (GameObject* bomb = FindBomb(world_)) {
            const Vec2 b = Pos(*bomb);
            const float d = common::Distance(pos, b);
            if (perception_.VisibleNear(b, 1.6f) > 0 && d > 4 && d < 13 && SightClear(pos, b)) {
                Start(now, NadeRole::Fire, b);
                return;
            }
        }
    }
    // The remaining throws are for moments with nobody to shoot at.
    if (target) return;
    // Smoke or fire onto the site on the way in to a retake.
    if (side == common::Team::CounterTerrorists && !siteNadeUsed_) {
        if (GameObject* bomb = FindBomb(world_)) {
            const Vec2 b = Pos(*bomb);
            const float d = common::Distance(pos, b);
            const NadeRole role = inventory_.HasNade(NadeRole::Fire) ? NadeRole::Fire : NadeRole::Smoke;
            if (d > 6 && d < 13 && inventory_.HasNade(role) && SightClear(pos, b)) {
                // Set before the roll, so the bot gets a single chance at this throw per life,
                // whether or not it goes ahead.
                siteNadeUsed_ = true;
                if (random_.Value() < 0.7f) Start(now, role, b);
                return;
            }
        }
    }
    // A flash around the corner an enemy has just gone behind.
    if (inventory_.HasNade(NadeRole::Flash)) {
        if (const Contact* lost = perception_.LastLost();
            lost && now - lost->lastSeen > 0.5 && now - lost->lastSeen < 3) {
            std::vector<Vec2> way = grid_.FindPath(pos, lost->position);
            // Two or more waypoints mean that the way to the enemy bends, and the first one is the
            // bend.
            if (way.size() >= 2) {
                const Vec2 corner = way.front();
                const float d = common::Distance(pos, corner);
                if (d > 3 && d < 12 && SightClear(pos, corner) && random_.Value() < 0.5f) {
                    // With the corner at (4,0) and the next waypoint at (4,6), the aim is (4,2),
                    // two units past the bend. If that point is out of sight, the corner itself is
                    // the target.
                    const Vec2 beyond = corner + (way[1] - corner).Normalized() * 2.0f;
                    Start(now, NadeRole::Flash, SightClear(pos, beyond) ? beyond : corner);
                    return;
                }
            }
        }
    }
    // Fire or an explosive where an enemy has just ducked out of sight: it cannot stay there.
    const NadeRole denial = inventory_.HasNade(NadeRole::Fire) ? NadeRole::Fire : NadeRole::Explosive;
    if (inventory_.HasNade(denial)) {
        if (const Contact* lost = perception_.LastLost();
            lost && now - lost->lastSeen > 0.7 && now - lost->lastSeen < 4) {
            const float d = common::Distance(pos, lost->position);
            if (d > 5 && d < 13 && SightClear(pos, lost->position) && random_.Value() < 0.25f)
                Start(now, denial, lost->position);
        }
    }
}

bool ThrowPlanner::ThrowAt(double now, NadeRole role, Vec2 target) {
    if (busy() || !inventory_.HasNade(role)) return false;
    plan_ = {};
    plan_.stage = Stage::Equip;
    plan_.role = role;
    plan_.target = target;
    plan_.since = plan_.started = now;
    return true;
}

ThrowPlanner::Step ThrowPlanner::Act(double now, Vec2 pos, ThrowHands& hands) {
    presentation::PlayerController& pc = hands.controller;
    character::NadeThrow& nade = hands.nade;
    const double age = now - plan_.since;
    // Covers stages that wait for a condition with no limit of their own, such as aiming while the
    // grenade cannot be thrown yet.
    if (now - plan_.started > 5) return Abort(pc);
    switch (plan_.stage) {
        case Stage::None:
            return Step::Going;
        case Stage::Equip: {
            // The role is compared as well, since an equip request may bring up a grenade of
            // another kind.
            const bool ready = nade.enabled() && !nade.itemTypeId.empty() &&
                               Inventory::RoleOf(nade.itemTypeId) == plan_.role;
            if (ready) {
                plan_.stage = Stage::Aim;
                plan_.since = now;
            } else if (age > 0.6 || plan_.equipTries == 0) {
                // Each request moves to the next grenade carried.
                if (++plan_.equipTries > static_cast<int>(inventory_.nades().size()) + 2 ||
                    !inventory_.HasNade(plan_.role))
                    return Abort(pc);
                // Gives the requested grenade 0.6 seconds to come to hand before the next request;
                // the first goes out at once. With three grenades carried, five requests are made
                // before giving up.
                plan_.since = now;
                pc.OnEquipNade();
            }
            return Step::Going;
        }
        case Stage::Aim: {
            const float bearing = common::UpToRotation(plan_.target - pos);
            hands.turn(bearing);
            if (!nade.enabled()) return Abort(pc);
            // All three must hold in the same frame: within 3 degrees of the target, a quarter
            // second spent aiming, and the grenade ready.
            if (std::fabs(Wrap(bearing - hands.facing())) < 3 && age > 0.25 && nade.canThrow.Value()) {
                const ThrowChoice choice = ChooseThrow(nade, common::Distance(pos, plan_.target));
                plan_.stage = Stage::Hold;
                plan_.since = now;
                // Kept in the plan because the button let go later must be the one pressed here.
                plan_.method = choice.method;
                plan_.force = choice.force;
                // Fire throws overhand, second fire underhand; either press starts the throw.
                if (choice.method == 1)
                    pc.OnSecondFire(true);
                else
                    pc.OnFire(true);
            }
            return Step::Going;
        }
        case Stage::Hold: {
            hands.turn(common::UpToRotation(plan_.target - pos));
            // The pin comes out first.
            if (age < 0.45) return Step::Going;
            // The throw force follows the vertical rotate input while the throw is held.
            const float change = plan_.force - nade.ThrowForce();
            // The force must be set before the button goes up. A missing 0.3 at a sensitivity of
            // 0.5 needs an input of 0.6, and a sensitivity of 0 skips the division.
            if (std::fabs(change) > 1e-3f && pc.throwForceControlSensitivity != 0)
                pc.OnRotate({0, change / pc.throwForceControlSensitivity});
            if (plan_.method == 1)
                pc.OnSecondFire(false);
            else
                pc.OnFire(false);
            // Counted when the button is let go, so plans aborted before that are not included.
            ++thrown_;
            plan_.stage = Stage::Release;
            plan_.since = now;
            return Step::Released;
        }
        case Stage::Release: {
            // The grenade leaves the hand when the throw animation lets go, in the direction the
            // character faces then: the bot follows through until the grenade is gone.
            hands.turn(common::UpToRotation(plan_.target - pos));
            // The component going inactive ends the follow-through; the 1.2 seconds end it if that
            // does not happen.
            if (!nade.enabled() || age > 1.2) {
                plan_ = {};
                return Step::Done;
            }
            return Step::Going;
        }
    }
    return Step::Going;
}

ThrowPlanner::Step ThrowPlanner::Abort(presentation::PlayerController& pc) {
    // Only in the hold stage is a button still down. It is let go between entering and leaving the
    // cancel area, and that order has to stay.
    if (plan_.stage == Stage::Hold) {
        pc.OnCancelAreaEnter();
        if (plan_.method == 1)
            pc.OnSecondFire(false);
        else
            pc.OnFire(false);
        pc.OnCancelAreaExit();
    }
    plan_ = {};
    return Step::Aborted;
}

}  // namespace bots
