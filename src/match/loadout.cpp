/*
 * Turns item ids and kinds from the catalogue into items a character carries. A lookup by id or a
 * random draw by kind takes a shared type from the ItemTypeLoader instance, and GiveItem creates a
 * new item of that type for the character's ItemManage. A miss travels on as null until GiveItem
 * logs it and stops.
 */
#include "match/loadout.h"

#include "items/carried_items.h"
#include "items/item_manage.h"
#include "items/item_type_loader.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace match {

items::ItemTypeRef LookUpItemType(std::string_view typeId) {
    items::ItemTypeLoader* loader = items::ItemTypeLoader::Instance();
    if (!loader) return nullptr;
    auto it = loader->ItemTypeDictionary.find(typeId);
    return it == loader->ItemTypeDictionary.end() ? nullptr : it->second;
}

items::ItemTypeRef RandomItemType(items::ItemType::Kind kind) {
    items::ItemTypeLoader* loader = items::ItemTypeLoader::Instance();
    if (!loader) return nullptr;
    auto it = loader->ItemTypeListDictionary.find(kind);
    if (it == loader->ItemTypeListDictionary.end() || it->second.empty()) return nullptr;
    const auto& list = it->second;
    // The index relies on Range leaving out its upper bound: a list of 3 gives 0, 1 or 2.
    return list[static_cast<size_t>(
        platform::World::Current().random().Range(0, static_cast<int32_t>(list.size())))];
}

void GiveItem(platform::GameObject& character, const items::ItemTypeRef& type) {
    auto* inventory = character.GetComponent<items::ItemManage>();
    // With both lacking, the warning names the item kind, since the type is tested first.
    if (!type || !inventory) {
        platform::LogWarning("cannot give an item to {}: {}", character.name,
                             type ? "it has no inventory" : "no such item kind");
        return;
    }
    inventory->AddItem(items::carried::Item::Create(type));
}

void GiveItem(platform::GameObject& character, std::string_view typeId) {
    items::ItemTypeRef type = LookUpItemType(typeId);
    if (!type) {
        platform::LogWarning("cannot give item \"{}\" to {}: the catalogue has no such id", typeId,
                             character.name);
        return;
    }
    GiveItem(character, type);
}

}  // namespace match
