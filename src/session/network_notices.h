#pragma once
// What the server tells clients outside any character's state: kill notices and hints, indexed
// round sounds, and camera commands for a client with nothing to follow; and the one request by which
// a client reports that it has nothing to watch.
#include <functional>
#include <string>
#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/net/rpc.h"
#include "platform/render/camera.h"

namespace items {
class ItemType;
}

namespace session {

class PlayerInfo;

// The part of the notices' work that belongs to the layers above the session: the item catalogue and
// inventory, and the local view. Those libraries install their parts from static initialisers, as the
// map loader does; where one is missing (a dedicated server has no view) a notice only raises its event.
struct NoticeHooks {
    // Server: the id of the item kind a kill notice names: the given kind, else the one in the killer's
    // hand; empty when there is neither.
    std::function<std::string(const items::ItemType* kind, PlayerInfo* killer)> killItemTypeId;
    // Clients: shows a kill notice (killer's name, killed's name, item kind id) and the hints.
    std::function<void(const std::string&, const std::string&, const std::string&)> showKillInfo;
    std::function<void(const std::string&)> showHint;
    std::function<void(const std::string&)> showStayingHint;
    // Clients: watches the next character of any side.
    std::function<void()> bindNextAny;
    // Clients: the visible area computed at `point` feeds the mesh on `meshHolder` (may be null).
    std::function<void(platform::GameObject* meshHolder, platform::GameObject& point)> feedVisibleArea;

    static NoticeHooks& Get();
};

class NetworkUIUpdater : public platform::NetworkBehaviour {
public:
    static NetworkUIUpdater* Instance();

    // Server: a kill notice to every client. Without an item kind the killer's item in hand is used;
    // with neither nothing is sent.
    void NewKillInfo(PlayerInfo* killed, PlayerInfo* killer, const items::ItemType* itemType);

    // Clients (a host included), as each notice arrives: (killer's name, killed's name, item kind id),
    // a transient hint's text, a staying hint's text.
    platform::Event<std::string, std::string, std::string> onKillInfoReceived;
    platform::Event<std::string> onServerHintReceived;
    platform::Event<std::string> onServerHintStayReceived;

    platform::ClientRpc<std::string, std::string, std::string> NewKillInfoClientRpc{
        this, "NewKillInfoClientRpc", &NetworkUIUpdater::OnNewKillInfo};
    platform::ClientRpc<std::string> ServerHintClientRpc{this, "ServerHintClientRpc",
                                                         &NetworkUIUpdater::OnServerHint};
    platform::ClientRpc<std::string> ServerHintStayClientRpc{this, "ServerHintStayClientRpc",
                                                             &NetworkUIUpdater::OnServerHintStay};

    void Awake() override;
    static void Describe(platform::TypeBuilder<NetworkUIUpdater>& t);

private:
    void OnNewKillInfo(const std::string& name1, const std::string& name2, const std::string& itemTypeId);
    void OnServerHint(const std::string& text);
    void OnServerHintStay(const std::string& text);
};

class NetworkSoundPlayer : public platform::NetworkBehaviour {
public:
    static NetworkSoundPlayer* Instance();
    std::vector<platform::AudioClipRef> audioClips;
    // Clients (a host included): a round sound's index as it arrives, valid or not.
    platform::Event<int32_t> onSoundReceived;

    platform::ClientRpc<int32_t> PlaySoundClientRpc{this, "PlaySoundClientRpc",
                                                    &NetworkSoundPlayer::OnPlaySound};

    void Awake() override;
    static void Describe(platform::TypeBuilder<NetworkSoundPlayer>& t);

private:
    void OnPlaySound(int32_t soundIndex);
    platform::Ref<platform::AudioSource> _audioSource;
};

class NetworkHelper : public platform::NetworkBehaviour {
public:
    static NetworkHelper* Instance();
    // Server: a client reported that it has nothing to watch (its client id).
    platform::Event<uint64_t> onClientMissingBind;

    platform::ClientRpc<common::Vec2, common::Vec2> SetCameraTransformClientRpc{
        this, "SetCameraTransformClientRpc", &NetworkHelper::OnSetCameraTransform};
    platform::ClientRpc<common::Vec2> SetVisibilityPointClientRpc{this, "SetVisibilityPointClientRpc",
                                                                  &NetworkHelper::OnSetVisibilityPoint};
    platform::ClientRpc<> RemoveVisibilityPointClientRpc{this, "RemoveVisibilityPointClientRpc",
                                                         &NetworkHelper::OnRemoveVisibilityPoint};
    platform::ClientRpc<> BindNextAnyClientRpc{this, "BindNextAnyClientRpc", &NetworkHelper::OnBindNextAny};
    platform::ServerRpc<> ClientMissingBindServerRpc{this, "ClientMissingBindServerRpc",
                                                     &NetworkHelper::OnClientMissingBind,
                                                     platform::RequireOwnership::No};

    void Awake() override;
    static void Describe(platform::TypeBuilder<NetworkHelper>& t);

private:
    void OnSetCameraTransform(common::Vec2 position, common::Vec2 direction);
    void OnSetVisibilityPoint(common::Vec2 position);
    void OnRemoveVisibilityPoint();
    void OnBindNextAny();
    void OnClientMissingBind(const platform::ServerRpcParams& p) {
        onClientMissingBind.Raise(p.senderClientId);
    }
};

// Carries out the camera commands on a client.
class ClientCameraControl : public platform::Component {
public:
    static ClientCameraControl* Instance();
    platform::TemplateRef visibilityPointPrefab;
    platform::Ref<platform::Camera> targetCamera;

    void SetCameraTransform(common::Vec2 position, common::Vec2 direction);
    // Computes the visible area from a fixed point; an earlier point is removed first.
    void SetVisibilityPoint(common::Vec2 position);
    void RemoveVisibilityPoint();
    platform::GameObject* visibilityPoint() const { return _visibilityPoint.get(); }

    void Awake() override;
    static void Describe(platform::TypeBuilder<ClientCameraControl>& t);

private:
    platform::Ref<platform::GameObject> _visibilityPoint;
};

}  // namespace session
