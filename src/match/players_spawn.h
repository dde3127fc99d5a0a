#pragma once
// The free-respawn game mode (server): every client gets a character when it connects; a dead
// player watches its killer and comes back after a fixed delay; kills are rewarded with health and
// grenades. No rounds, no bomb, no sides.
#include <cstdint>
#include <vector>

#include "common/vec.h"
#include "items/item_type.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/core/transform.h"
#include "platform/net/network_manager.h"

namespace match {

class PlayersSpawn : public platform::Component {
public:
    static constexpr float kRespawnDelay = 20;

    platform::TemplateRef playerPrefab;
    platform::TemplateRef respawnSoundPlayerPrefab;
    platform::Ref<platform::GameObject> spawnPoints;

    void OnClientConnected(platform::NetworkClient record);
    // Spawns a character at a random spawn point as the client's player object, with its loadout.
    platform::GameObject* SpawnCharacter(uint64_t clientId);

    const std::vector<uint64_t>& respawnClientIds() const { return _respawnClientIds; }
    const std::vector<float>& respawnTimeLefts() const { return _respawnTimeLefts; }

    void FixedUpdate() override;
    static void Describe(platform::TypeBuilder<PlayersSpawn>& t);

private:
    void KillReward(platform::GameObject* killed, platform::GameObject* killer, items::ItemTypeRef itemType,
                    common::Vec2 hurtDirection);
    void RespawnCharacter(platform::GameObject* killed, platform::GameObject* killer,
                          items::ItemTypeRef itemType, common::Vec2 hurtDirection);
    bool IsServer() const;

    std::vector<uint64_t> _respawnClientIds;
    std::vector<float> _respawnTimeLefts;
};

}  // namespace match
