#pragma once
// Item kinds as the character layer sees them: handles it passes on (a death's weapon) without
// looking inside, and a lookup by id for the few components that name one (the bomb names "c4").
// The item catalogue (items) installs the lookup from a static initialiser.
#include <functional>
#include <memory>
#include <string>

namespace items {
class ItemType;
using ItemTypeRef = std::shared_ptr<const ItemType>;
}  // namespace items

namespace character {

// The loaded catalogue's kind of that id, or null (no such kind, no catalogue).
using ItemKindLookup = std::function<items::ItemTypeRef(const std::string& typeId)>;
ItemKindLookup& FindItemKind();

}  // namespace character
