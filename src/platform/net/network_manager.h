#pragma once
// The replicated-object layer of one world: `world.Get<NetworkManager>()`. It starts the world as
// server, client or host over a transport, admits clients (approval by connection payload), keeps
// the spawned network objects of every peer in step (spawns, despawns, variables, RPCs, all reliable
// and in the order issued), and checks everything it receives before using it.
//
// It runs in the world's frame loop: NetworkReceive polls the transport and applies what arrived;
// NetworkSend sends what the frame produced, batched per connection.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/core/world.h"
#include "platform/net/messages.h"
#include "platform/net/network_clock.h"
#include "platform/net/transport.h"

namespace platform {

class NetworkBehaviour;
class NetworkObject;
class NetworkTransform;
class NetworkVariableBase;
class RpcBase;

// The server's record of one connected client.
struct NetworkClient {
    uint64_t clientId = 0;
    Ref<NetworkObject> playerObject;
};

struct ConnectionApprovalRequest {
    uint64_t clientId = 0;
    std::vector<uint8_t> payload;
};
struct ConnectionApprovalResponse {
    bool approved = false;
};

// Server: which clients receive which objects' poses. Without one every client receives all of
// them. An object a client stops receiving stays where it last got it there; when it is received
// again its current pose arrives as a teleport, so the client draws it there at once.
class NetworkInterest {
public:
    virtual ~NetworkInterest() = default;
    // Once per tick of poses, before the questions of that tick.
    virtual void BeginTick() {}
    // Whether `clientId` is to receive the poses of `object` now. `lastSent` is where that client
    // last had it (null before the first), so that a stale pose it still draws can be put right.
    virtual bool Relevant(uint64_t clientId, const NetworkObject& object, const common::Vec2* lastSent) = 0;
    // Whether a spawn of `object` for `clientId` may tell where it is. Without, the spawn carries no
    // place and the object's first whole pose follows once it is Relevant.
    virtual bool SpawnPlaceShown(uint64_t /*clientId*/, const NetworkObject& /*object*/) { return true; }
    // A player object a client is kept from has been brought up to date for it (the variables it
    // missed were just queued): what else it missed is to be sent now, after them. Returns whether
    // anything was.
    virtual bool BroughtUpToDate(uint64_t /*clientId*/, NetworkObject& /*object*/) { return false; }
};

struct NetworkConfig {
    // Run the approval callback for every connecting client (otherwise all are admitted).
    bool connectionApproval = false;
    // Transform snapshots and clock samples per second.
    double tickRate = 30;
    // A connection that has not said hello (sent its payload) by then is closed (seconds).
    double helloTimeout = 1;
    // Connections still waiting for their hello, from one source address and in all. Past either
    // limit the oldest waiting one is closed, so a flood only pushes out its own older attempts and
    // a real client, who says hello at once, still gets in.
    int maxPendingPerAddress = 4;
    int maxPending = 32;
    // Bad input: each bad message and each refused server RPC adds 1 to a connection's score, which
    // drains by `badMessageDecay` per second; at `badMessageLimit` the connection is closed. Reports
    // of each kind are at most one per `warningInterval` seconds per connection; what was held back
    // is summed up in the next one.
    double badMessageLimit = 30;
    double badMessageDecay = 2;
    double warningInterval = 1;
    // Batches are split into packets of about this size.
    size_t maxPacketSize = 1200;
    // Server: poses go as deltas against what each client confirmed it holds (off: always whole,
    // for comparing).
    bool poseDeltas = true;
};

class NetworkManager : public WorldSystem {
public:
    explicit NetworkManager(World& world);
    ~NetworkManager() override;
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    NetworkConfig config;
    // What this peer sends when it connects (at most 1 KiB); the server's approval callback reads it.
    std::vector<uint8_t> connectionPayload;
    // Sets `approved`; called for each connecting client (and for the host's own client) when
    // `config.connectionApproval` is on. A refused client is disconnected without a reason.
    std::function<void(const ConnectionApprovalRequest&, ConnectionApprovalResponse&)>
        connectionApprovalCallback;

    // Server: a client was admitted (after its snapshot was queued); client: this peer is connected
    // (every spawned object has arrived). The host's own client is reported with id 0.
    Event<uint64_t> onClientConnected;
    // Server: a client left or was dropped (its record is still readable during the call);
    // client: the connection was lost, refused or closed by the server. A local Shutdown raises nothing.
    Event<uint64_t> onClientDisconnected;
    Event<> onServerStarted;

