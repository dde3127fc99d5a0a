#pragma once
// What a bot knows it carries: the kinds its own client has been told were added to and removed from
// its character's inventory (as the HUD learns them), and the last ammunition it saw for each gun.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "items/item_type.h"

namespace bots {

enum class NadeRole { Explosive, Flash, Smoke, Fire };

class Inventory {
public:
    void Clear();
    void Added(const items::ItemTypeRef& kind);
    void Removed(const items::ItemTypeRef& kind);

    const items::GunType* mainWeapon() const { return main_; }
    const items::GunType* secondWeapon() const { return second_; }
    bool hasColdWeapon() const { return cold_ != nullptr; }
    // The carried grenades' ids in the order they were given.
    const std::vector<std::string>& nades() const { return nades_; }
    bool HasNade(NadeRole role) const;

    // Bullets (magazine + reserve) last seen for a gun kind; -1 when never seen.
    int32_t KnownAmmo(const items::GunType* gun) const;
    void SeeAmmo(const items::GunType* gun, int32_t total);

    // The role of a grenade kind, from its id.
    static NadeRole RoleOf(const std::string& typeId);

private:
    const items::GunType* main_ = nullptr;
    const items::GunType* second_ = nullptr;
    const items::ItemType* cold_ = nullptr;
    // The records stay alive while held.
    std::vector<items::ItemTypeRef> held_;
    std::vector<std::string> nades_;
    std::map<std::string, int32_t> ammo_;
};

}  // namespace bots
