/*
 * Keeps a per-world map from client id to player record and publishes the owner's settings when
 * its record spawns. PlayerInfoCreator instantiates a record for a new client and spawns it with
 * that client as owner; OnNetworkSpawn then enters it in the map on each peer. The owning client
 * sends its nickname through a server call and writes its weapon choices directly. A disconnect
 * only tags the record's object, and the map entry goes at despawn.
 */
#include "session/player_info.h"

#include "common/tags.h"
#include "controls/setting.h"
#include "controls/settings_loader.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace session {

using platform::World;

namespace {
struct Registry {
    explicit Registry(World&) {}
    PlayerInfo::Dictionary records;
    platform::Ref<PlayerInfo> clientInstance;
};
Registry& Reg() {
    // Goes by the current world, so the static lookups answer for whichever world is current at
    // the call.
    return World::Current().Get<Registry>();
}

// White space as .NET's Trim sees it, by UTF-16 unit.
bool IsWhiteSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}
}  // namespace

PlayerInfo::Dictionary& PlayerInfo::PlayerInfoDictionary() {
    return Reg().records;
}
PlayerInfo* PlayerInfo::ClientInstance() {
    return Reg().clientInstance.get();
}

PlayerInfo* PlayerInfo::GetPlayerInfo(uint64_t clientId) {
    auto& d = PlayerInfoDictionary();
    auto it = d.find(clientId);
    // Null both for an unknown id and for an entry whose record no longer exists.
    return it == d.end() ? nullptr : it->second.get();
}

PlayerInfo* PlayerInfo::GetPlayerInfo(const platform::GameObject* sceneObject) {
    if (!sceneObject || !sceneObject->IsAlive()) return nullptr;
    // Searches upwards, so a child part of a character leads to the same record. If no network
    // object is found, the overload below turns the null into a null result.
    return GetPlayerInfo(sceneObject->GetComponentInParent<platform::NetworkObject>());
}

PlayerInfo* PlayerInfo::GetPlayerInfo(const platform::NetworkObject* networkObject) {
    if (!networkObject || !networkObject->IsAlive()) return nullptr;
    return GetPlayerInfo(networkObject->OwnerClientId());
}

platform::NetworkObject* PlayerInfo::GetPlayerObject() const {
    return networkManager().GetPlayerNetworkObject(OwnerClientId());
}

std::string PlayerInfo::NicknameRule(const std::string& received) {
    // Trimming and cutting work on UTF-16 because the limit counts 16-bit units, not UTF-8 bytes.
    std::u16string s = platform::Utf8ToUtf16(received);
    size_t b = 0, e = s.size();
    while (b < e && IsWhiteSpace(s[b])) ++b;
    while (e > b && IsWhiteSpace(s[e - 1])) --e;
    s = s.substr(b, e - b);
    // Ten units stay whole and eleven are cut. Nine letters and an emoji make 11 units with a high
    // surrogate as the tenth, so only the nine letters are kept.
    if (s.size() >= 11) {
        size_t keep = 10;
        // A high surrogate as the tenth unit would be split from its partner.
        if (s[keep - 1] >= 0xD800 && s[keep - 1] <= 0xDBFF) keep = 9;
        s.resize(keep);
    } else if (s.empty()) {
        // Six units long, so it comes through unchanged when the server applies the rule again.
        return "名称不能为空";
    }
    return platform::Utf16ToUtf8(s);
}

std::string PlayerInfo::ReadSetting(const std::string& key) {
    if (controls::SettingsLoader* loader = controls::SettingsLoader::Find(key))
        return loader->GetSettingString();
    // Without a loader for the key the stored value (or nothing) is used rather than failing.
    return World::Current().prefs().GetString(controls::Setting::FullKeyOf(key));
}

void PlayerInfo::OnNetworkSpawn() {
    PlayerInfoDictionary()[OwnerClientId()] = this;
    // Other peers only register the record. The settings below are read from this machine, so they
    // may be published only for the client's own record.
    if (!IsClient() || !IsOwner()) return;
    Reg().clientInstance = this;
    // Cut here as the server would: a stored name longer than a network string could never be sent.
    UpdateNickNameServerRpc(NicknameRule(ReadSetting(nameSettingKey)));
    // The weapon variables are owner-writable, so they need no server call, unlike the nickname.
    ctMainWeapon.SetValue(NetworkString{ReadSetting(ctMainWeaponSettingKey)});
    tMainWeapon.SetValue(NetworkString{ReadSetting(tMainWeaponSettingKey)});
    ctSubmachineGun.SetValue(NetworkString{ReadSetting(ctSubmachineGunSettingKey)});
    tSubmachineGun.SetValue(NetworkString{ReadSetting(tSubmachineGunSettingKey)});
}

void PlayerInfo::OnNetworkDespawn() {
    auto& d = PlayerInfoDictionary();
    // If another record has since taken this id, its entry must survive the old one's despawn.
    if (auto it = d.find(OwnerClientId()); it != d.end() && it->second.get() == this) d.erase(it);
}

void PlayerInfo::OnUpdateNickName(const std::string& nicknameStr) {
    // The rule runs again here because the text comes from a client and need not have been cut
    // already.
    nickname.SetValue(NetworkString{NicknameRule(nicknameStr)});
    platform::LogInfo("client {} is called \"{}\"", OwnerClientId(), nickname.Value().str);
}

void PlayerInfo::Describe(platform::TypeBuilder<PlayerInfo>& t) {
    t.Field("nameSettingKey", &PlayerInfo::nameSettingKey)
        .Field("ctMainWeaponSettingKey", &PlayerInfo::ctMainWeaponSettingKey)
        .Field("tMainWeaponSettingKey", &PlayerInfo::tMainWeaponSettingKey)
        .Field("ctSubmachineGunSettingKey", &PlayerInfo::ctSubmachineGunSettingKey)
        .Field("tSubmachineGunSettingKey", &PlayerInfo::tSubmachineGunSettingKey);
}

void PlayerInfoCreator::OnClientConnected(platform::NetworkClient record) {
    platform::GameObject& o = world().Instantiate(playerInfoPrefab, {}, 0, &transform());
    // Ownership is what lets the client pass the IsOwner test in OnNetworkSpawn and publish its
    // settings.
    if (auto* no = o.GetComponent<platform::NetworkObject>()) no->SpawnWithOwnership(record.clientId, false);
}

void PlayerInfoCreator::OnClientDisconnected(platform::NetworkClient record) {
    // The record stays in the map until it despawns, so its nickname can still be looked up after
    // the disconnect.
    if (PlayerInfo* info = PlayerInfo::GetPlayerInfo(record.clientId))
        info->gameObject().tag = common::SceneObjectTags::NeedDeletePlayerInfo;
}

void PlayerInfoCreator::Describe(platform::TypeBuilder<PlayerInfoCreator>& t) {
    t.Field("playerInfoPrefab", &PlayerInfoCreator::playerInfoPrefab)
        .Operation("OnClientConnected", &PlayerInfoCreator::OnClientConnected)
        .Operation("OnClientDisconnected", &PlayerInfoCreator::OnClientDisconnected);
}

VELKOR_COMPONENT(PlayerInfo);
VELKOR_COMPONENT(PlayerInfoCreator);

}  // namespace session
