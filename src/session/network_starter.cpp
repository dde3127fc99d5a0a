/*
 * Brings up the networking layer in one of three roles and keeps the player count, the log and the
 * directory entry in step with it. Awake adds the listeners and settles port, capacity and name,
 * so these are ready when Start launches the role. A client that passes ApprovalCheck is counted
 * and remembered by the connect callback and passed on through events; the disconnect callback
 * undoes this. Both change currentClient_, which approval, log lines and directory updates read.
 * Directory requests run as routines on this component.
 */
#include "session/network_starter.h"

#include <charconv>

#include "platform/core/world.h"
#include "platform/net/udp_transport.h"
#include "session/commandline_helper.h"
#include "session/player_info.h"
#include "session/server_info_api.h"
#include "session/sight_interest.h"

namespace session {

using platform::NetworkManager;
using platform::World;

namespace {

// Per world: whether the approval rule is already installed on its networking layer.
struct StarterShared {
    explicit StarterShared(World&) {}
    // Not reset when a starter is destroyed, so a later starter in the same world uses the
    // callback already installed.
    bool ruleInstalled = false;
};

}  // namespace

void NetworkStarter::Awake() {
    World& w = world();
    NetworkManager& nm = w.Get<NetworkManager>();
    // A later starter takes the place of an earlier one; OnDestroy allows for that when it clears
    // the slot.
    w.SetSingleton<NetworkStarter>(this);
    auto& shared = w.Get<StarterShared>();
    if (!shared.ruleInstalled) {
        shared.ruleInstalled = true;
        // The rule asks the live starter of the world, so it never reads a destroyed one.
        nm.connectionApprovalCallback = [&w](const platform::ConnectionApprovalRequest& req,
                                             platform::ConnectionApprovalResponse& resp) {
            NetworkStarter* s = w.Singleton<NetworkStarter>();
            // With no starter in the world the request is refused.
            resp.approved = s && s->ApprovalCheck(req.payload);
        };
    }
    nm.config.connectionApproval = enableConnectionApproval;
    // The listeners capture this, so their ids are kept for OnDestroy to remove them.
    disconnectedId_ =
        nm.onClientDisconnected.Add([this](uint64_t id) { OnClientDisconnectedCallback(id); }, life());
    connectedId_ = nm.onClientConnected.Add([this](uint64_t id) { OnClientConnectedCallback(id); }, life());

    // The dedicated server refuses a missing or bad value before it starts; a world made in-process
    // keeps the default for one, rather than port 0, capacity 0 or an empty name.
    if (auto port = CommandlineHelper::GetNumber("port")) serverPort = static_cast<uint16_t>(*port);
    if (auto max = CommandlineHelper::GetNumber("max")) maxClient = static_cast<int32_t>(*max);
    if (auto name = CommandlineHelper::GetArg("name"); name && !name->empty()) serverName = *name;

    serverStartedId_ = nm.onServerStarted.Add([this] { OnServerStarted(); }, life());
    pauseId_ = w.app().onApplicationPause.Add([this](bool paused) { OnApplicationPause(paused); }, life());
}

void NetworkStarter::Start() {
    World& w = world();
    NetworkManager& nm = w.Get<NetworkManager>();
    std::string version = platform::Application::version();
    // The version goes out as bare bytes, without length or terminator, because ApprovalCheck
    // compares the whole payload. It must be set before StartClient or StartHost.
    nm.connectionPayload.assign(version.begin(), version.end());
    const platform::Platform p = w.app().platform;
    // The order of the tests decides the role. A phone is a client whatever networkType says. On a
    // Linux server the default Host fails this test but passes the next by platform, so it runs as
    // a dedicated server; only an explicit Client overrides that.
    if (networkType == NetworkType::Client || p == platform::Platform::Phone) {
        nm.StartClient();
    } else if (networkType == NetworkType::Server || p == platform::Platform::LinuxServer) {
        nm.SetConnectionData("0.0.0.0", serverPort);
        nm.SetInterest(std::make_unique<SightInterest>(w));
        if (!nm.StartServer()) {
            // A dedicated server that cannot listen has nothing to do: it stops, so its supervisor sees
            // the failure rather than a healthy process.
            platform::LogError("cannot listen on UDP port {}: {}", serverPort, nm.transport().error());
            if (p == platform::Platform::LinuxServer) w.app().Quit();
        }
    } else if (networkType == NetworkType::Host) {
        nm.SetConnectionData("0.0.0.0", serverPort);
        nm.SetInterest(std::make_unique<SightInterest>(w));
        if (!nm.StartHost())
            platform::LogError("cannot listen on UDP port {}: {}", serverPort, nm.transport().error());
    }
}

bool NetworkStarter::ApprovalCheck(std::span<const uint8_t> payload) const {
    // The count does not yet include the client asking: with maxClient 10, a count of 9 admits a
    // tenth and a count of 10 refuses. A host's own client takes one of the places once its
    // connect notice is counted.
    if (currentClient_ >= maxClient) return false;
    std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    // Byte for byte, so "1.2" does not match "1.2.0", and an empty payload matches only an empty
    // version.
    return text == platform::Application::version();
}

platform::NetworkClient NetworkStarter::RecordOf(uint64_t clientId) const {
    NetworkManager& nm = world().Get<NetworkManager>();
    // The layer may have no entry for the id, for instance around a disconnect. Listeners then get
    // a record built from the id and whatever player object is found.
    if (const platform::NetworkClient* c = nm.GetConnectedClient(clientId)) return *c;
    return platform::NetworkClient{clientId, nm.GetPlayerNetworkObject(clientId)};
}

void NetworkStarter::OnClientConnectedCallback(uint64_t clientId) {
    NetworkManager& nm = world().Get<NetworkManager>();
    if (nm.IsServer()) {
        // Counted first, so that the log line, the directory update and the event listeners below
        // see the new number.
        SetCurrentClient(currentClient_ + 1);
        std::string address = nm.ClientAddress(clientId);
        if (address.empty())
            address = clientId == nm.LocalClientId() && nm.IsHost() ? "this host" : "an unknown address";
        platform::LogInfo("client {} connected from {} ({} of {} players)", clientId, address, currentClient_,
                          maxClient);
        // The address is moved, so this has to come after the log line that prints it.
        seen_[clientId] = {std::move(address), world().realtimeSinceStartup()};
        UpdateServeInfo();
    }
    // A host hears onClientConnected for each client but onConnected just for its own, server-side
    // event first. In the other branch a dedicated server raises the first event and a plain
    // client the second.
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
        // SetCurrentClient stops at 0, so a notice for a client that was not counted cannot make
        // the count negative.
        SetCurrentClient(currentClient_ - 1);
        std::string from = "an unknown address", stayed;
        if (auto it = seen_.find(clientId); it != seen_.end()) {
            from = it->second.address;
            // Rounded to whole seconds: connected at 30.2 and gone at 92.9 gives " after 63 s".
            // For an id not in seen_ the duration is left out.
            stayed = fmt::format(" after {:.0f} s", world().realtimeSinceStartup() - it->second.since);
            seen_.erase(it);
        }
        // Looked up before the disconnect event, whose listeners may dispose of the record.
        // Without a record the line shows the id alone.
        const PlayerInfo* record = PlayerInfo::GetPlayerInfo(clientId);
        platform::LogInfo("client {}{} disconnected from {}{} ({} of {} players)", clientId,
                          record ? " \"" + record->nickname.Value().str + "\"" : std::string(), from, stayed,
                          currentClient_, maxClient);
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
    // Acts on the return from a pause, not on its start: a client session is then closed and
    // reported as disconnected. A dedicated server passes through untouched.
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
        // Listeners go before Shutdown, so that notices raised while it closes do not call into a
        // component being destroyed.
        nm->onClientDisconnected.Remove(disconnectedId_);
        nm->onClientConnected.Remove(connectedId_);
        nm->onServerStarted.Remove(serverStartedId_);
        nm->Shutdown();
    }
    w.app().onApplicationPause.Remove(pauseId_);
    // A newer starter may hold the slot by now and must keep it.
    if (w.Singleton<NetworkStarter>() == this) w.SetSingleton<NetworkStarter>(nullptr);
}

