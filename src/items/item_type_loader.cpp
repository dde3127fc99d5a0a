/*
 * Fills a per-world catalogue of item kinds from JSON records and answers lookups by id. Awake
 * registers the loader as the world's singleton, then takes the parsed records from a process-wide
 * cache and indexes them by id and by kind. The static lookups go through that singleton, so they
 * find nothing until Awake has run.
 */
#include "items/item_type_loader.h"

#include <stdexcept>

#include "character/item_kinds.h"
#include "platform/core/world.h"

namespace items {

ItemTypeLoader* ItemTypeLoader::Instance() {
    return platform::World::Current().Singleton<ItemTypeLoader>();
}

// Null means either that no loader exists or that the id is unknown. The pointer does not own the
// record; the catalogue's reference keeps it alive.
const ItemType* ItemTypeLoader::GetItemType(std::string_view itemTypeId) {
    ItemTypeLoader* loader = Instance();
    if (!loader) return nullptr;
    auto it = loader->ItemTypeDictionary.find(itemTypeId);
    return it == loader->ItemTypeDictionary.end() ? nullptr : it->second.get();
}

const ItemType& ItemTypeLoader::At(std::string_view itemTypeId) const {
    auto it = ItemTypeDictionary.find(itemTypeId);
    if (it == ItemTypeDictionary.end())
        throw std::out_of_range("item type \"" + std::string(itemTypeId) + "\" is not in the catalogue");
    return *it->second;
}

namespace {
// Records are immutable, so every world of the process shares one parse per folder.
// A bad record is reported and left out; the rest of the catalogue still loads.
std::vector<ItemTypeRef> LoadRecords(const std::string& folder) {
    static std::map<std::string, std::vector<ItemTypeRef>> cache;
    // The key includes the asset root, so the same relative folder under another root gets its own
    // entry.
    const std::string key = (platform::Assets::Root() / folder).string();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    std::vector<ItemTypeRef> records;
    std::vector<std::string> files;
    try {
        for (auto& [path, data] : platform::Assets::LoadAll(folder)) {
            try {
                records.push_back(ItemType::FromJson(path, *data));
            } catch (const platform::LoadError& e) {
                platform::LogError("item record skipped: {}", e.what());
            }
        }
    } catch (const std::exception& e) {
        platform::LogError("item catalogue {} cannot be read: {}", folder, e.what());
        // Returns without caching, so the next loader tries the folder again. A folder that was
        // read but had bad records is cached, and those records stay left out for the rest of the
        // process.
        return records;
    }
    cache[key] = records;
    return records;
}
}  // namespace

void ItemTypeLoader::Awake() {
    world().DontDestroyOnLoad(&gameObject());
    world().SetSingleton<ItemTypeLoader>(this);
    for (auto& record : LoadRecords(relativePath)) {
        // The first record with an id wins. Skipping before both insertions keeps the two
        // dictionaries holding the same set of records.
        if (ItemTypeDictionary.contains(record->typeId)) {
            platform::LogWarning("repeated type id on{}", record->typeId);
            continue;
        }
        ItemTypeDictionary[record->typeId] = record;
        ItemTypeListDictionary[record->kind()].push_back(record);
    }
}

void ItemTypeLoader::Describe(platform::TypeBuilder<ItemTypeLoader>& t) {
    t.Field("relativePath", &ItemTypeLoader::relativePath);
}

VELKOR_COMPONENT(ItemTypeLoader);

namespace {
// Character components find the kinds they name in this world's catalogue.
[[maybe_unused]] const bool kItemKindLookupInstalled = [] {
    // Installed once during static initialisation, so the loader is looked up at each call and not
    // captured; the answer follows whichever world is current.
    character::FindItemKind() = [](const std::string& typeId) -> ItemTypeRef {
        ItemTypeLoader* loader = ItemTypeLoader::Instance();
        if (!loader) return nullptr;
        auto it = loader->ItemTypeDictionary.find(typeId);
        return it == loader->ItemTypeDictionary.end() ? nullptr : it->second;
    };
    return true;
}();
}  // namespace

}  // namespace items
