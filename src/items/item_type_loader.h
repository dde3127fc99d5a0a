#pragma once
// The item catalogue: every item-kind record under a resource folder, loaded when the loader is
// created and kept for the rest of the world's life.
#include <map>
#include <string>
#include <vector>

#include "items/item_type.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace items {

class ItemTypeLoader : public platform::Component {
public:
    // The loader created last in the current world.
    static ItemTypeLoader* Instance();
    // The record with that id, or null.
    static const ItemType* GetItemType(std::string_view itemTypeId);

    std::string relativePath = "items";
    std::map<std::string, ItemTypeRef, std::less<>> ItemTypeDictionary;
    // Per concrete kind, the records of exactly that kind in load order; a kind without records has no entry.
    std::map<ItemType::Kind, std::vector<ItemTypeRef>> ItemTypeListDictionary;

    // Direct lookup by an id fixed by the system or received from a peer; throws std::out_of_range
    // naming the id when the catalogue lacks it, which fails only the calling operation.
    const ItemType& At(std::string_view itemTypeId) const;

    void Awake() override;
    static void Describe(platform::TypeBuilder<ItemTypeLoader>& t);
};

}  // namespace items
