/*
 * Server-side items that tie a catalogue kind to a character while they are in its hand.
 * Item::Create picks the class for a kind; Equip stores the inventory and in-hand object and then
 * lets the kind act, and UnEquip undoes this and hands the object back. Gun and Nade also
 * subscribe to events of the character's components on Equip and drop them through Detach. A gun's
 * own counts are the source, and each state change copies them to GunFire.
 */
#include "items/carried_items.h"

#include <stdexcept>

#include "character/gun_fire.h"
#include "character/nade_throw.h"
#include "items/item_manage.h"
#include "platform/core/game_object.h"

namespace items::carried {

// ---------------------------------------------------------------- Item

Item::Item(ItemTypeRef type) : itemType_(std::move(type)) {
    // The base is built first, so a null kind throws here before Gun's initialisers read the
    // ammunition amounts from it.
    if (!itemType_) throw std::invalid_argument("an item needs an item kind");
}

std::shared_ptr<Item> Item::Create(ItemTypeRef type) {
    if (!type) throw std::invalid_argument("an item needs an item kind");
    if (auto gun = std::dynamic_pointer_cast<const items::GunType>(type)) return std::make_shared<Gun>(gun);
    if (auto nade = std::dynamic_pointer_cast<const items::NadeType>(type))
        return std::make_shared<Nade>(nade);
    if (auto cold = std::dynamic_pointer_cast<const items::ColdWeaponType>(type))
        return std::make_shared<ColdWeapon>(cold);
    // A kind that is none of the three is refused, so Create never returns null.
    throw std::invalid_argument("item kind \"" + type->typeId + "\" is of no carried kind");
}

void Item::Equip(items::ItemManage& itemManage, platform::GameObject& inHand) {
    ItemManage = &itemManage;
    ItemSceneObject = &inHand;
    itemType_->Equip(itemManage, inHand);
}

platform::GameObject* Item::UnEquip() {
    // The kind is told only if the inventory still exists; the references are cleared either way.
    if (items::ItemManage* inventory = ItemManage.get()) itemType_->UnEquip(*inventory);
    platform::GameObject* inHand = ItemSceneObject.get();
    ItemManage = nullptr;
    ItemSceneObject = nullptr;
    return inHand;
}

// ---------------------------------------------------------------- Gun

Gun::Gun(std::shared_ptr<const items::GunType> type)
    : Item(type),
      gunType_(std::move(type)),
      _ammoLeft(gunType_->ammoPerClip),
      _backupAmmoLeft(gunType_->backupAmmo) {
    // The gun listens to its own event, so Fired and Reload publish the new counts just by raising
    // it.
    OnStateChanged.Add(this, &Gun::ResetGunFireState);
}

Gun::~Gun() {
    // The events hold a pointer to this gun, so the subscriptions must go before it does.
    Detach();
}

void Gun::Detach() {
    if (character::GunFire* gunFire = _gunFire.get()) {
        gunFire->Reloaded.Remove(this, &Gun::Reload);
        gunFire->Fired.Remove(this, &Gun::Fired);
    }
    _gunFire = nullptr;
}

void Gun::Equip(items::ItemManage& itemManage, platform::GameObject& inHand) {
    Item::Equip(itemManage, inHand);
    // Drops an earlier subscription first; otherwise equipping twice could make one shot cost two
    // bullets.
    Detach();
    _gunFire = itemManage.GetComponent<character::GunFire>();
    if (character::GunFire* gunFire = _gunFire.get()) {
        gunFire->Reloaded.Add(this, &Gun::Reload);
        gunFire->Fired.Add(this, &Gun::Fired);
    }
    // GunFire belongs to the character and may still show the previous gun's counts, so this gun's
    // are written at once.
    ResetGunFireState(this);
}

platform::GameObject* Gun::UnEquip() {
    Detach();
    return Item::UnEquip();
}

void Gun::ResetGunFireState(Item*) {
    character::GunFire* gunFire = _gunFire.get();
    if (!gunFire) return;
    gunFire->ammoLeft.SetValue(_ammoLeft);
    gunFire->backupAmmoLeft.SetValue(_backupAmmoLeft);
}

void Gun::Fired() {
    if (_ammoLeft <= 0) return;
    _ammoLeft -= 1;
    OnStateChanged.Raise(this);
}

void Gun::Reload() {
    if (_backupAmmoLeft == 0) return;
    // With 30 per clip, 12 loaded and 50 in reserve, `need` is 18: the magazine becomes 30 and the
    // reserve 50 + 12 - 30 = 32. With only 10 in reserve, the magazine becomes 22 and the reserve
    // 0.
    const int32_t need = gunType_->ammoPerClip - _ammoLeft;
    if (_backupAmmoLeft < need) {
        _ammoLeft += _backupAmmoLeft;
        _backupAmmoLeft = 0;
    } else {
        _backupAmmoLeft = _backupAmmoLeft + _ammoLeft - gunType_->ammoPerClip;
        _ammoLeft = gunType_->ammoPerClip;
    }
    OnStateChanged.Raise(this);
}

void Gun::FullUpBackUpAmmo() {
    _backupAmmoLeft = gunType_->backupAmmo;
}

// ---------------------------------------------------------------- ColdWeapon

ColdWeapon::ColdWeapon(std::shared_ptr<const items::ColdWeaponType> type)
    : Item(type), coldWeaponType_(std::move(type)) {}

// ---------------------------------------------------------------- Nade

Nade::Nade(std::shared_ptr<const items::NadeType> type) : Item(type), _nadeType(std::move(type)) {}

Nade::~Nade() {
    Detach();
}

void Nade::Detach() {
    if (character::NadeThrow* nadeThrow = nadeThrow_.get()) nadeThrow->onThrown.Remove(this, &Nade::OnThrown);
    nadeThrow_ = nullptr;
}

void Nade::Equip(items::ItemManage& itemManage, platform::GameObject& inHand) {
    Item::Equip(itemManage, inHand);
    Detach();
    // Only the server listens for the throw, since it is the one to take the item out of the
    // inventory.
    if (!itemManage.IsServer()) return;
    nadeThrow_ = itemManage.GetComponent<character::NadeThrow>();
    if (character::NadeThrow* nadeThrow = nadeThrow_.get()) nadeThrow->onThrown.Add(this, &Nade::OnThrown);
}

platform::GameObject* Nade::UnEquip() {
    Detach();
    return Item::UnEquip();
}

void Nade::OnThrown() {
    // Removing the item can release the last other reference to it. This one keeps the object
    // alive until the handler returns.
    const std::shared_ptr<Item> keep = weak_from_this().lock();
    if (items::ItemManage* inventory = ItemManage.get()) inventory->RemoveItemInHand();
}

}  // namespace items::carried
