/*
 * Runs a free-respawn game on the server. A connecting client gets a character at a random spawn
 * point, and that character's death event leads to KillReward for the killer and RespawnCharacter
 * for the dead. RespawnCharacter queues the owner's id with a time left, and FixedUpdate counts
 * the queue down and calls SpawnCharacter again. The ids and times sit in two vectors matched by
 * index, so an entry must be added to or erased from both together.
 */
#include "match/players_spawn.h"

#include "character/health_state_manage.h"
#include "items/item_manage.h"
#include "match/loadout.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_object.h"
#include "presentation/player_binder.h"
#include "session/network_notices.h"
#include "session/player_info.h"
#include "session/rpc_targets.h"
#include "session/sight_interest.h"

namespace match {

bool PlayersSpawn::IsServer() const {
    auto* net = world().Find<platform::NetworkManager>();
    return net && net->IsServer();
}

void PlayersSpawn::OnClientConnected(platform::NetworkClient record) {
    if (!IsServer()) return;
    SpawnCharacter(record.clientId);
}

platform::GameObject* PlayersSpawn::SpawnCharacter(uint64_t clientId) {
    platform::Transform* points = spawnPoints ? &spawnPoints->transform() : nullptr;
    // Range and GetChild need at least one child, so an empty container stops here and the client
    // is left without a character.
    if (!points || points->childCount() == 0) {
        platform::LogError("PlayersSpawn: no spawn points, client {} gets no character", clientId);
        return nullptr;
    }
    platform::Transform* point = points->GetChild(world().random().Range(0, points->childCount()));
    platform::GameObject& character = world().Instantiate(playerPrefab, point->position(), point->rotation());
    if (auto* health = character.GetComponent<character::HealthStateManage>()) {
        // The reward handler is added ahead of the respawn handler because it still looks up the
        // killed character's player info, while RespawnCharacter destroys that character.
        health->onDeadServerSide.Add(this, &PlayersSpawn::KillReward);
        health->onDeadServerSide.Add(this, &PlayersSpawn::RespawnCharacter);
    }
    if (auto* no = character.GetComponent<platform::NetworkObject>())
        no->SpawnAsPlayerObject(clientId, false);

    GiveItem(character, RandomItemType(items::ItemType::Kind::Gun));
    for (const char* id : {"ct_knife", "incgrenade", "smoke_grenade", "hegrenade", "flashbang"})
        GiveItem(character, id);

    if (respawnSoundPlayerPrefab) {
        platform::GameObject& sound = world().Instantiate(respawnSoundPlayerPrefab, point->position(), 0);
        if (auto* no = sound.GetComponent<platform::NetworkObject>()) {
            // It plays where the character appears: only for those who may see or hear it there.
            session::SightInterest::FollowSoundIn(world(), *no, clientId, point->position().xy());
            no->SpawnWithOwnership(clientId, false);
        }
    }
    return &character;
}

void PlayersSpawn::KillReward(platform::GameObject* killed, platform::GameObject* killer,
                              items::ItemTypeRef itemType, common::Vec2) {
    if (!killer) return;
    if (auto* health = killer->GetComponent<character::HealthStateManage>()) health->Heal(100);
    // The limit is tested before the gift: a killer with 2 grenades goes up to 3, and one with 3
    // gets no more this way.
    if (auto* inventory = killer->GetComponent<items::ItemManage>();
        inventory && inventory->GetNadeCount() <= 2)
        GiveItem(*killer, RandomItemType(items::ItemType::Kind::Nade));
    if (auto* ui = session::NetworkUIUpdater::Instance())
        ui->NewKillInfo(session::PlayerInfo::GetPlayerInfo(killed),
                        session::PlayerInfo::GetPlayerInfo(killer), itemType.get());
}

void PlayersSpawn::RespawnCharacter(platform::GameObject* killed, platform::GameObject* killer,
                                    items::ItemTypeRef, common::Vec2) {
    if (!killed) return;
    auto* no = killed->GetComponent<platform::NetworkObject>();
    if (!no) return;
    // The owner's id is read before Destroy because the queue below outlives the character and
    // holds nothing but that id.
    const uint64_t owner = no->OwnerClientId();
    // The call runs on the killer's binder but is sent to the dead player's client alone, which
    // ties that client's view to the killer while it waits.
    if (killer)
        if (auto* binder = killer->GetComponent<presentation::PlayerBinder>())
            binder->BindPlayerClientRpc(false, common::Utils::GetClientRpcParamsForOneTargetClient(owner));
    world().Destroy(killed);
    _respawnClientIds.push_back(owner);
    _respawnTimeLefts.push_back(kRespawnDelay);
}

void PlayersSpawn::FixedUpdate() {
    if (!IsServer()) return;
    auto& net = world().Get<platform::NetworkManager>();
    const float step = static_cast<float>(world().fixedDeltaTime);
    // The index moves on only past entries that still wait. Erasing entry 0 slides entry 1 into
    // its place, so with times 0.01 and 5 and a step of 0.02 the first respawns and the second,
    // now at index 0, drops to 4.98 in the same pass.
    for (size_t i = 0; i < _respawnClientIds.size();) {
        const float left = _respawnTimeLefts[i] - step;
        if (left > 0) {
            _respawnTimeLefts[i] = left;
            ++i;
            continue;
        }
        // The entry is copied out and erased before the spawn, so the two vectors match again by
        // the time SpawnCharacter runs.
        const uint64_t clientId = _respawnClientIds[i];
        _respawnClientIds.erase(_respawnClientIds.begin() + static_cast<std::ptrdiff_t>(i));
        _respawnTimeLefts.erase(_respawnTimeLefts.begin() + static_cast<std::ptrdiff_t>(i));
        // A client that left meanwhile gets nothing.
        if (net.GetConnectedClient(clientId)) SpawnCharacter(clientId);
    }
}

void PlayersSpawn::Describe(platform::TypeBuilder<PlayersSpawn>& t) {
    t.Field("playerPrefab", &PlayersSpawn::playerPrefab)
        .Field("respawnSoundPlayerPrefab", &PlayersSpawn::respawnSoundPlayerPrefab)
        .Field("spawnPoints", &PlayersSpawn::spawnPoints)
        .Operation("OnClientConnected", &PlayersSpawn::OnClientConnected);
}

VELKOR_COMPONENT(PlayersSpawn);

}  // namespace match