    // Server: who receives which poses (none: everyone everything).
    void SetInterest(std::unique_ptr<NetworkInterest> interest) { interest_ = std::move(interest); }
    NetworkInterest* interest() const { return interest_.get(); }
    // Server: whether the interest rule keeps the player object `o` from `clientId` now. Its
    // variables are then held back too; whatever the client missed goes to it when `o` comes back
    // into its interest, or earlier through BringUpToDate.
    bool Hides(const NetworkObject& o, uint64_t clientId) const;
    // Server: sends `clientId` what it missed of `o` while kept from it (a call that needs the
    // current state, such as a sound of a gun in the hand, is about to go to it). Returns whether
    // anything was sent.
    bool BringUpToDate(NetworkObject& o, uint64_t clientId);

    // Client: `o` arrived without its place (the server's interest rule withheld it) and its first
    // whole pose has not come yet; it is kept inactive meanwhile.
    bool PoseWithheld(const NetworkObject& o) const;
    // Client: a message placed such an object at `at` (a sound it made there): it is shown there
    // until its poses arrive.
    void RevealAt(NetworkObject& o, common::Vec2 at);

    // The transport to use; a UdpTransport is made on first use when none was set.
    void SetTransport(std::unique_ptr<Transport> transport);
    Transport& transport();
    // Shortcuts for transport().connectionData.
    void SetConnectionData(const std::string& address, uint16_t port);

    bool StartServer();
    bool StartHost();
    bool StartClient();
    // Sends what is queued, closes every connection gracefully, despawns every object here
    // (destroying the spawned instances, keeping the scene's own objects).
    void Shutdown();
    // Server: closes a client's connection (after what is queued for it).
    void DisconnectClient(uint64_t clientId);

    bool IsServer() const { return role_ == Role::Server || role_ == Role::Host; }
    bool IsClient() const { return role_ == Role::Client || role_ == Role::Host; }
    bool IsHost() const { return role_ == Role::Host; }
    bool IsListening() const { return role_ != Role::None; }
    // A client that has been admitted and has received the snapshot (always true on a host).
    bool IsConnectedClient() const;
    // A client that has been admitted: it may call server RPCs (objects of the snapshot do so in
    // OnNetworkSpawn, before the connected notice).
    bool IsAdmittedClient() const { return role_ == Role::Client && clientState_ != ClientState::Connecting; }
    uint64_t LocalClientId() const { return localClientId_; }
    // Client: how the last connection ended, for what the player is told. Unreachable: nobody
    // answered; Closed: the server closed it (a refusal, before admission); TimedOut: it went silent.
    enum class ClientEnd : uint8_t { None, Unreachable, Closed, TimedOut };
    ClientEnd lastClientEnd() const { return clientEnd_; }

    // Server: the connected clients in connection order (the host's own client first).
    const std::vector<NetworkClient>& ConnectedClientsList() const { return clients_; }
    std::vector<uint64_t> ConnectedClientsIds() const;
    const NetworkClient* GetConnectedClient(uint64_t clientId) const;
    // Server: "address:port" a client connects from, for logs (empty when unknown).
    std::string ClientAddress(uint64_t clientId) const;
    // Any peer: the player object of a client, or null.
    NetworkObject* GetPlayerNetworkObject(uint64_t clientId) const;
    NetworkObject* GetSpawnedObject(uint64_t networkObjectId) const;
    // Spawned objects in spawn order.
    std::vector<NetworkObject*> SpawnedObjects() const;

    // ---- the network clock (seconds)
    // The server clock as this peer reads it: on the server (and a host) its own clock, the world's
    // time; on a client the server time of the remote poses it draws now. That is the time a client
    // reports with a shot, so that the server's rewind puts everything where the client saw it. It
    // never goes backwards.
    double ServerTime() const;
    // A client's estimate of the server clock now (round trips measured and smoothed; never goes
    // backwards); the server's own clock on the server.
    double EstimatedServerTime() const;
    // Client: how far behind the estimate the drawn poses are (ServerTime lags by this much).
    double InterpolationDelay() const { return IsServer() ? 0 : EstimatedServerTime() - ServerTime(); }
    // This peer's own clock (real time since its world started), which schedules ticks.
    double LocalTime() const { return Now(); }
    // Client: the measured round-trip time to the server.
    double RoundTripTime() const { return clock_.RoundTripTime(); }
    // Server: how long a client's poses take to arrive, as their stamps show (0 when unknown).
    double UpstreamDelay(uint64_t clientId) const;
    // Server: how many of a client's poses were refused as too fast or through a wall.
    uint64_t RefusedPoses(uint64_t clientId) const;

