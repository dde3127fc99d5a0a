#pragma once
// Starts the networking layer in this process's role (host, client or dedicated server), admits
// clients by version and capacity, counts them, turns the layer's connect and disconnect notices
// into events for the player registry and the game mode, and does the dedicated server's directory
// duties (registration, heartbeat, player-count updates).
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"

namespace session {

class NetworkStarter : public platform::Component {
public:
    enum class NetworkType { Host = 0, Client = 1, Server = 2 };

    NetworkType networkType = NetworkType::Host;
    // Server side: a client connected or disconnected (the layer's record of it).
    platform::Event<platform::NetworkClient> onClientConnected;
    platform::Event<platform::NetworkClient> onClientDisconnected;
    uint16_t serverPort = 5555;
    int32_t maxClient = 10;
    float heartbeatInv = 15;
    std::string serverName = "Velkor 服务器";
    // The local client is connected / lost or ended its connection.
    platform::Event<> onConnected;
    platform::Event<> onDisconnected;
    // Whether the layer runs the approval rule below for connecting clients.
    bool enableConnectionApproval = true;
    // Whether a server registers with the directory service, sends heartbeats and updates its count
    // there; off for a server that nobody should find (the match simulator's).
    bool directoryDuties = true;

    int32_t CurrentClient() const { return currentClient_; }
    int32_t serverId() const { return _serverId; }

    void Shutdown();
    // Approves a client whose payload is exactly this application's version, while below capacity.
    bool ApprovalCheck(std::span<const uint8_t> payload) const;
    void SendHeartBeat();
    void UpdateServeInfo();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    static void Describe(platform::TypeBuilder<NetworkStarter>& t);

private:
    void SetCurrentClient(int32_t value) { currentClient_ = value < 0 ? 0 : value; }
    void OnClientConnectedCallback(uint64_t clientId);
    void OnClientDisconnectedCallback(uint64_t clientId);
    void OnServerStarted();
    void OnApplicationPause(bool paused);
    platform::NetworkClient RecordOf(uint64_t clientId) const;

    int32_t currentClient_ = 0;
    // Where each connected client came from and when, for the disconnect's log line.
    struct Seen {
        std::string address;
        double since = 0;
    };
    std::map<uint64_t, Seen> seen_;
    bool updateInFlight_ = false;
    bool updatePending_ = false;
    int32_t _serverId = 2;
    platform::ListenerId connectedId_ = 0, disconnectedId_ = 0, serverStartedId_ = 0, pauseId_ = 0;
};

}  // namespace session

template <>
struct platform::EnumNames<session::NetworkStarter::NetworkType> {
    static constexpr const char* const names[] = {"Host", "Client", "Server"};
    static constexpr int count = 3;
};
