/*
 * Removes fire around a new smoke cloud with a single overlap query and reports it with one sound
 * message. Start does the removal on the server only; the message's handler then creates the sound
 * prefab at the cloud's own position and rotation.
 */
#include "items/smoke.h"

#include <algorithm>
#include <span>
#include <vector>

#include "items/grenade_effects.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"
#include "session/sight_interest.h"

namespace items {

void Smoke::Start() {
    if (!IsServer()) return;
    // A negative configured size becomes an empty buffer instead of wrapping to a huge size_t.
    std::vector<platform::Ref<platform::Collider2D>> buffer(
        static_cast<size_t>(std::max<int32_t>(0, bufferArraySize)));
    const int count = world().Get<platform::PhysicsScene>().OverlapCircle(
        transform().position().xy(), extinguishRange, fireContactFilter, std::span(buffer));
    if (count == 0) return;
    // Only the first count slots were filled by the query; the null check skips a slot whose
    // collider no longer resolves.
    for (int i = 0; i < count; ++i)
        if (platform::Collider2D* fire = buffer[static_cast<size_t>(i)].get())
            world().Destroy(&fire->gameObject());
    // Sent after the loop, so clients hear one sound however many cells went out.
    session::SightInterest::SendToHearers(*this, ExtinguishSoundPlayClientRpc, OwnerClientId(),
                                          transform().position().xy(), false);
}

void Smoke::OnExtinguishSound() {
    CreateEffect(extinguishSoundPlayerPrefab, transform().position(), transform().rotation(), "Smoke");
}

void Smoke::Describe(platform::TypeBuilder<Smoke>& t) {
    t.Field("extinguishSoundPlayerPrefab", &Smoke::extinguishSoundPlayerPrefab)
        .Field("bufferArraySize", &Smoke::bufferArraySize)
        .Field("extinguishRange", &Smoke::extinguishRange)
        .Field("fireContactFilter", &Smoke::fireContactFilter);
}

VELKOR_COMPONENT(Smoke);

}  // namespace items
