#pragma once
// The knife in a character's hand: the owner reports its buttons, the server drives the knife's
// animator (mirrored to every client), and when the animation says a blow lands the server casts a
// short ray from the character's own collider in the rewound scene and hurts what it meets, harder
// from behind. A sound for air, wall or flesh is played on every client.
#include <cstdint>
#include <string>

#include "common/vec.h"
#include "platform/anim/animator.h"
#include "platform/core/field_codec.h"
#include "platform/core/registry.h"
#include "platform/net/rpc.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_types.h"

namespace character {

class ColdWeaponControl : public platform::NetworkBehaviour {
public:
    platform::TemplateRef hitAirSoundPlayerPrefab;
    platform::TemplateRef hitWallSoundPlayerPrefab;
    platform::TemplateRef hitPlayerSoundPlayerPrefab;
    platform::TemplateRef hardAttackHitPlayerSoundPlayerPrefab;
    // The animator of the knife in hand; set by the knife kind's Equip.
    platform::Ref<platform::Animator> animator;
    platform::ContactFilter2D contactFilter;
    float hitDistance = 1;
    // Full width in degrees of the cone behind a target in which a strike counts as from behind.
    float backAngle = 90;
    float attackDamage = 20;
    float backAttackDamage = 40;
    float hardAttackDamage = 40;
    float backHardAttackDamage = 100;
    std::string attackParameterName = "Attack";
    std::string hardAttackParameterName = "HardAttack";
    std::string attackedParameterName = "Attacked";
    std::string hardAttackedParameterName = "HardAttacked";
    std::string lookAtParameterName = "LookAt";
    // Server-side permission; the round rules and defusing clear it.
    bool canAttack = true;

    platform::ServerRpc<bool, float> AttackServerRpc{this, "AttackServerRpc",
                                                     &ColdWeaponControl::OnAttackServer};
    platform::ServerRpc<bool, float> HardAttackServerRpc{this, "HardAttackServerRpc",
                                                         &ColdWeaponControl::OnHardAttackServer};
    platform::ServerRpc<> LookAtServerRpc{this, "LookAtServerRpc", &ColdWeaponControl::OnLookAtServer};
    platform::ClientRpc<bool> AttackClientRpc{this, "AttackClientRpc", &ColdWeaponControl::OnAttackClient};
    platform::ClientRpc<bool> HardAttackClientRpc{this, "HardAttackClientRpc",
                                                  &ColdWeaponControl::OnHardAttackClient};
    platform::ClientRpc<> LookAtClientRpc{this, "LookAtClientRpc", &ColdWeaponControl::OnLookAtClient};
    platform::ClientRpc<> HitAirSoundClientRpc{this, "HitAirSoundClientRpc",
                                               &ColdWeaponControl::OnHitAirSound};
    platform::ClientRpc<> HitWallSoundClientRpc{this, "HitWallSoundClientRpc",
                                                &ColdWeaponControl::OnHitWallSound};
    platform::ClientRpc<> HitPlayerSoundClientRpc{this, "HitPlayerSoundClientRpc",
                                                  &ColdWeaponControl::OnHitPlayerSound};
    platform::ClientRpc<> HardAttackHitPlayerSoundClientRpc{this, "HardAttackHitPlayerSoundClientRpc",
                                                            &ColdWeaponControl::OnHardAttackHitPlayerSound};

    // Called by the knife kind's Equip and UnEquip on every peer; on the owner they also show or hide
    // the HUD's fire, second-fire and look-at buttons.
    // Server: a client that missed the hand's state (it was out of its interest) gets it as it is now.
    void ResendTo(uint64_t clientId);
    void Enable();
    void Disable();

    // The back-stab test: whether an attacker at `attackerPosition` stands inside the cone of full
    // width `backAngle` degrees behind a target at `targetPosition` facing `targetUp` (inclusive).
    static bool IsFromBehind(common::Vec3 attackerPosition, common::Vec3 targetPosition,
                             common::Vec2 targetUp, float backAngle);

    void Awake() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<ColdWeaponControl>& t);

private:
    void OnAttackServer(bool attackState, float clientTime);
    void OnHardAttackServer(bool attackState, float clientTime);
    void OnLookAtServer();
    void OnAttackClient(bool attackState);
    void OnHardAttackClient(bool attackState);
    void OnLookAtClient();
    void OnHitAirSound();
    void OnHitWallSound();
    void OnHitPlayerSound();
    void OnHardAttackHitPlayerSound();

    // Casts the strike ray in the scene as the attacker saw it and deals the blow.
    void Strike(bool hard);
    void PlaySound(const platform::TemplateRef& prefab, const char* what);

    platform::Ref<platform::Collider2D> _selfCollider;
    float _attackClientTime = 0;
    double _attackStartTime = 0;
    float _hardAttackClientTime = 0;
    double _hardAttackStartTime = 0;
};

}  // namespace character
