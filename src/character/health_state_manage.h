#pragma once
// A character's health: the one server-side entry point for every kind of damage, mirrored to every
// client, with the death, hurt, hit-effect and health events, the hit sound and the blood.
#include "character/item_kinds.h"
#include "common/vec.h"
#include "platform/core/event.h"
#include "platform/core/field_codec.h"
#include "platform/core/registry.h"
#include "platform/net/network_variable.h"
#include "platform/net/rpc.h"

namespace character {

class HealthStateManage : public platform::NetworkBehaviour {
public:
    platform::TemplateRef hitSoundPlayerPrefab;
    platform::TemplateRef bloodParticlePrefab;
    float maxHealth = 100;
    // Server only: (killed, killer or null, item kind or null, hurt direction).
    platform::Event<platform::GameObject*, platform::GameObject*, items::ItemTypeRef, common::Vec2>
        onDeadServerSide;
    // Once per hit on every peer: (this, health change, zero or negative).
    platform::Event<HealthStateManage*, float> onHurt;
    // Server only, once per hit, after onHurt: (attacker or null, item kind or null, health change).
    platform::Event<platform::GameObject*, items::ItemTypeRef, float> onHurtServerSide;
    // Clients: (hit position, angle in degrees from the facing to the hurt direction).
    platform::Event<common::Vec2, float> onHurtClientEffectSide;
    platform::Event<float> onHealthUpdate;
    float sameTeamDamageCoefficient = 0.3f;
    bool isDead = false;

    platform::NetworkVariable<float> _currentHealth{this, 100.0f};

    platform::ClientRpc<float> OnHurtClientRpc{this, "OnHurtClientRpc", &HealthStateManage::OnHurtClient};
    platform::ClientRpc<common::Vec2, common::Vec2> HurtEffectClientRpc{this, "HurtEffectClientRpc",
                                                                        &HealthStateManage::HurtEffectClient};

    float CurrentHealth() const { return _currentHealth.Value(); }

    // Server: every kind of damage comes through here. `fromPlayer` and `itemType` may be null.
    void Hurt(platform::GameObject* fromPlayer, float damage, common::Vec2 hurtPoint,
              common::Vec2 hurtDirection, items::ItemTypeRef itemType = nullptr);
    // Server: raises health by `value`, at most to maxHealth; never revives.
    void Heal(float value);

    void Awake() override;
    static void Describe(platform::TypeBuilder<HealthStateManage>& t);

private:
    void SetCurrentHealth(float value);
    void OnHurtClient(float damage);
    void HurtEffectClient(common::Vec2 hurtPosition, common::Vec2 hurtDirection);
    void OnHealthChanged(float oldValue, float newValue);
};

}  // namespace character
