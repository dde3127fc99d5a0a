#pragma once
// The per-client player record: nickname, side and preferred weapons, on its own small network
// object owned by the client. Every peer keeps a registry of the records by client id.
#include <map>
#include <string>

#include "common/team.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_variable.h"
#include "platform/net/rpc.h"
#include "session/network_string.h"

namespace session {

class PlayerInfo : public platform::NetworkBehaviour {
public:
    using Dictionary = std::map<uint64_t, platform::Ref<PlayerInfo>>;
    // Every record spawned on this peer (per world).
    static Dictionary& PlayerInfoDictionary();
    // The record the local client owns; none on a dedicated server.
    static PlayerInfo* ClientInstance();

    static PlayerInfo* GetPlayerInfo(uint64_t clientId);
    // The record of the owner of the object's network object (typically a character).
    static PlayerInfo* GetPlayerInfo(const platform::GameObject* sceneObject);
    static PlayerInfo* GetPlayerInfo(const platform::NetworkObject* networkObject);
    // The character (player object) of this record's owner, or null.
    platform::NetworkObject* GetPlayerObject() const;

    platform::NetworkVariable<NetworkString> nickname{this};
    platform::NetworkVariable<common::Team> teamSide{this, common::Team::None};
    std::string nameSettingKey = "nickname";
    platform::NetworkVariable<NetworkString> ctMainWeapon{this,
                                                          {},
                                                          platform::NetworkVariableReadPermission::Everyone,
                                                          platform::NetworkVariableWritePermission::Owner};
    platform::NetworkVariable<NetworkString> tMainWeapon{this,
                                                         {},
                                                         platform::NetworkVariableReadPermission::Everyone,
                                                         platform::NetworkVariableWritePermission::Owner};
    platform::NetworkVariable<NetworkString> ctSubmachineGun{
        this,
        {},
        platform::NetworkVariableReadPermission::Everyone,
        platform::NetworkVariableWritePermission::Owner};
    platform::NetworkVariable<NetworkString> tSubmachineGun{this,
                                                            {},
                                                            platform::NetworkVariableReadPermission::Everyone,
                                                            platform::NetworkVariableWritePermission::Owner};
    std::string ctMainWeaponSettingKey = "ctMainWeapon";
    std::string tMainWeaponSettingKey = "tMainWeapon";
    std::string ctSubmachineGunSettingKey = "ctSubmachineGun";
    std::string tSubmachineGunSettingKey = "tSubmachineGun";

    platform::ServerRpc<std::string> UpdateNickNameServerRpc{this, "UpdateNickNameServerRpc",
                                                             &PlayerInfo::OnUpdateNickName};

    // The stored nickname for received text: trimmed; cut to 10 UTF-16 units (never inside a
    // surrogate pair); "名称不能为空" when empty.
    static std::string NicknameRule(const std::string& received);

    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;
    static void Describe(platform::TypeBuilder<PlayerInfo>& t);

private:
    void OnUpdateNickName(const std::string& nicknameStr);
    static std::string ReadSetting(const std::string& key);
};

// Creates a client's record when it connects and marks it for deletion when it leaves (server).
class PlayerInfoCreator : public platform::Component {
public:
    platform::TemplateRef playerInfoPrefab;
    void OnClientConnected(platform::NetworkClient record);
    void OnClientDisconnected(platform::NetworkClient record);
    static void Describe(platform::TypeBuilder<PlayerInfoCreator>& t);
};

}  // namespace session
