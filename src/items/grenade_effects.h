#pragma once
// What the grenade effects share: the thrower's current character, catalogue records named by the
// effects, and one-shot effect objects.
#include <cstdint>
#include <string_view>

#include "common/vec.h"
#include "items/item_type.h"
#include "platform/core/field_codec.h"

namespace platform {
class GameObject;
class NetworkManager;
class Transform;
}  // namespace platform

namespace items {

// The player object of a client (its current character), or null when it has none.
platform::GameObject* PlayerObjectOf(const platform::NetworkManager& net, uint64_t clientId);

// The catalogue record of a kind an effect names when it hurts; null (logged once per world) when
// the catalogue lacks it, so the damage is still dealt.
ItemTypeRef CatalogueKind(std::string_view typeId, std::string_view who);

// Creates a template instance (sound or visual) at a world pose, optionally under a parent; null,
// logged, when there is none or it cannot be made. Null, silently, in a world that presents nothing.
platform::GameObject* CreateEffect(const platform::TemplateRef& prefab, common::Vec3 position, float rotation,
                                   std::string_view who, platform::Transform* parent = nullptr);

}  // namespace items
