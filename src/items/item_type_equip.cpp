// How each item kind equips itself on the character that takes it into its hand: it copies its numbers
// and references into the character component that uses them and switches that component on.
#include "character/cold_weapon_control.h"
#include "character/gun_fire.h"
#include "character/movement_control.h"
#include "character/nade_throw.h"
#include "character/recoil_simulate.h"
#include "items/item_manage.h"
#include "items/item_type.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"

namespace items {

namespace {

// Looks on the in-hand object itself first and only then among its children, so an animator on the
// root wins over one nested deeper. The result may be null, and the Equip methods store it without
// a check.
platform::Animator* AnimatorOf(platform::GameObject& inHand) {
    if (auto* a = inHand.GetComponent<platform::Animator>()) return a;
    return inHand.GetComponentInChildren<platform::Animator>(true);
}

}  // namespace

void ItemType::EquipCommon(ItemManage& inventory) const {
    if (auto* movement = inventory.GetComponent<character::MovementControl>())
        movement->speedCoefficient = speedCoefficient;
}

// Writes the neutral value 1, not the value from before equipping. It must therefore run before
// the next item's EquipCommon, or it would wipe out that item's coefficient.
void ItemType::UnEquipCommon(ItemManage& inventory) const {
    if (auto* movement = inventory.GetComponent<character::MovementControl>()) movement->speedCoefficient = 1;
}

// ---------------------------------------------------------------- guns

void GunType::Equip(ItemManage& inventory, platform::GameObject& inHand) const {
    EquipCommon(inventory);
    if (auto* gunFire = inventory.GetComponent<character::GunFire>()) {
        // Enable runs before the assignments below, so anything it reads from these fields is
        // still what was there earlier.
        gunFire->Enable();
        gunFire->gunAnimator = AnimatorOf(inHand);
        gunFire->fireSoundPlayerPrefab = fireSoundPlayerPrefab;
        gunFire->fullAuto = fullAuto;
        gunFire->fireInterval = fireInterval;
        gunFire->continuityFireInterval = continuityFireInterval;
        gunFire->ammoPerClip = ammoPerClip;
        // Scatter and damage are the server's to decide; pure clients never hold them.
        if (inventory.IsServer()) {
            gunFire->SetDamageAttenuationByDistanceCurve(damageAttenuationByDistanceCurve);
            gunFire->randomScatteringRangeCurve = randomScatteringRangeCurve;
            gunFire->continuityFireRandomScatteringRangeCurve = continuityFireRandomScatteringRangeCurve;
            gunFire->maxHitPlayerNumber = maxHitPlayerNumber;
        }
    }
    // Filled independently of GunFire and outside the server check, so a peer that equips the gun
    // gets the recoil data even if it is a pure client. The clip size goes to both components and
    // has to stay equal in them.
    if (auto* recoil = inventory.GetComponent<character::RecoilSimulate>()) {
        recoil->maxBullet = ammoPerClip;
        recoil->recoverSpeedCurve = recoverSpeedCurve;
        recoil->recoilAngleChangeCurve = recoilAngleChangeCurve;
        recoil->recoilAnimationCurve = recoilAnimationCurve;
        recoil->recoilTime = recoilTime;
    }
}

void GunType::UnEquip(ItemManage& inventory) const {
    if (auto* gunFire = inventory.GetComponent<character::GunFire>()) gunFire->Disable();
}

// ---------------------------------------------------------------- grenades

void NadeType::Equip(ItemManage& inventory, platform::GameObject& inHand) const {
    EquipCommon(inventory);
    if (auto* nadeThrow = inventory.GetComponent<character::NadeThrow>()) {
        nadeThrow->Enable();
        nadeThrow->animator = AnimatorOf(inHand);
        // Nade::OnSetItemType looks a grenade up by such an id and accepts only a grenade kind, so
        // the id and the prefab should come from the same record.
        nadeThrow->itemTypeId = typeId;
        nadeThrow->nadePrefab = nadePrefab;
    }
}

void NadeType::UnEquip(ItemManage& inventory) const {
    // Only the switch changes here; the animator, type id and prefab stay in the component until
    // another grenade's Equip overwrites them.
    if (auto* nadeThrow = inventory.GetComponent<character::NadeThrow>()) nadeThrow->Disable();
    UnEquipCommon(inventory);
}

// ---------------------------------------------------------------- cold weapons

void ColdWeaponType::Equip(ItemManage& inventory, platform::GameObject& inHand) const {
    // The speed coefficient is the only number taken from a cold weapon's record;
    // ColdWeaponControl receives just the animator.
    EquipCommon(inventory);
    if (auto* melee = inventory.GetComponent<character::ColdWeaponControl>()) {
        melee->Enable();
        melee->animator = AnimatorOf(inHand);
    }
}

void ColdWeaponType::UnEquip(ItemManage& inventory) const {
    UnEquipCommon(inventory);
    if (auto* melee = inventory.GetComponent<character::ColdWeaponControl>()) melee->Disable();
}

}  // namespace items