    struct Stats {
        uint64_t messagesReceived = 0, messagesSent = 0;
        uint64_t badMessages = 0, droppedForBadInput = 0;
        // Server RPCs refused because the caller did not own the object.
        uint64_t refusedCalls = 0;
        // Connections closed before their hello: silent too long, or over the limits of waiting ones.
        uint64_t helloTimeouts = 0, pendingEvicted = 0;
        // Owners' poses refused as too fast or through a wall (each sends the owner a correction).
        uint64_t refusedPoses = 0;
        // Server, pose samples to clients: sent (and their bytes), held back by the interest rule,
        // and whole poses sent when an object came back into a client's interest.
        uint64_t posesSent = 0, poseBytesSent = 0, posesHeld = 0, posesFresh = 0;
        // Of those sent, how many went as deltas against a pose the client confirmed.
        uint64_t posesAsDeltas = 0;
        // Messages sent and their framed bytes, by kind (the transport's own headers not counted).
        std::array<uint64_t, 64> sentByKind{}, bytesByKind{};
        // Bytes handed to the transport and the packets they went in (its own headers not counted).
        uint64_t payloadBytesSent = 0, payloadPacketsSent = 0;
    };
    const Stats& stats() const { return stats_; }

    // Where the bytes this peer sends go, finer than by kind: poses by template, spawns by template,
    // calls by name, variables by name, and the framing. Off unless asked for (it costs a string
    // per message); for developers weighing a change to the traffic.
    struct TrafficItem {
        uint64_t count = 0, bytes = 0;
    };
    using TrafficLedger = std::map<std::string, TrafficItem>;
    void SetTrafficLedger(bool on) { ledgerOn_ = on; }
    const TrafficLedger& trafficLedger() const { return ledger_; }

    // ---- frame loop
    void NetworkReceive() override;
    void NetworkSend() override;

    // ---- used by NetworkObject, NetworkVariable and the RPCs
    void SpawnObject(NetworkObject& o, uint64_t owner, bool playerObject, bool destroyWithScene);
    void DespawnObject(NetworkObject& o, bool destroy);
    void ChangeOwnership(NetworkObject& o, uint64_t owner);
    void NetworkObjectDestroyed(NetworkObject& o);
    void VariableChanged(NetworkVariableBase& v);
    void SendServerRpc(RpcBase& rpc, std::span<const uint8_t> args);
    // Returns whether the host's own client is among the targets.
    bool SendClientRpc(RpcBase& rpc, std::span<const uint8_t> args, const std::vector<uint64_t>* targets);
    World& world() const { return world_; }
    void TransformSpawned(NetworkTransform& t);
    void TransformDespawned(NetworkTransform& t);

private:
    enum class Role : uint8_t { None, Server, Host, Client };
    enum class PeerState : uint8_t { AwaitingHello, Synced, Closing };
    // At most one line per interval; what came meanwhile is counted for the next one.
    struct Throttle {
        double last = -1e9;
        uint64_t held = 0;
        bool Allow(double now, double interval) {
            if (now - last < interval) {
                ++held;
                return false;
            }
            last = now;
            return true;
        }
        // True (and resets the count) when held-back events are due for their summary.
        bool SummaryDue(double now, double interval) {
            if (held == 0 || now - last < interval) return false;
            last = now;
            return true;
        }
    };
    struct Peer {
        ConnectionId connection = 0;
        PeerState state = PeerState::AwaitingHello;
        uint64_t clientId = 0;
        double since = 0;
        // Where it comes from: the host for the per-source limit, host and port for the logs.
        std::string host, address;
        std::vector<std::vector<uint8_t>> readyReliable;
        std::vector<uint8_t> reliable, unreliable;
        double badScore = 0, badAt = 0;
        uint64_t badTotal = 0, refusedTotal = 0;
        Throttle badReports, refusedReports, poseReports;
        uint64_t refusedPoses = 0;
        double upstreamDelay = 0, lastPong = -1e9;
        bool upstreamKnown = false;
        // Clock samples asked for, answered with the next tick's packet.
        std::vector<uint64_t> pendingPings;
        // The spawn paths this connection has been sent whole, so later spawns name them by their
        // entry: the server's side by path, a client's in the order they came.
        std::unordered_map<std::string, uint64_t> pathsSent;
        std::vector<std::string> pathsReceived;
        // Server: transforms messages sent to this client, and which of the recent ones it said it
        // received whole (slot n % 32 holds n + 1): the baselines its poses may be deltas against.
        uint32_t transformsSent = 0;
        std::array<uint32_t, 32> confirmed{};
        // Their stamps, by number (mod 32): a message's stamp goes as its difference from its baseline's.
        std::array<int64_t, 32> sentStamps{};
    };
    enum class ClientState : uint8_t { Connecting, AwaitingSnapshot, Connected };

