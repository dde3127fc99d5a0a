#include "items/grenade_effects.h"

#include <string>

#include "items/item_type_loader.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"

namespace items {

platform::GameObject* PlayerObjectOf(const platform::NetworkManager& net, uint64_t clientId) {
    platform::NetworkObject* player = net.GetPlayerNetworkObject(clientId);
    return player ? &player->gameObject() : nullptr;
}

ItemTypeRef CatalogueKind(std::string_view typeId, std::string_view who) {
    if (ItemTypeLoader* loader = ItemTypeLoader::Instance()) {
        auto it = loader->ItemTypeDictionary.find(typeId);
        if (it != loader->ItemTypeDictionary.end()) return it->second;
    }
    platform::World::Current().log().WarningOnce(
        std::string("grenadeEffects.noKind.") + std::string(typeId),
        fmt::format("{}: the item catalogue has no \"{}\"; its damage names no weapon", who, typeId));
    return nullptr;
}

platform::GameObject* CreateEffect(const platform::TemplateRef& prefab, common::Vec3 position, float rotation,
                                   std::string_view who, platform::Transform* parent) {
    if (!prefab || !platform::World::Current().presents()) return nullptr;
    try {
        return &platform::World::Current().Instantiate(prefab, position, rotation, parent);
    } catch (const platform::LoadError& e) {
        platform::LogError("{}: cannot create {}: {}", who, prefab.path, e.what());
        return nullptr;
    }
}

}  // namespace items
