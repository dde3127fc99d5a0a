/*
 * A fire that spreads over the ground as a tree of cells, run by the server. Start sorts a root
 * from a spread cell, and only the root checks for smoke and sets the Extinguish timer. After a
 * delay each cell runs Explode once, which tests points around it and calls Spread for the free
 * ones; Spread copies the cell, links it to the root and spawns it. Damage is read from the root,
 * so the whole fire ages together. Destroying a cell destroys what grew from it, so ending the
 * root ends the fire. The sound handlers manage one loop per cell.
 */
#include "items/fire.h"

#include <array>

#include "items/grenade_effects.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_object.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"
#include "session/sight_interest.h"

namespace items {

using common::Vec2;
using common::Vec3;
using platform::GameObject;
using platform::Ref;

// Each cell computes its own `_damage`, but only the root's is returned, so a cell lit late does
// as much damage as the oldest one. Without a root the result is 0.
float Fire::GetDamage() const {
    const Fire* root = _rootFire.get();
    return root ? root->_damage : 0;
}

void Fire::Start() {
    if (!IsServer()) return;
    // Both tests are needed: the flag still marks a spread cell if its root is already gone and
    // the reference reads as null.
    if (!_spreadCell && !_rootFire) {
        // The root: smoke over the landing point puts it out before it burns.
        std::array<Ref<platform::Collider2D>, 1> smoke;
        // One slot is enough, as only the presence of smoke matters and not how much there is.
        if (world().Get<platform::PhysicsScene>().OverlapPoint(transform().position().xy(),
                                                               smokeContactFilter, smoke) > 0) {
            session::SightInterest::SendToHearers(*this, ExtinguishSoundPlayClientRpc, OwnerClientId(),
                                                  transform().position().xy(), false);
            world().Destroy(&gameObject());
            // Leaves before `_started` is set, so FixedUpdate does nothing and no timers run while
            // the object waits to be destroyed.
            return;
        }
        _rootFire = this;
        // To everyone: it starts the loop that plays while the fire burns, which a client may walk
        // up to later, and the fire itself is on every client anyway.
        FireExplodeSoundClientRpc();
        Invoke("Extinguish", duration);
    }
    const float last = explodeDelayCurve.lastKey().time;
    // Fewer spreads left means a later point on the curve. If the last key is at 5, a cell with 5
    // left reads the curve at 1, and one with 4 left reads it at 2.
    Invoke("Explode", explodeDelayCurve.Evaluate(last - static_cast<float>(spreadTimes) + 1));
    _startTime = world().time();
    // Gives the fire its opening damage before the first FixedUpdate.
    _damage = damageByTimeCurve.Evaluate(0);
    _started = true;
}

void Fire::FixedUpdate() {
    if (!_started || !IsServer()) return;
    _damage = damageByTimeCurve.Evaluate(static_cast<float>(world().time() - _startTime));
}

void Fire::Explode() {
    if (!IsServer()) return;
    // Ends the growth at cells with no spreads left, and also keeps a count of 0 out of the
    // division below.
    if (spreadTimes <= 0 || spreadCount <= 0) return;
    platform::World::Scope scope(world());
    // A `spreadCount` of 4 gives steps of 90 degrees, so the points lie ahead, right, behind and
    // left of the facing.
    const float step = 360.0f / static_cast<float>(spreadCount);
    // The distance follows the cell's world size, so a larger fire puts its cells further apart in
    // proportion.
    const float distance = spreadDistancePercentage * transform().lossyScale().x;
    const Vec2 facing = transform().up();
    const Vec2 centre = transform().position().xy();
    auto& physics = world().Get<platform::PhysicsScene>();
    // Every collider at the point counts: with a single one, a cell of another fire lying on top of
    // one of ours would hide it, and two overlapping fires would double their cells without end.
    std::array<Ref<platform::Collider2D>, 16> found;
    for (int32_t k = 0; k < spreadCount; ++k) {
        // Clockwise from the facing: a negative angle turns clockwise.
        const Vec2 candidate = centre + common::Rotate(facing, -static_cast<float>(k) * step) * distance;
        const int n = physics.OverlapPoint(candidate, contactFilter, found);
        // A point with no colliders stays free, and the first one that blocks ends the search.
        bool free = true;
        for (int i = 0; i < n && free; ++i) {
            // A collider without a Fire gives null here and so blocks the point.
            const Fire* other = found[i] ? found[i]->gameObject().GetComponent<Fire>() : nullptr;
            // Another fire does not hold this one back; walls and our own cells do.
            free = other && other->_rootFire.get() != _rootFire.get();
        }
        if (free) Spread(candidate);
    }
}

void Fire::Spread(Vec2 candidate) {
    const std::string& path = gameObject().templatePath();
    if (path.empty()) {
        world().log().WarningOnce(
            "Fire.noTemplate." + gameObject().name,
            "Fire on \"" + gameObject().name + "\" was not made from a template; it cannot spread");
        return;
    }
    GameObject* made = nullptr;
    try {
        made = &world().Instantiate(path, Vec3(candidate, transform().position().z), transform().rotation());
    } catch (const platform::LoadError& e) {
        // A template that fails to load costs only this one cell; Explode goes on with the next
        // point.
        platform::LogError("Fire on {}: cannot spread: {}", gameObject().name, e.what());
        return;
    }
    made->transform().SetLocalScale(transform().localScale());
    Fire* cell = made->GetComponent<Fire>();
    auto* net = made->GetComponent<platform::NetworkObject>();
    if (!cell || !net) {
        platform::LogError("Fire on {}: the template {} lacks a Fire or a NetworkObject; it cannot spread",
                           gameObject().name, path);
        // The copy already exists in the world, so it has to be removed before giving up.
        world().Destroy(made);
        return;
    }
    // A copy of this cell: its tuning values as they are now.
    cell->fireExplodeSoundPlayerPrefab = fireExplodeSoundPlayerPrefab;
    cell->fireLoopSoundPlayerPrefab = fireLoopSoundPlayerPrefab;
    cell->fireFadeOutSoundPlayerPrefab = fireFadeOutSoundPlayerPrefab;
    cell->extinguishSoundPlayerPrefab = extinguishSoundPlayerPrefab;
    cell->spreadTimes = spreadTimes;
    cell->spreadDistancePercentage = spreadDistancePercentage;
    cell->spreadCount = spreadCount;
    cell->contactFilter = contactFilter;
    cell->smokeContactFilter = smokeContactFilter;
    cell->duration = duration;
    cell->spreadTimesSubtractPercentage = spreadTimesSubtractPercentage;
    cell->explodeDelayCurve = explodeDelayCurve;
    cell->damageByTimeCurve = damageByTimeCurve;

    _subFires.emplace_back(cell);
    // The root and the flag are set before the spawn, so that Start takes the copy for a cell and
    // not for a new root with its own smoke check and timer.
    cell->_rootFire = _rootFire;
    cell->_spreadCell = true;
    // The count drops by chance: at 0.5 about half of the new cells lose a spread and the rest
    // keep their parent's count. At 0 it would never drop, and only blocked points would stop the
    // growth.
    if (world().random().Value() < spreadTimesSubtractPercentage) cell->spreadTimes -= 1;
    net->SpawnWithOwnership(OwnerClientId());
}

void Fire::Extinguish() {
    if (!IsServer()) return;
    // Sent before the destroy, while the object is still there to send from.
    session::SightInterest::SendToHearers(*this, FireFadeOutSoundClientRpc, OwnerClientId(),
                                          transform().position().xy(), false);
    world().Destroy(&gameObject());
}

void Fire::OnDestroy() {
    // Everything that spread from this cell goes with it.
    for (const Ref<Fire>& sub : _subFires)
        if (Fire* cell = sub.get()) world().Destroy(&cell->gameObject());
    // Destroying a sub-fire runs its own OnDestroy, which carries the removal down the tree.
    _subFires.clear();
    StopLoopSound();
}

void Fire::OnNetworkDespawn() {
    StopLoopSound();
}

void Fire::StopLoopSound() {
    if (GameObject* loop = _fireLoopSound.get()) world().Destroy(loop);
    // Clearing the reference lets despawn, destroy and fade-out all call this in any order.
    _fireLoopSound = nullptr;
}

void Fire::OnFireExplodeSound() {
    const Vec3 position = transform().position();
    CreateEffect(fireExplodeSoundPlayerPrefab, position, 0, "Fire");
    // Ends an earlier loop first; otherwise a repeated call would leave one playing that nothing
    // refers to.
    StopLoopSound();
    _fireLoopSound = CreateEffect(fireLoopSoundPlayerPrefab, position, 0, "Fire");
}

void Fire::OnFireFadeOutSound() {
    CreateEffect(fireFadeOutSoundPlayerPrefab, transform().position(), transform().rotation(), "Fire");
    StopLoopSound();
}

void Fire::OnExtinguishSound() {
    // Leaves the loop alone, because a root put out by smoke in Start has not sent the explode
    // sound that starts it.
    CreateEffect(extinguishSoundPlayerPrefab, transform().position(), transform().rotation(), "Fire");
}

void Fire::Describe(platform::TypeBuilder<Fire>& t) {
    t.Field("fireExplodeSoundPlayerPrefab", &Fire::fireExplodeSoundPlayerPrefab)
        .Field("fireLoopSoundPlayerPrefab", &Fire::fireLoopSoundPlayerPrefab)
        .Field("fireFadeOutSoundPlayerPrefab", &Fire::fireFadeOutSoundPlayerPrefab)
        .Field("extinguishSoundPlayerPrefab", &Fire::extinguishSoundPlayerPrefab)
        .Field("spreadTimes", &Fire::spreadTimes)
        .Field("spreadDistancePercentage", &Fire::spreadDistancePercentage)
        .Field("spreadCount", &Fire::spreadCount)
        .Field("contactFilter", &Fire::contactFilter)
        .Field("smokeContactFilter", &Fire::smokeContactFilter)
        .Field("duration", &Fire::duration)
        .Field("spreadTimesSubtractPercentage", &Fire::spreadTimesSubtractPercentage)
        .Field("explodeDelayCurve", &Fire::explodeDelayCurve)
        .Field("damageByTimeCurve", &Fire::damageByTimeCurve)
        .Operation("Explode", &Fire::Explode)
        .Operation("Extinguish", &Fire::Extinguish);
}

VELKOR_COMPONENT(Fire);

}  // namespace items