    bool StartListening();
    bool ValidPayload();
    void HandleEvent(TransportEvent& ev);
    void HandlePacket(ConnectionId c, Channel ch, std::span<const uint8_t> data);
    // Each returns "" when the message was good, else why it was not.
    const char* HandleAtServer(Peer& p, wire::Msg kind, NetReader& r);
    const char* HandleAtClient(Peer& p, wire::Msg kind, NetReader& r);
    const char* HandleHello(Peer& p, NetReader& r);
    const char* ReadMemberTarget(NetReader& r, bool atServer, NetworkObject*& o, NetworkBehaviour*& b,
                                 uint64_t& member) const;
    const char* HandleServerRpc(Peer& p, NetReader& r);
    const char* HandleVarWrite(Peer& p, NetReader& r);
    // A spawn: decoded, its object found (scene objects) or made from its template, then given its
    // ids, pose, variables and spawn states.
    const char* HandleSpawn(Peer& p, NetReader& r);
    NetworkObject* FindOrCreateSpawned(const wire::SpawnHeader& m, Transform* parent);
    const char* ApplySpawn(NetworkObject& o, const wire::SpawnHeader& m, Transform* parent, NetReader& r);
    const char* HandleDespawn(NetReader& r);
    const char* HandleVarChange(NetReader& r);
    const char* HandleClientRpc(NetReader& r);
    const char* HandleOwnership(NetReader& r);
    const char* HandleTransforms(Peer& p, NetReader& r);
    const char* HandleTransformsAtClient(NetReader& r);
    const char* HandleClockPing(Peer& p, NetReader& r);
    const char* HandleClockPong(NetReader& r);
    // Server: the client says it received the transforms message numbered `number` (mod 256) whole.
    void Confirmed(Peer& p, uint8_t number);
    // Client: whether the newest message received whole is recent enough to acknowledge. One long
    // past (a message of an object that never arrived keeps them from being whole) could be read as
    // a later message of the same number mod 256; without an acknowledgement poses go whole.
    bool AcknowledgementDue() const { return completeAny_ && receivedNumber_ - completeNumber_ < 16; }
    // Client: what to acknowledge, as a ClockPing carries it (0: nothing).
    uint64_t Acknowledgement() const { return AcknowledgementDue() ? (completeNumber_ & 255) + 1 : 0; }
    void UpdateClock();
    // Unreliable traffic of a frame: the server's clock answers and poses once a tick, a client's
    // poses of what it owns.
    void SendTransforms();
    void SendClockAnswers();
    void SendServerTransforms(double localNow);
    void SendOwnedTransforms(double localNow);
    void Unspawn(NetworkObject& o, bool destroyRemote, bool destroyHere, bool announce);
    void SetOwner(NetworkObject& o, uint64_t owner);
    void BroadcastVariable(NetworkVariableBase& v, uint64_t except);
    void BadMessage(ConnectionId c, const char* kind, const char* why);
    void RefusedCall(Peer& p, const RpcBase& rpc);
    void RefusedPose(Peer& p, const NetworkTransform& nt, bool tooFast);
    // Adds one offence to the peer's score; closes the connection past the limit (true then).
    bool Offend(ConnectionId c);
    std::string Who(ConnectionId c, const Peer& p) const;
    // Server: pending connections over their limits, silent ones past the hello timeout.
    void LimitPending(const std::string& host);
    void ClosePending(ConnectionId c, bool timedOut, const char* why);
    void ExpirePending();
    void ReportHeldBack();
    bool Admit(Peer& p, uint64_t clientId);
    void ClientLost(ConnectionId c);
    void ClientGone(uint64_t clientId);
    void ClientSideLost();
    void ResetState();
    void DespawnEverythingLocally();

