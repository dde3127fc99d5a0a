#pragma once
// The items a character carries: server-only objects made from catalogue kinds and held by the
// character's inventory. A gun keeps its own ammunition between switches and publishes it through
// the character's gun firing while it is in the hand. (The grenade item here is not the thrown
// grenade's component items::Nade.)
#include <cstdint>
#include <memory>

#include "items/item_type.h"
#include "platform/core/event.h"
#include "platform/core/object.h"

namespace platform {
class GameObject;
}

namespace character {
class GunFire;
class NadeThrow;
}  // namespace character

namespace items {
class ItemManage;
}

namespace items::carried {

// Items live in shared ownership (the inventory's slots and hand), so one that removes itself from the
// inventory can keep itself alive until it returns.
class Item : public std::enable_shared_from_this<Item> {
public:
    explicit Item(ItemTypeRef type);
    virtual ~Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    // A new item of the right class for the kind (gun, grenade or cold weapon).
    static std::shared_ptr<Item> Create(ItemTypeRef type);

    // The inventory whose hand holds the item, while equipped.
    platform::Ref<items::ItemManage> ItemManage;
    // The in-hand object, while equipped.
    platform::Ref<platform::GameObject> ItemSceneObject;
    const ItemTypeRef& ItemType() const { return itemType_; }
    // Raised when the item's own state changes.
    platform::Event<Item*> OnStateChanged;

    // Stores both and lets the kind equip itself on the character.
    virtual void Equip(items::ItemManage& itemManage, platform::GameObject& inHand);
    // Lets the kind un-equip itself and returns the in-hand object it held (the caller destroys it).
    virtual platform::GameObject* UnEquip();

private:
    ItemTypeRef itemType_;
};

class Gun : public Item {
public:
    explicit Gun(std::shared_ptr<const items::GunType> type);
    ~Gun() override;

    platform::Ref<character::GunFire> _gunFire;
    const items::GunType& GunType() const { return *gunType_; }

    int32_t AmmoLeft() const { return _ammoLeft; }
    int32_t BackupAmmoLeft() const { return _backupAmmoLeft; }
    // Plain setters: nothing is published until the next state change or equip.
    void SetAmmoLeft(int32_t v) { _ammoLeft = v; }
    void SetBackupAmmoLeft(int32_t v) { _backupAmmoLeft = v; }

    void Equip(items::ItemManage& itemManage, platform::GameObject& inHand) override;
    platform::GameObject* UnEquip() override;

    // Writes the counts into the gun firing's replicated variables while equipped.
    void ResetGunFireState(Item* item);
    // One bullet spent (none at 0).
    void Fired();
    // Refills the magazine from the reserve.
    void Reload();
    // The reserve back to the kind's amount; publishes nothing.
    void FullUpBackUpAmmo();

private:
    void Detach();
    std::shared_ptr<const items::GunType> gunType_;
    int32_t _ammoLeft;
    int32_t _backupAmmoLeft;
};

class ColdWeapon : public Item {
public:
    explicit ColdWeapon(std::shared_ptr<const items::ColdWeaponType> type);
    const items::ColdWeaponType& ColdWeaponType() const { return *coldWeaponType_; }

private:
    std::shared_ptr<const items::ColdWeaponType> coldWeaponType_;
};

class Nade : public Item {
public:
    explicit Nade(std::shared_ptr<const items::NadeType> type);
    ~Nade() override;
    const items::NadeType& NadeType() const { return *_nadeType; }

    void Equip(items::ItemManage& itemManage, platform::GameObject& inHand) override;
    platform::GameObject* UnEquip() override;
    // The grenade in hand has been thrown: it leaves the inventory.
    void OnThrown();

private:
    void Detach();
    std::shared_ptr<const items::NadeType> _nadeType;
    platform::Ref<character::NadeThrow> nadeThrow_;
};

}  // namespace items::carried