// ---------------------------------------------------------------- directory duties

void NetworkStarter::OnServerStarted() {
    // Port 0 asks for any free port: what was bound is what clients and the directory need.
    if (auto* udp = dynamic_cast<platform::UdpTransport*>(&world().Get<NetworkManager>().transport());
        udp && udp->boundPort() != 0)
        serverPort = udp->boundPort();
    if (!directoryDuties) {
        platform::LogInfo("server start on port:{}", serverPort);
        return;
    }
    ServerInfo info;
    info.name = serverName;
    info.port = serverPort;
    info.maxPlayer = maxClient;
    // The reply can arrive after this starter is gone; the Ref then yields null and the id is
    // dropped.
    platform::Ref<NetworkStarter> self(this);
    StartRoutine(ServerInfoApi::CreateServerInfo(info, [self](int32_t id) {
        if (NetworkStarter* s = self.get()) s->_serverId = id;
    }));
    platform::LogInfo("server start on port:{}", serverPort);
    // Delay and interval are equal, so with the default 15 the first beat comes 15 s after the
    // start, then at 30 and 45.
    InvokeRepeating("SendHeartBeat", heartbeatInv, heartbeatInv);
}

void NetworkStarter::SendHeartBeat() {
    // The result is ignored: after a failed beat the next one is simply sent on schedule.
    StartRoutine(ServerInfoApi::Heartbeat(_serverId, [](bool) {}));
}

void NetworkStarter::UpdateServeInfo() {
    // One update at a time: the directory may apply concurrent requests in any order, and an older
    // count applied last would stay listed. Changes during a request are sent once it ends, with the
    // count of that moment.
    if (!directoryDuties) return;
    if (updateInFlight_) {
        // One flag covers any number of changes. If a request carrying 4 players is out while the
        // count goes to 5, 6 and 7, a single further request follows, carrying 7.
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
        // The request returns false while it is still running; passing that on keeps this routine
        // being stepped.
        if (!request()) return false;
        // Must be cleared before the call below, which would otherwise see a request in flight,
        // set the pending flag again and send nothing. A failed request clears it too, since its
        // result is not looked at.
        updateInFlight_ = false;
        if (updatePending_) {
            updatePending_ = false;
            UpdateServeInfo();
        }
        return true;
    });
}

void NetworkStarter::Describe(platform::TypeBuilder<NetworkStarter>& t) {
    // "SendHeartBeat" is also the name OnServerStarted gives to InvokeRepeating, so the two
    // spellings must stay the same.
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
