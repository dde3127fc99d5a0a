/*
 * Tracks which fire cells a character touches through trigger enter and exit, and turns them into
 * damage on the server. Entering a cell and each fixed step both lead to HurtCheck, whose single
 * timer keeps the two paths together from hurting more often than `hurtInterval`.
 */
#include "items/fire_hurt.h"

#include <algorithm>

#include "character/health_state_manage.h"
#include "items/fire.h"
#include "items/grenade_effects.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"

namespace items {

void FireHurt::Awake() {
    _healthStateManage = GetComponent<character::HealthStateManage>();
    // Starts one interval back, so the first fire met after time 0 hurts without a wait.
    _lastHurtTime = -hurtInterval;
}

void FireHurt::OnTriggerEnter2D(platform::Collider2D& other) {
    if (!IsServer() || other.gameObject().layer != fireLayer) return;
    Fire* cell = other.gameObject().GetComponent<Fire>();
    if (!cell) return;
    _fires.emplace_back(cell);
    HurtCheck();
}

void FireHurt::OnTriggerExit2D(platform::Collider2D& other) {
    if (!IsServer() || other.gameObject().layer != fireLayer) return;
    Fire* cell = other.gameObject().GetComponent<Fire>();
    auto it =
        std::find_if(_fires.begin(), _fires.end(), [&](const platform::Ref<Fire>& f) { return f == cell; });
    // Removes a single entry, so a cell entered through two contacts stays listed until both have
    // ended.
    if (it != _fires.end()) _fires.erase(it);
}

void FireHurt::FixedUpdate() {
    if (IsServer() && IsSpawned()) HurtCheck();
}

void FireHurt::HurtCheck() {
    const double now = world().time();
    if (now - _lastHurtTime <= hurtInterval) return;
    // A cell that has gone is never burning.
    std::erase_if(_fires, [](const platform::Ref<Fire>& f) { return !f; });
    if (_fires.empty()) return;

    Fire* strongest = nullptr;
    // Starts below 0 so that a cell whose damage is 0 can still be picked. On a tie the first one
    // stays: 5, 8, 8 picks the second cell.
    float damage = -1;
    for (const platform::Ref<Fire>& ref : _fires) {
        const float d = ref->GetDamage();
        if (d > damage) {
            damage = d;
            strongest = ref.get();
        }
    }
    character::HealthStateManage* health = _healthStateManage.get();
    if (!health) return;
    health->Hurt(PlayerObjectOf(networkManager(), strongest->OwnerClientId()), damage,
                 transform().position().xy(), {0, 0}, CatalogueKind("incgrenade", "FireHurt"));
    // Set only after a hurt was dealt; a check that found no fire leaves the timer alone and does
    // not delay the next one.
    _lastHurtTime = now;
}

void FireHurt::Describe(platform::TypeBuilder<FireHurt>& t) {
    t.Field("fireLayer", &FireHurt::fireLayer).Field("hurtInterval", &FireHurt::hurtInterval);
}

VELKOR_COMPONENT(FireHurt);

}  // namespace items
