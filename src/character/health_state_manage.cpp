#include "character/health_state_manage.h"

#include <algorithm>
#include <cmath>

#include "common/utils.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_object.h"
#include "platform/render/particle_effect.h"
#include "session/player_info.h"
#include "session/sight_interest.h"

namespace character {

using common::Vec2;
using common::Vec3;
using platform::GameObject;

namespace {

// Hits of this much damage or less make no sound, blood or hit mark.
constexpr float kHitEffectMinDamage = 5;

bool Finite(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

}  // namespace

void HealthStateManage::Awake() {
    _currentHealth.onValueChanged.Add(this, &HealthStateManage::OnHealthChanged);
}

void HealthStateManage::OnHealthChanged(float, float newValue) {
    onHealthUpdate.Raise(newValue);
}

void HealthStateManage::SetCurrentHealth(float value) {
    _currentHealth.SetValue(std::clamp(value, 0.0f, maxHealth));
    if (_currentHealth.Value() == 0) isDead = true;
}

void HealthStateManage::Hurt(GameObject* fromPlayer, float damage, Vec2 hurtPoint, Vec2 hurtDirection,
                             items::ItemTypeRef itemType) {
    platform::World::Scope scope(world());
    if (!IsServer()) {
        platform::LogWarning("HealthStateManage.Hurt on {}: only the server changes health",
                             gameObject().name);
        return;
    }
    if (!std::isfinite(damage) || !Finite(hurtPoint) || !Finite(hurtDirection)) {
        platform::LogWarning(
            "HealthStateManage.Hurt on {} refused: damage {}, hurt point ({}, {}), hurt direction "
            "({}, {}) must all be finite",
            gameObject().name, damage, hurtPoint.x, hurtPoint.y, hurtDirection.x, hurtDirection.y);
        return;
    }
    if (fromPlayer && !fromPlayer->IsAlive()) fromPlayer = nullptr;

    // The side comparison needs both records; a player who has left (or never had one) counts as
    // no side at all, so no factor applies.
    if (fromPlayer) {
        session::PlayerInfo* attacker = session::PlayerInfo::GetPlayerInfo(fromPlayer);
        session::PlayerInfo* victim = session::PlayerInfo::GetPlayerInfo(&gameObject());
        if (attacker && victim && attacker->teamSide.Value() == victim->teamSide.Value())
            damage *= sameTeamDamageCoefficient;
    }

    const float oldHealth = CurrentHealth();
    const bool wasDead = isDead;
    SetCurrentHealth(oldHealth - damage);
    const float change = CurrentHealth() - oldHealth;
    onHurt.Raise(this, change);
    onHurtServerSide.Raise(fromPlayer, itemType, change);
    // Where a hidden enemy was hit would place it: only those who may see or hear the hit, the two
    // sides of it and the victim's team are told. The kill itself reaches everyone elsewhere.
    const platform::NetworkObject* attacker =
        fromPlayer ? fromPlayer->GetComponent<platform::NetworkObject>() : nullptr;
    session::SightInterest::SendToWitnesses(*this, OnHurtClientRpc, attacker, hurtPoint, change);

    if (damage > kHitEffectMinDamage)
        session::SightInterest::SendToWitnesses(*this, HurtEffectClientRpc, attacker, hurtPoint, hurtPoint,
                                                hurtDirection);

    // One death, one event: a hit on a character that is already dead (or one that was healed after
    // dying) must not make the game modes leave a second body or spawn a second character.
    if (isDead && !wasDead && oldHealth > 0)
        onDeadServerSide.Raise(&gameObject(), fromPlayer, itemType, hurtDirection);
}

void HealthStateManage::Heal(float value) {
    platform::World::Scope scope(world());
    if (!IsServer()) {
        platform::LogWarning("HealthStateManage.Heal on {}: only the server changes health",
                             gameObject().name);
        return;
    }
    if (!std::isfinite(value)) {
        platform::LogWarning("HealthStateManage.Heal on {} refused: the value {} is not finite",
                             gameObject().name, value);
        return;
    }
    SetCurrentHealth(CurrentHealth() + value);
}

void HealthStateManage::OnHurtClient(float damage) {
    // The server (a host too) raised it in Hurt already.
    if (IsServer()) return;
    onHurt.Raise(this, damage);
}

void HealthStateManage::HurtEffectClient(Vec2 hurtPosition, Vec2 hurtDirection) {
    const Vec3 at(hurtPosition.x, hurtPosition.y, 0);
    // The sound and the blood are only heard and seen; the notices below are read by the game too.
    auto create = [&](const platform::TemplateRef& prefab, const char* what) -> GameObject* {
        if (!prefab || !world().presents()) return nullptr;
        try {
            return &world().Instantiate(prefab, at, 0);
        } catch (const platform::LoadError& e) {
            platform::LogError("HealthStateManage on {}: cannot create the {}: {}", gameObject().name, what,
                               e.what());
            return nullptr;
        }
    };
    create(hitSoundPlayerPrefab, "hit sound");
    if (hurtDirection.SqrLength() < 1e-10f) {
        onHurtClientEffectSide.Raise(hurtPosition, 0.0f);
        return;
    }
    const float angle = common::Utils::CalculateClockwiseAngle(transform().up(), hurtDirection);
    onHurtClientEffectSide.Raise(hurtPosition, angle);
    if (GameObject* blood = create(bloodParticlePrefab, "blood effect"))
        if (auto* effect = blood->GetComponentInChildren<platform::ParticleEffect>(true))
            effect->SetForward(hurtDirection);
}

void HealthStateManage::Describe(platform::TypeBuilder<HealthStateManage>& t) {
    t.Field("hitSoundPlayerPrefab", &HealthStateManage::hitSoundPlayerPrefab)
        .Field("bloodParticlePrefab", &HealthStateManage::bloodParticlePrefab)
        .Field("maxHealth", &HealthStateManage::maxHealth)
        .EventField("onDeadServerSide", &HealthStateManage::onDeadServerSide)
        .EventField("onHurt", &HealthStateManage::onHurt)
        .EventField("onHurtServerSide", &HealthStateManage::onHurtServerSide)
        .EventField("onHurtClientEffectSide", &HealthStateManage::onHurtClientEffectSide)
        .EventField("onHealthUpdate", &HealthStateManage::onHealthUpdate)
        .Field("sameTeamDamageCoefficient", &HealthStateManage::sameTeamDamageCoefficient)
        .Field("isDead", &HealthStateManage::isDead)
        .Operation("Heal", &HealthStateManage::Heal);
}

VELKOR_COMPONENT(HealthStateManage);

}  // namespace character
