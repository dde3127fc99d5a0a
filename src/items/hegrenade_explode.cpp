#include "items/hegrenade_explode.h"

#include <vector>

#include "character/health_state_manage.h"
#include "items/grenade_effects.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"
#include "session/sight_interest.h"

namespace items {

using common::Vec2;

void HegerenadeExplode::Start() {
    if (explodeOnAwake && IsServer()) Explode();
}

void HegerenadeExplode::Explode() {
    if (!IsServer()) return;
    platform::World::Scope scope(world());
    auto& physics = world().Get<platform::PhysicsScene>();
    const Vec2 centre = transform().position().xy();

    std::vector<platform::Ref<platform::Collider2D>> found;
    physics.OverlapCircle(centre, explodeRange, playerContactFilter, found);
    const ItemTypeRef kind = CatalogueKind("hegrenade", "HegerenadeExplode");
    for (const auto& ref : found) {
        platform::Collider2D* collider = ref.get();
        if (!collider) continue;
        auto* health = collider->gameObject().GetComponent<character::HealthStateManage>();
        if (!health) continue;
        // Walls and other bodies in between shield the character.
        const platform::RaycastHit2D hit =
            physics.Linecast(centre, collider->transform().position().xy(), playerAndWallContactFilter);
        if (hit.collider.get() != collider) continue;

        const Vec2 offset = health->transform().position().xy() - centre;
        const float distance = offset.Length();
        const float damage = damageCurve.Evaluate(explodeRange > 0 ? distance / explodeRange : 0);
        const Vec2 direction = distance > common::kNormalizeEpsilon ? offset / distance : Vec2{};
        health->Hurt(PlayerObjectOf(networkManager(), OwnerClientId()), damage, hit.point, direction, kind);
    }
    session::SightInterest::SendToHearers(*this, ExplodeEffectClientRpc, OwnerClientId(), centre, true);
}

void HegerenadeExplode::OnExplodeEffect() {
    CreateEffect(explodeEffectPrefab, transform().position(), transform().rotation(), "HegerenadeExplode",
                 &transform());
}

void HegerenadeExplode::Describe(platform::TypeBuilder<HegerenadeExplode>& t) {
    t.Field("explodeEffectPrefab", &HegerenadeExplode::explodeEffectPrefab)
        .Field("explodeOnAwake", &HegerenadeExplode::explodeOnAwake)
        .Field("explodeRange", &HegerenadeExplode::explodeRange)
        .Field("damageCurve", &HegerenadeExplode::damageCurve)
        .Field("playerContactFilter", &HegerenadeExplode::playerContactFilter)
        .Field("playerAndWallContactFilter", &HegerenadeExplode::playerAndWallContactFilter)
        .Operation("Explode", &HegerenadeExplode::Explode);
}

VELKOR_COMPONENT(HegerenadeExplode);

}  // namespace items