    // Looks up the object, behaviour and member a message names. `stale` is set when the object is
    // simply gone (a late message, not bad input).
    NetworkObject* ObjectFor(uint64_t id, bool& stale) const;

    Peer* FindPeer(ConnectionId c);
    Peer* PeerOfClient(uint64_t clientId);
    void Queue(Peer& p, Channel ch, wire::Msg kind, std::span<const uint8_t> body);
    template <typename M>
    void QueueMessage(Peer& p, const M& m) {
        Queue(
            p,
            wire::IsUnreliableKind(static_cast<uint8_t>(M::kKind)) ? Channel::Unreliable : Channel::Reliable,
            M::kKind, wire::Body(m));
    }
    void FlushPeer(Peer& p);
    std::vector<uint8_t> SpawnMessage(const NetworkObject& o, Peer& to) const;
    // The transform on the object's own root, which carries its place (null: none).
    static NetworkTransform* RootTransform(const NetworkObject& o);
    void CallSpawnHooks(NetworkObject& o);
    void ClaimSceneObjects(const std::string& scenePath);
    void SpawnSceneObjects();
    double Now() const;

    World& world_;
    std::unique_ptr<Transport> transport_;
    Role role_ = Role::None;
    ClientState clientState_ = ClientState::Connecting;
    uint64_t localClientId_ = 0;
    ClientEnd clientEnd_ = ClientEnd::None;
    std::map<ConnectionId, Peer> peers_;
    std::map<uint64_t, ConnectionId> clientConnections_;
    std::vector<NetworkClient> clients_;
    uint64_t nextClientId_ = 1;
    uint64_t nextObjectId_ = 1;
    std::map<uint64_t, Ref<NetworkObject>> spawned_;
    // Changes whenever an object is spawned or unspawned or changes owner: what the client-side
    // player-object answers kept below were found against.
    uint64_t playersStamp_ = 0;
    struct PlayerAnswer {
        Ref<NetworkObject> object;
        bool none = false;  // the scan found nothing (a dead `object` means: ask again)
    };
    mutable std::unordered_map<uint64_t, PlayerAnswer> playerCache_;
    mutable uint64_t playerCacheStamp_ = ~uint64_t{0};
    std::unordered_set<uint64_t> goneHere_;
    // Scene objects in claim order.
    std::vector<Ref<NetworkObject>> sceneObjects_;
    std::map<std::string, uint32_t> sceneOrdinals_;
    bool sawSceneLoad_ = false;
    LifeToken life_ = std::make_shared<Life>();
    Stats stats_;
    bool ledgerOn_ = false;
    TrafficLedger ledger_;
    // The ledger's name for the message being queued (empty: its kind's name).
    std::string ledgerLabel_;
    // Bytes of the message being queued that the ledger has already been given by part.
    size_t ledgerAccounted_ = 0;
    void SendPacket(Peer& p, Channel ch, std::span<const uint8_t> data);
    static std::string LedgerKind(const NetworkObject& o);
    void Ledger(const std::string& label, size_t bytes) {
        TrafficItem& item = ledger_[label];
        item.count++;
        item.bytes += bytes;
    }
    bool inShutdown_ = false;
    NetworkClock clock_;
    std::vector<Ref<NetworkTransform>> transforms_;
    int64_t relayTick_ = -1;
    Throttle pendingReports_;
    std::unique_ptr<NetworkInterest> interest_;
    // Server: player object id -> the clients the interest rule keeps it from -> its variables that
    // changed since.
    std::map<uint64_t, std::map<uint64_t, std::set<const NetworkVariableBase*>>> hidden_;
    // Client: objects spawned without their place -> their own transform, still waiting for a whole pose.
    std::map<uint64_t, NetworkTransform*> withheld_;
    // Client: the newest transforms message received, and the newest received whole (every sample
    // resolved, for an object this peer has), by their numbers counted on from the first.
    uint32_t receivedNumber_ = 0, completeNumber_ = 0;
    bool receivedAny_ = false, completeAny_ = false;
    // Client: the recent messages' stamps (stamp units) by number mod 32, each with its number plus one.
    std::array<std::pair<uint32_t, int64_t>, 32> receivedStamps_{};
};

}  // namespace platform
