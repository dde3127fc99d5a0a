#include "session/network_starter.h"

#include <charconv>

#include "platform/core/world.h"
#include "session/commandline_helper.h"
#include "session/server_info_api.h"

namespace session {

using platform::NetworkManager;
using platform::World;

namespace {

// Per world: whether the approval rule is already installed on its networking layer.
struct StarterShared {
    explicit StarterShared(World&) {}
    bool ruleInstalled = false;
};

// The Part's parse of a numeric option: an absent value (or one that does not read) gives 0; the
// dedicated server refuses malformed values before it starts.
template <typename T>
T ParseOr0(const std::optional<std::string>& s) {
    T v{};
    if (!s) return v;
    auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    return ec == std::errc() ? v : T{};
}

}  // namespace

void NetworkStarter::Awake() {
    World& w = world();
    NetworkManager& nm = w.Get<NetworkManager>();
    w.SetSingleton<NetworkStarter>(this);
    auto& shared = w.Get<StarterShared>();
    if (!shared.ruleInstalled) {
        shared.ruleInstalled = true;
        // The rule asks the live starter of the world, so it never reads a destroyed one.
        nm.connectionApprovalCallback = [&w](const platform::ConnectionApprovalRequest& req,
                                             platform::ConnectionApprovalResponse& resp) {
            NetworkStarter* s = w.Singleton<NetworkStarter>();
            resp.approved = s && s->ApprovalCheck(req.payload);
        };
    }
    nm.config.connectionApproval = enableConnectionApproval;
    disconnectedId_ =
        nm.onClientDisconnected.Add([this](uint64_t id) { OnClientDisconnectedCallback(id); }, life());
    connectedId_ = nm.onClientConnected.Add([this](uint64_t id) { OnClientConnectedCallback(id); }, life());

    if (CommandlineHelper::HasArg("port")) serverPort = ParseOr0<uint16_t>(CommandlineHelper::GetArg("port"));
    if (CommandlineHelper::HasArg("max")) maxClient = ParseOr0<int32_t>(CommandlineHelper::GetArg("max"));
    if (CommandlineHelper::HasArg("name")) serverName = CommandlineHelper::GetArg("name").value_or("");

    serverStartedId_ = nm.onServerStarted.Add([this] { OnServerStarted(); }, life());
    pauseId_ = w.app().onApplicationPause.Add([this](bool paused) { OnApplicationPause(paused); }, life());
}

void NetworkStarter::Start() {
    World& w = world();
    NetworkManager& nm = w.Get<NetworkManager>();
    std::string version = platform::Application::version();
    nm.connectionPayload.assign(version.begin(), version.end());
    const platform::Platform p = w.app().platform;
    if (networkType == NetworkType::Client || p == platform::Platform::Phone) {
        nm.StartClient();
    } else if (networkType == NetworkType::Server || p == platform::Platform::LinuxServer) {
        nm.SetConnectionData("0.0.0.0", serverPort);
        nm.StartServer();
    } else if (networkType == NetworkType::Host) {
        nm.SetConnectionData("0.0.0.0", serverPort);
        nm.StartHost();
    }
}

bool NetworkStarter::ApprovalCheck(std::span<const uint8_t> payload) const {
    if (currentClient_ >= maxClient) return false;
    std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    return text == platform::Application::version();
}

platform::NetworkClient NetworkStarter::RecordOf(uint64_t clientId) const {
    NetworkManager& nm = world().Get<NetworkManager>();
    if (const platform::NetworkClient* c = nm.GetConnectedClient(clientId)) return *c;
    return platform::NetworkClient{clientId, nm.GetPlayerNetworkObject(clientId)};
}

void NetworkStarter::OnClientConnectedCallback(uint64_t clientId) {
    NetworkManager& nm = world().Get<NetworkManager>();
    if (nm.IsServer()) {
        SetCurrentClient(currentClient_ + 1);
        UpdateServeInfo();
    }
    if (nm.IsHost()) {
        onClientConnected.Raise(RecordOf(clientId));
        if (clientId == nm.LocalClientId()) onConnected.Raise();
    } else {
        if (nm.IsServer()) onClientConnected.Raise(RecordOf(clientId));
        if (nm.IsClient()) onConnected.Raise();
    }
}

void NetworkStarter::OnClientDisconnectedCallback(uint64_t clientId) {
    NetworkManager& nm = world().Get<NetworkManager>();
    if (nm.IsServer()) {
        SetCurrentClient(currentClient_ - 1);
        UpdateServeInfo();
    }
    if (nm.IsHost()) {
        onClientDisconnected.Raise(RecordOf(clientId));
        if (clientId == nm.LocalClientId()) onDisconnected.Raise();
    } else {
        if (nm.IsServer()) onClientDisconnected.Raise(RecordOf(clientId));
        // A client's layer has already left the client role when it reports the lost connection.
        if (nm.IsClient() || !nm.IsServer()) onDisconnected.Raise();
    }
}

void NetworkStarter::OnApplicationPause(bool paused) {
    if (paused) return;
    NetworkManager& nm = world().Get<NetworkManager>();
    if (!nm.IsClient()) return;
    nm.Shutdown();
    onDisconnected.Raise();
}

void NetworkStarter::Shutdown() {
    world().Get<NetworkManager>().Shutdown();
}

void NetworkStarter::OnDestroy() {
    World& w = world();
    if (NetworkManager* nm = w.Find<NetworkManager>()) {
        nm->onClientDisconnected.Remove(disconnectedId_);
        nm->onClientConnected.Remove(connectedId_);
        nm->onServerStarted.Remove(serverStartedId_);
        nm->Shutdown();
    }
    w.app().onApplicationPause.Remove(pauseId_);
    if (w.Singleton<NetworkStarter>() == this) w.SetSingleton<NetworkStarter>(nullptr);
}

// ---------------------------------------------------------------- directory duties

void NetworkStarter::OnServerStarted() {
    if (!directoryDuties) {
        platform::LogInfo("server start on port:{}", serverPort);
        return;
    }
    ServerInfo info;
    info.name = serverName;
    info.port = serverPort;
    info.maxPlayer = maxClient;
    platform::Ref<NetworkStarter> self(this);
    StartRoutine(ServerInfoApi::CreateServerInfo(info, [self](int32_t id) {
        if (NetworkStarter* s = self.get()) s->_serverId = id;
    }));
    platform::LogInfo("server start on port:{}", serverPort);
    InvokeRepeating("SendHeartBeat", heartbeatInv, heartbeatInv);
}

void NetworkStarter::SendHeartBeat() {
    StartRoutine(ServerInfoApi::Heartbeat(_serverId, [](bool) {}));
}

void NetworkStarter::UpdateServeInfo() {
    // One update at a time: the directory may apply concurrent requests in any order, and an older
    // count applied last would stay listed. Changes during a request are sent once it ends, with the
    // count of that moment.
    if (!directoryDuties) return;
    if (updateInFlight_) {
        updatePending_ = true;
        return;
    }
    updateInFlight_ = true;
    ServerInfo info;
    info.id = _serverId;
    info.currentPlayer = currentClient_;
    info.name = serverName;
    info.port = serverPort;
    info.maxPlayer = maxClient;
    auto request = ServerInfoApi::UpdateServerInfo(info, [](bool) {});
    StartRoutine([this, request]() mutable {
        if (!request()) return false;
        updateInFlight_ = false;
        if (updatePending_) {
            updatePending_ = false;
            UpdateServeInfo();
        }
        return true;
    });
}

void NetworkStarter::Describe(platform::TypeBuilder<NetworkStarter>& t) {
    t.Field("networkType", &NetworkStarter::networkType)
        .EventField("onClientConnected", &NetworkStarter::onClientConnected)
        .EventField("onClientDisconnected", &NetworkStarter::onClientDisconnected)
        .Field("serverPort", &NetworkStarter::serverPort)
        .Field("maxClient", &NetworkStarter::maxClient)
        .Field("heartbeatInv", &NetworkStarter::heartbeatInv)
        .Field("serverName", &NetworkStarter::serverName)
        .EventField("onConnected", &NetworkStarter::onConnected)
        .EventField("onDisconnected", &NetworkStarter::onDisconnected)
        .Field("enableConnectionApproval", &NetworkStarter::enableConnectionApproval)
        .Field("directoryDuties", &NetworkStarter::directoryDuties)
        .Operation("Shutdown", &NetworkStarter::Shutdown)
        .Operation("SendHeartBeat", &NetworkStarter::SendHeartBeat)
        .Operation("UpdateServeInfo", &NetworkStarter::UpdateServeInfo);
}

VELKOR_COMPONENT(NetworkStarter);

}  // namespace session
