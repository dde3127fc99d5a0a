#pragma once
// Small helpers the game modes share to fill a character's inventory from catalogue ids.
#include <string_view>

#include "items/item_type.h"

namespace platform {
class GameObject;
}

namespace match {

// The catalogue kind for an id, shared (null when the catalogue has no such id).
items::ItemTypeRef LookUpItemType(std::string_view typeId);
// A kind drawn uniformly from the catalogue's kinds of one family (null when there are none).
items::ItemTypeRef RandomItemType(items::ItemType::Kind kind);
// Adds one new item of the kind to the character's inventory; logs and does nothing without a kind
// or an inventory.
void GiveItem(platform::GameObject& character, const items::ItemTypeRef& type);
// The same by catalogue id; a missing id is logged and skipped.
void GiveItem(platform::GameObject& character, std::string_view typeId);

}  // namespace match
