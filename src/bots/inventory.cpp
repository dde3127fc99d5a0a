/*
 * Keeps a bot's picture of what it carries, built from what it is told. Added and Removed update
 * the weapon slots and the grenade list, SeeAmmo records totals by gun type, and the queries
 * answer from these. A null kind or gun changes nothing.
 */
#include "bots/inventory.h"

#include <algorithm>

namespace bots {

void Inventory::Clear() {
    main_ = second_ = nullptr;
    cold_ = nullptr;
    held_.clear();
    nades_.clear();
    ammo_.clear();
}

void Inventory::Added(const items::ItemTypeRef& kind) {
    if (!kind) return;
    held_.push_back(kind);
    switch (kind->kind()) {
        case items::ItemType::Kind::Gun: {
            const auto* gun = static_cast<const items::GunType*>(kind.get());
            (gun->isMainWeapon ? main_ : second_) = gun;
            // A newly gained gun has an unknown total, so KnownAmmo returns -1 until the next
            // SeeAmmo, not an old count.
            ammo_.erase(gun->typeId);
            break;
        }
        case items::ItemType::Kind::Nade:
            nades_.push_back(kind->typeId);
            break;
        case items::ItemType::Kind::ColdWeapon:
            cold_ = kind.get();
            break;
    }
}

void Inventory::Removed(const items::ItemTypeRef& kind) {
    if (!kind) return;
    switch (kind->kind()) {
        case items::ItemType::Kind::Gun:
            // Compared by type id, so removing a gun that is in neither slot clears nothing.
            if (main_ && main_->typeId == kind->typeId) main_ = nullptr;
            if (second_ && second_->typeId == kind->typeId) second_ = nullptr;
            break;
        case items::ItemType::Kind::Nade:
            // Takes out one entry: of two equal grenades, one remains.
            if (auto it = std::find(nades_.begin(), nades_.end(), kind->typeId); it != nades_.end())
                nades_.erase(it);
            break;
        case items::ItemType::Kind::ColdWeapon:
            if (cold_ && cold_->typeId == kind->typeId) cold_ = nullptr;
            break;
    }
}

bool Inventory::HasNade(NadeRole role) const {
    return std::any_of(nades_.begin(), nades_.end(),
                       [&](const std::string& id) { return RoleOf(id) == role; });
}

int32_t Inventory::KnownAmmo(const items::GunType* gun) const {
    if (!gun) return 0;
    auto it = ammo_.find(gun->typeId);
    return it == ammo_.end() ? -1 : it->second;
}

void Inventory::SeeAmmo(const items::GunType* gun, int32_t total) {
    if (gun) ammo_[gun->typeId] = total;
}

NadeRole Inventory::RoleOf(const std::string& typeId) {
    // The first match wins, so an id holding both smoke and fire is Smoke; one with no known piece
    // is Explosive.
    if (typeId.find("flash") != std::string::npos) return NadeRole::Flash;
    if (typeId.find("smoke") != std::string::npos) return NadeRole::Smoke;
    if (typeId.find("inc") != std::string::npos || typeId.find("molotov") != std::string::npos ||
        typeId.find("fire") != std::string::npos)
        return NadeRole::Fire;
    return NadeRole::Explosive;
}

}  // namespace bots
