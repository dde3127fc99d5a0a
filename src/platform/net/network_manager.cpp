/*
 * Runs one peer's side of the network session, as server, host or client: connections, object
 * spawning, ownership, variables, RPCs, clock and poses. NetworkReceive polls the transport,
 * splits packets into messages and hands each to the server's or the client's handler, which
 * answers null or "" when all is well and a reason when the message is bad. Outgoing messages
 * gather in per-peer buffers through Queue and leave in NetworkSend. Most state hangs on the
 * spawned_ and peers_ tables, which user callbacks can change, so code looks entries up again
 * after calling out.
 */
#include "platform/net/network_manager.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/core/log.h"
#include "platform/net/network_behaviour.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/net/udp_transport.h"

namespace platform {

using wire::Msg;

namespace {
// Client ids are handed out counting up from 1, with 0 for the server, so this value matches no
// client. It serves as "exclude nobody" and "no single receiver".
constexpr uint64_t kNobody = ~0ull;

// Runs a user hook so that a std::exception from it is logged and the manager's own work goes on.
// Without this, a throwing hook could leave a spawn or despawn half done.
template <typename F>
void Guard(World& w, const char* what, F&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        w.log().Error(fmt::format("{} threw: {}", what, e.what()));
    }
}
}  // namespace

// Numbering restarts at zero for each load of a scene path, so a scene loaded a second time gives
// its objects the same ordinals as the first time. Claiming comes before spawning because
// SpawnSceneObjects works from the claimed list.
NetworkManager::NetworkManager(World& world) : world_(world) {
    world_.onSceneLoaded.Add(
        [this](std::string path) {
            sawSceneLoad_ = true;
            sceneOrdinals_[path] = 0;
            ClaimSceneObjects(path);
            if (IsServer()) SpawnSceneObjects();
        },
        life_);
}

// Marks the listener's lifetime token dead first, then sends what is still queued before the
// transport closes. Unlike Shutdown, it runs no despawn hooks and destroys no objects.
NetworkManager::~NetworkManager() {
    life_->alive = false;
    if (role_ != Role::None && transport_) {
        for (auto& [c, p] : peers_) FlushPeer(p);
        transport_->Shutdown();
        transport_->Flush();
    }
}

double NetworkManager::Now() const {
    return world_.realtimeSinceStartup();
}

// ---------------------------------------------------------------- configuration and start

void NetworkManager::SetTransport(std::unique_ptr<Transport> transport) {
    if (IsListening()) {
        world_.log().Error("the transport cannot be replaced while the network is running");
        return;
    }
    transport_ = std::move(transport);
}

// Creates the UDP transport on first use unless SetTransport supplied another one before. The
// connection data lives inside the transport, so replacing it after SetConnectionData also
// replaces the address and port set there.
Transport& NetworkManager::transport() {
    if (!transport_) transport_ = std::make_unique<UdpTransport>();
    return *transport_;
}

void NetworkManager::SetConnectionData(const std::string& address, uint16_t port) {
    transport().connectionData.address = address;
    transport().connectionData.port = port;
}

bool NetworkManager::StartListening() {
    World::Scope scope(world_);
    if (IsListening()) {
        LogWarning("the network is already running");
        return false;
    }
    // Covers a scene that was loaded without this manager hearing the event. Its objects are
    // claimed here once; later loads reach the listener set up in the constructor.
    if (!sawSceneLoad_ && !world_.activeScene().empty()) {
        sawSceneLoad_ = true;
        ClaimSceneObjects(world_.activeScene());
    }
    if (!transport().Listen()) {
        LogError("cannot start the server: {}", transport().error());
        return false;
    }
    return true;
}

bool NetworkManager::StartServer() {
    if (!StartListening()) return false;
    World::Scope scope(world_);
    // The role must be set before SpawnSceneObjects, since SpawnObject refuses to work unless
    // IsServer holds. Listeners of onServerStarted therefore find the scene objects already
    // spawned.
    role_ = Role::Server;
    localClientId_ = 0;
    LogInfo("server listening on {}:{}", transport().connectionData.address, transport().connectionData.port);
    SpawnSceneObjects();
    onServerStarted.Raise();
    return true;
}

// Starts as StartServer does, and adds a local client with id 0 that has an entry in clients_ but
// no Peer, so nothing is ever queued for it. The approval callback is asked about this client as
// well, with id 0 and the local payload; when approval is on but no callback is set, the host's
// client is admitted.
bool NetworkManager::StartHost() {
    World::Scope scope(world_);
    if (!ValidPayload()) return false;
    if (!StartListening()) return false;
    role_ = Role::Host;
    localClientId_ = 0;
    if (config.connectionApproval && connectionApprovalCallback) {
        ConnectionApprovalRequest req{0, connectionPayload};
        ConnectionApprovalResponse res;
        Guard(world_, "the approval callback", [&] { connectionApprovalCallback(req, res); });
        if (!res.approved) {
            LogError("the host's own client was refused by the approval callback");
            Shutdown();
            return false;
        }
    }
    clients_.push_back({0, nullptr});
    LogInfo("host listening on {}:{}", transport().connectionData.address, transport().connectionData.port);
    SpawnSceneObjects();
    onServerStarted.Raise();
    // A listener of onServerStarted may have shut the network down, in which case there is no
    // local client left to announce.
    if (role_ == Role::Host) onClientConnected.Raise(uint64_t{0});
    return true;
}

bool NetworkManager::ValidPayload() {
    if (connectionPayload.size() <= wire::kMaxPayload) return true;
    world_.log().Error(fmt::format("the connection payload is {} bytes; at most {} are allowed",
                                   connectionPayload.size(), wire::kMaxPayload));
    return false;
}

// Success means only that the attempt has begun. The hello goes out when the transport reports the
// connection, the Welcome supplies the client id, and the Synced message after the spawns makes
// the client Connected. Until the Welcome, localClientId_ is 0.
bool NetworkManager::StartClient() {
    World::Scope scope(world_);
    if (IsListening()) {
        LogWarning("the network is already running");
        return false;
    }
    if (!ValidPayload()) return false;
    clientEnd_ = ClientEnd::None;
    if (!sawSceneLoad_ && !world_.activeScene().empty()) {
        sawSceneLoad_ = true;
        ClaimSceneObjects(world_.activeScene());
    }
    if (!transport().Connect()) {
        LogError("cannot connect: {}", transport().error());
        return false;
    }
    role_ = Role::Client;
    clientState_ = ClientState::Connecting;
    localClientId_ = 0;
    LogInfo("connecting to {}:{}", transport().connectionData.address, transport().connectionData.port);
    return true;
}

// Queued messages go out first, then the transport closes, and only then are objects despawned.
// The role stays set until ResetState, so despawn hooks still see what this peer was, while
// inShutdown_ makes a hook's own call to Shutdown return at once. The transport object is kept for
// the next start.
void NetworkManager::Shutdown() {
    if (role_ == Role::None || inShutdown_) return;
    World::Scope scope(world_);
    inShutdown_ = true;
    for (auto& [c, p] : peers_) FlushPeer(p);
    transport_->Shutdown();
    transport_->Flush();
    peers_.clear();
    DespawnEverythingLocally();
    ResetState();
    inShutdown_ = false;
}

// Returns the session state to its starting values. Client and object ids begin at 1 because 0
// means the server and "no object". playersStamp_ is advanced, not reset, so cached player lookups
// cannot match a later session. The claimed scene objects and their ordinals are left alone, which
// lets a later start spawn them again.
void NetworkManager::ResetState() {
    role_ = Role::None;
    clientState_ = ClientState::Connecting;
    localClientId_ = 0;
    peers_.clear();
    clientConnections_.clear();
    clients_.clear();
    nextClientId_ = 1;
    nextObjectId_ = 1;
    spawned_.clear();
    ++playersStamp_;
    goneHere_.clear();
    hidden_.clear();
    withheld_.clear();
    clock_.Reset();
    relayTick_ = -1;
    receivedNumber_ = completeNumber_ = 0;
    receivedAny_ = completeAny_ = false;
    receivedStamps_ = {};
}

void NetworkManager::DespawnEverythingLocally() {
    // Works on a copy because Unspawn erases from spawned_ and its hooks may remove further
    // objects. Scene objects stay in the world, since they belong to the loaded scene, while
    // instances made for the network are destroyed. Nothing is announced to other peers.
    std::vector<Ref<NetworkObject>> all;
    for (auto& [id, ref] : spawned_) all.push_back(ref);
    for (auto& ref : all)
        if (NetworkObject* o = ref.get()) Unspawn(*o, false, !o->sceneObject_, false);
    spawned_.clear();
    ++playersStamp_;
}

bool NetworkManager::IsConnectedClient() const {
    return role_ == Role::Host || (role_ == Role::Client && clientState_ == ClientState::Connected);
}

std::vector<uint64_t> NetworkManager::ConnectedClientsIds() const {
    std::vector<uint64_t> ids;
    for (auto& c : clients_) ids.push_back(c.clientId);
    return ids;
}

const NetworkClient* NetworkManager::GetConnectedClient(uint64_t clientId) const {
    for (auto& c : clients_)
        if (c.clientId == clientId) return &c;
    return nullptr;
}

std::string NetworkManager::ClientAddress(uint64_t clientId) const {
    auto it = clientConnections_.find(clientId);
    return it == clientConnections_.end() || !transport_ ? std::string()
                                                         : transport_->RemoteAddress(it->second);
}

NetworkObject* NetworkManager::GetPlayerNetworkObject(uint64_t clientId) const {
    // The server keeps each client's player object in clients_ and answers from there, with null
    // when that client has no player. An id that is not in clients_ goes on to the scan below, as
    // does every lookup on a client.
    if (IsServer())
        if (const NetworkClient* c = GetConnectedClient(clientId)) return c->playerObject.get();
    // Asked every frame (bots ask for their own), so the answer of a scan is kept until the spawned
    // objects or their owners change, or the object found is gone.
    if (playerCacheStamp_ != playersStamp_) {
        playerCache_.clear();
        playerCacheStamp_ = playersStamp_;
    }
    // A remembered "none" counts as an answer, so a client without a player is not searched for on
    // every call. An entry whose object has since been destroyed does not count, and the scan runs
    // again.
    if (auto it = playerCache_.find(clientId);
        it != playerCache_.end() && (it->second.none || it->second.object.get()))
        return it->second.object.get();
    NetworkObject* found = nullptr;
    for (auto& [id, ref] : spawned_)
        if (NetworkObject* o = ref.get(); o && o->playerObject_ && o->ownerClientId_ == clientId) found = o;
    playerCache_[clientId] = {found, found == nullptr};
    return found;
}

NetworkObject* NetworkManager::GetSpawnedObject(uint64_t id) const {
    auto it = spawned_.find(id);
    return it == spawned_.end() ? nullptr : it->second.get();
}

std::vector<NetworkObject*> NetworkManager::SpawnedObjects() const {
    std::vector<NetworkObject*> out;
    for (auto& [id, ref] : spawned_)
        if (NetworkObject* o = ref.get()) out.push_back(o);
    return out;
}

// On a client this is the clock's delayed reading, the time of the poses to draw now, not the best
// guess of the server's present time. EstimatedServerTime gives that guess, and outgoing poses are
// stamped with it.
double NetworkManager::ServerTime() const {
    if (IsServer() || role_ == Role::None) return world_.time();
    return clock_.Reading();
}

double NetworkManager::EstimatedServerTime() const {
    if (IsServer() || role_ == Role::None) return world_.time();
    return clock_.Estimate(Now());
}

double NetworkManager::UpstreamDelay(uint64_t clientId) const {
    auto it = clientConnections_.find(clientId);
    if (it == clientConnections_.end()) return 0;
    auto p = peers_.find(it->second);
    return p == peers_.end() ? 0 : p->second.upstreamDelay;
}

uint64_t NetworkManager::RefusedPoses(uint64_t clientId) const {
    auto it = clientConnections_.find(clientId);
    if (it == clientConnections_.end()) return 0;
    auto p = peers_.find(it->second);
    return p == peers_.end() ? 0 : p->second.refusedPoses;
}

// ---------------------------------------------------------------- peers and sending

NetworkManager::Peer* NetworkManager::FindPeer(ConnectionId c) {
    auto it = peers_.find(c);
    return it == peers_.end() ? nullptr : &it->second;
}

NetworkManager::Peer* NetworkManager::PeerOfClient(uint64_t clientId) {
    auto it = clientConnections_.find(clientId);
    return it == clientConnections_.end() ? nullptr : FindPeer(it->second);
}

// Appends one framed message to the peer's buffer for its channel. When a packet is full, a
// reliable one is parked in readyReliable until FlushPeer, but an unreliable one is sent
// immediately and so can leave before reliable messages queued earlier. A message too big for a
// packet still goes out, alone in its own buffer, because the size test applies only to a buffer
// that already holds something.
void NetworkManager::Queue(Peer& p, Channel ch, Msg kind, std::span<const uint8_t> body) {
    // The ledger's notes are about this message only; without the ledger there are none to take.
    std::string label;
    size_t accounted = 0;
    // The notes are taken before the Closing check, so a message dropped for a closing peer does
    // not leave its label and byte count behind for the next message.
    if (ledgerOn_) {
        label = std::move(ledgerLabel_);
        ledgerLabel_.clear();
        accounted = std::exchange(ledgerAccounted_, 0);
    }
    if (p.state == PeerState::Closing) return;
    // Reserves 11 bytes for the kind and length in front of the body: a body of 100 bytes counts
    // as 111. The bytes really added are measured afterwards for the statistics.
    const size_t framed = body.size() + 1 + 10;
    size_t framedBytes = 0;
    if (ch == Channel::Reliable) {
        if (!p.reliable.empty() && p.reliable.size() + framed > config.maxPacketSize) {
            p.readyReliable.push_back(std::move(p.reliable));
            p.reliable.clear();
        }
        const size_t before = p.reliable.size();
        wire::Frame(p.reliable, kind, body);
        framedBytes = p.reliable.size() - before;
    } else {
        if (!p.unreliable.empty() && p.unreliable.size() + framed > config.maxPacketSize) {
            SendPacket(p, Channel::Unreliable, p.unreliable);
            p.unreliable.clear();
        }
        const size_t before = p.unreliable.size();
        wire::Frame(p.unreliable, kind, body);
        framedBytes = p.unreliable.size() - before;
    }
    stats_.messagesSent++;
    const auto k = static_cast<size_t>(kind) % stats_.sentByKind.size();
    stats_.sentByKind[k]++;
    stats_.bytesByKind[k] += framedBytes;
    if (ledgerOn_) {
        if (kind == Msg::Transforms && label.empty()) label = "Transforms header";
        if (label.empty()) label = wire::MsgName(static_cast<uint8_t>(kind));
        Ledger("framing (kind, length)", framedBytes - body.size());
        // Bytes the caller has already booked under finer labels, such as single poses, are taken
        // off, so nothing is counted twice. A body of 1000 bytes with 940 booked leaves 60 for
        // this label. An empty body with nothing booked still gets its entry, so the message shows
        // up in the ledger.
        const size_t rest = body.size() - std::min(body.size(), accounted);
        if (rest > 0 || accounted == 0) Ledger(label, rest);
    }
}

std::string NetworkManager::LedgerKind(const NetworkObject& o) {
    if (o.sceneObject_) return "scene object";
    std::string path = o.gameObject().templatePath();
    // "templates/grenade.json" reads as "grenade".
    if (auto slash = path.rfind('/'); slash != std::string::npos) path.erase(0, slash + 1);
    if (auto dot = path.rfind('.'); dot != std::string::npos) path.erase(dot);
    return path.empty() ? "object" : path;
}

void NetworkManager::SendPacket(Peer& p, Channel ch, std::span<const uint8_t> data) {
    stats_.payloadBytesSent += data.size();
    stats_.payloadPacketsSent++;
    transport_->Send(p.connection, ch, data);
}

// Reliable packets go first, full ones before the one still being filled, which keeps the order in
// which they were queued. The unreliable buffer goes last, so a variable that was brought up to
// date in this flush is sent ahead of the poses waiting in that buffer.
void NetworkManager::FlushPeer(Peer& p) {
    if (!transport_) return;
    for (auto& packet : p.readyReliable) SendPacket(p, Channel::Reliable, packet);
    p.readyReliable.clear();
    if (!p.reliable.empty()) SendPacket(p, Channel::Reliable, p.reliable);
    p.reliable.clear();
    if (!p.unreliable.empty()) SendPacket(p, Channel::Unreliable, p.unreliable);
    p.unreliable.clear();
}

// Poses are queued first so that they share packets with whatever this frame has already queued.
// The transport's own flush comes after every peer's buffers have been handed to it.
void NetworkManager::NetworkSend() {
    if (!transport_) return;
    SendTransforms();
    for (auto& [c, p] : peers_) FlushPeer(p);
    transport_->Flush();
}

// ---------------------------------------------------------------- receiving

void NetworkManager::NetworkReceive() {
    if (!transport_) return;
    World::Scope scope(world_);
    TransportEvent ev;
    // A bound on the events handled per frame keeps a flood from stalling the loop.
    for (int n = 0; n < 100000 && transport_->Poll(ev); ++n) HandleEvent(ev);
    // The role is read after the events, since one of them may have ended the session. The clock
    // moves on before the poses are applied, so that they are drawn for this frame's time.
    if (role_ == Role::Client) {
        UpdateClock();
        const double t = ServerTime();
        // A copy, so that a change to transforms_ while a pose is applied cannot upset the loop.
        // Transforms under this peer's own authority are left out, because their pose is made
        // here.
        std::vector<Ref<NetworkTransform>> list = transforms_;
        for (auto& ref : list)
            if (NetworkTransform* nt = ref.get(); nt && !nt->HasAuthority()) nt->ApplyAt(t);
    }
    if (IsServer()) ExpirePending();
    if (role_ != Role::None) ReportHeldBack();
}

// Runs with the newcomer already in the table and closes the oldest waiting connections, first
// those over the limit for its address, then those over the limit for all. With a limit of 4 and a
// fifth arriving, the one that has waited longest goes and the newcomer stays. Limits below 1
// count as 1, so there is room for one connection to say hello. Peers past their hello are not
// counted.
void NetworkManager::LimitPending(const std::string& host) {
    auto oldest = [&](bool sameHost) {
        ConnectionId found = 0;
        double since = 0;
        for (auto& [c, p] : peers_)
            if (p.state == PeerState::AwaitingHello && (!sameHost || p.host == host) &&
                (!found || p.since < since)) {
                found = c;
                since = p.since;
            }
        return found;
    };
    int fromHost = 0, total = 0;
    for (auto& [c, p] : peers_)
        if (p.state == PeerState::AwaitingHello) {
            ++total;
            fromHost += p.host == host;
        }
    // An address a transport does not know is no source to limit.
    if (!host.empty())
        for (; fromHost > std::max(1, config.maxPendingPerAddress); --fromHost, --total)
            ClosePending(oldest(true), false,
                         "too many connections from its address are waiting for their hello");
    for (; total > std::max(1, config.maxPending); --total)
        ClosePending(oldest(false), false, "too many connections are waiting for their hello");
}

// Drops a connection that has not said hello. The log line reads the peer's address, so it has to
// come before the erase, after which p is no longer valid. With no player or client entry to clean
// up, removing the peer is enough.
void NetworkManager::ClosePending(ConnectionId c, bool timedOut, const char* why) {
    Peer* p = FindPeer(c);
    if (!p) return;
    (timedOut ? stats_.helloTimeouts : stats_.pendingEvicted)++;
    if (pendingReports_.Allow(Now(), config.warningInterval))
        LogWarning("closing connection {} from {}: {}", c, p->address.empty() ? "?" : p->address, why);
    // At once: its slot is what a flood is after.
    transport_->Drop(c);
    peers_.erase(c);
}

void NetworkManager::ExpirePending() {
    // Late connections are collected first because ClosePending erases from peers_, which must not
    // happen while the loop walks it.
    std::vector<ConnectionId> late;
    const double now = Now();
    for (auto& [c, p] : peers_)
        if (p.state == PeerState::AwaitingHello && now - p.since > config.helloTimeout) late.push_back(c);
    // Formatted only when someone is late: this runs every frame.
    if (late.empty()) return;
    const std::string why = fmt::format("it sent no hello in {} s", config.helloTimeout);
    for (ConnectionId c : late) ClosePending(c, true, why.c_str());
}

// Sums up what the rate-limited warnings kept back, once per interval and separately for each
// peer. Setting held to zero after each line makes the next summary count only what came later.
void NetworkManager::ReportHeldBack() {
    const double now = Now(), every = config.warningInterval;
    if (pendingReports_.SummaryDue(now, every)) {
        LogWarning(
            "closed {} more connections that sent no hello or waited over the limits, in the last {} s",
            pendingReports_.held, every);
        pendingReports_.held = 0;
    }
    for (auto& [c, p] : peers_) {
        if (p.badReports.SummaryDue(now, every)) {
            LogWarning("dropped {} more bad messages from {} in the last {} s", p.badReports.held, Who(c, p),
                       every);
            p.badReports.held = 0;
        }
        if (p.refusedReports.SummaryDue(now, every)) {
            LogError("{} ({}: {} more refused in the last {} s)", kOwnerOnlyRpcMessage, Who(c, p),
                     p.refusedReports.held, every);
            p.refusedReports.held = 0;
        }
    }
}

void NetworkManager::HandleEvent(TransportEvent& ev) {
    switch (ev.kind) {
        case TransportEvent::Kind::Connected:
            if (IsServer()) {
                Peer p;
                p.connection = ev.connection;
                p.since = Now();
                p.host = transport_->RemoteHost(ev.connection);
                p.address = transport_->RemoteAddress(ev.connection);
                // Copied because p is moved into the table on the next line and LimitPending still
                // needs the host after that.
                const std::string host = p.host;
                peers_[ev.connection] = std::move(p);
                LimitPending(host);
            } else if (role_ == Role::Client && peers_.empty()) {
                Peer p;
                p.connection = ev.connection;
                p.state = PeerState::Synced;
                p.since = Now();
                Peer& server = peers_[ev.connection] = std::move(p);
                QueueMessage(server, wire::Hello{.payload = connectionPayload});
                // Sent now instead of waiting for the next NetworkSend, because the server admits
                // nobody and sends no Welcome before it has the hello.
                FlushPeer(server);
            } else {
                transport_->Disconnect(ev.connection);
            }
            break;
        case TransportEvent::Kind::Disconnected:
            if (IsServer()) {
                ClientLost(ev.connection);
            } else if (role_ == Role::Client && FindPeer(ev.connection)) {
                const char* why = ev.reason == DisconnectReason::Timeout   ? "timed out"
                                  : ev.reason == DisconnectReason::Refused ? "refused (server full)"
                                                                           : "closed";
                LogInfo("the connection to the server {}", why);
                // Set before ClientSideLost, which raises onClientDisconnected, so a listener can
                // already read why the connection ended. ResetState leaves this field alone.
                clientEnd_ = ev.reason == DisconnectReason::Timeout ? ClientEnd::TimedOut : ClientEnd::Closed;
                ClientSideLost();
            } else if (role_ == Role::Client && peers_.empty()) {
                LogInfo("could not connect to {}:{}", transport().connectionData.address,
                        transport().connectionData.port);
                clientEnd_ = ClientEnd::Unreachable;
                ClientSideLost();
            }
            break;
        case TransportEvent::Kind::Data:
            HandlePacket(ev.connection, ev.channel, ev.data);
            break;
    }
}

// A packet holds several messages, each a kind byte followed by a body with its length. The peer
// is looked up anew for each one, since handling the message before may have removed it. Broken
// framing ends the whole packet because the next message cannot be found, while a bad body costs
// only its own message.
void NetworkManager::HandlePacket(ConnectionId c, Channel ch, std::span<const uint8_t> data) {
    NetReader r(data);
    while (!r.atEnd()) {
        Peer* p = FindPeer(c);
        if (!p || p->state == PeerState::Closing) return;
        uint8_t kind = r.U8();
        auto body = r.Bytes(std::numeric_limits<size_t>::max());
        if (r.failed()) {
            BadMessage(c, "packet", r.error());
            return;
        }
        stats_.messagesReceived++;
        if (wire::IsKnownKind(kind) && wire::IsUnreliableKind(kind) != (ch == Channel::Unreliable)) {
            BadMessage(c, wire::MsgName(kind), "message on the wrong channel");
            continue;
        }
        NetReader br(body);
        const char* why = IsServer() ? HandleAtServer(*p, static_cast<Msg>(kind), br)
                                     : HandleAtClient(*p, static_cast<Msg>(kind), br);
        // Handlers return null or "" for a message that needs no complaint and a text for a bad
        // one. The handler may have erased the peer, so the report goes by connection id and does
        // not touch p again.
        if (why && *why) BadMessage(c, wire::MsgName(kind), why);
    }
}

std::string NetworkManager::Who(ConnectionId c, const Peer& p) const {
    if (!IsServer()) return "the server";
    const std::string from = p.address.empty() ? "" : " at " + p.address;
    return p.state == PeerState::AwaitingHello ? fmt::format("connection {}{}", c, from)
                                               : fmt::format("client {}{}", p.clientId, from);
}

// Counts the message even when its sender is already gone, logs within the rate limit, and lets
// Offend decide whether the connection has gone too far. Offend can erase the peer, so it comes
// last.
void NetworkManager::BadMessage(ConnectionId c, const char* kind, const char* why) {
    stats_.badMessages++;
    Peer* p = FindPeer(c);
    if (!p) return;
    p->badTotal++;
    if (p->badReports.Allow(Now(), config.warningInterval))
        LogWarning("dropped a bad {} message from {}: {}", kind, Who(c, *p), why);
    Offend(c);
}

// Keeps calls of ownership RPCs by non-owners apart from malformed messages in the statistics and
// the log, but both feed the same score in Offend. Afterwards the peer may no longer exist, so the
// caller must not use it.
void NetworkManager::RefusedCall(Peer& p, const RpcBase& rpc) {
    stats_.refusedCalls++;
    p.refusedTotal++;
    if (p.refusedReports.Allow(Now(), config.warningInterval))
        LogError("{} ({}: {}.{})", kOwnerOnlyRpcMessage, Who(p.connection, p), rpc.behaviour().typeName(),
                 rpc.name());
    Offend(p.connection);
}

bool NetworkManager::Offend(ConnectionId c) {
    Peer* p = FindPeer(c);
    if (!p) return false;
    const double now = Now();
    // The score drains with time and each offence adds one. With a badMessageDecay of 0.5 per
    // second, a score of 3 left alone for 4 seconds falls to 1, and this offence makes it 2. The
    // floor at zero means that long good behaviour earns no credit against later offences.
    p->badScore = std::max(0.0, p->badScore - (now - p->badAt) * config.badMessageDecay) + 1;
    p->badAt = now;
    if (p->badScore < config.badMessageLimit) return false;
    stats_.droppedForBadInput++;
    LogWarning(
        "closing the connection to {}: it keeps sending bad messages ({} bad messages, {} refused calls)",
        Who(c, *p), p->badTotal, p->refusedTotal);
    // Three ways to end it, by how far the connection got: a client gives up its session, a peer
    // without a hello is just removed, and an admitted client goes through DisconnectClient so
    // that its objects and list entries go too. In each case p must not be used afterwards.
    if (!IsServer()) {
        transport_->Disconnect(c);
        ClientSideLost();
    } else if (p->state == PeerState::AwaitingHello) {
        transport_->Disconnect(c);
        peers_.erase(c);
    } else {
        DisconnectClient(p->clientId);
    }
    return true;
}

// Finds a spawned object and, when there is none, says whether the message is merely late. On the
// server with nextObjectId_ at 10, a missing id 7 is stale, while 12 or 0 was never handed out. A
// client cannot tell the two apart and treats every missing object as stale.
NetworkObject* NetworkManager::ObjectFor(uint64_t id, bool& stale) const {
    auto it = spawned_.find(id);
    if (it != spawned_.end() && it->second) {
        stale = false;
        return it->second.get();
    }
    // A message for an object that existed is late, not bad; ids never handed out are bad.
    stale = !IsServer() || (id != 0 && id < nextObjectId_);
    return nullptr;
}

// ---------------------------------------------------------------- at the server

const char* NetworkManager::HandleAtServer(Peer& p, Msg kind, NetReader& r) {
    if (p.state == PeerState::AwaitingHello)
        return kind == Msg::Hello ? HandleHello(p, r) : "expected a hello first";
    switch (kind) {
        case Msg::ServerRpc:
            return HandleServerRpc(p, r);
        case Msg::VarWrite:
            return HandleVarWrite(p, r);
        case Msg::Transforms:
            return HandleTransforms(p, r);
        case Msg::ClockPing:
            return HandleClockPing(p, r);
        case Msg::Hello:
            return "a second hello";
        default:
            return "not a message a client may send";
    }
}

const char* NetworkManager::HandleHello(Peer& p, NetReader& r) {
    const ConnectionId c = p.connection;
    wire::Hello hello;
    // A hello over the size limit or of another protocol is read no further, and refused.
    if (!wire::Read(r, hello)) return r.error();
    if (hello.declaredSize > wire::kMaxPayload) {
        // Both refusals below answer "" after erasing the peer: the refusal is logged here, and
        // HandlePacket must not report it again as a bad message.
        LogWarning("refused connection {}: its payload of {} bytes is over {} bytes", c, hello.declaredSize,
                   wire::kMaxPayload);
        transport_->Disconnect(c);
        peers_.erase(c);
        return "";
    }
    if (hello.protocol != wire::kProtocolVersion) {
        LogWarning("refused connection {}: protocol {} (this server speaks {})", c, hello.protocol,
                   wire::kProtocolVersion);
        transport_->Disconnect(c);
        peers_.erase(c);
        return "";
    }
    std::vector<uint8_t> payload = std::move(hello.payload);

    ConnectionApprovalResponse res;
    res.approved = true;
    if (config.connectionApproval) {
        if (connectionApprovalCallback) {
            // Refusal is the starting point when a callback is set, so one that throws or leaves
            // the response untouched admits nobody. When approval is on without a callback, the
            // connection is admitted with a warning.
            res.approved = false;
            ConnectionApprovalRequest req{nextClientId_, std::move(payload)};
            Guard(world_, "the approval callback", [&] { connectionApprovalCallback(req, res); });
        } else {
            world_.log().WarningOnce("net:no-approval",
                                     "connection approval is on but no approval callback is set");
        }
    }
    // The callback may have shut the network down or closed this connection, so the peer is looked
    // up again and the reference p is not used from here on.
    Peer* peer = FindPeer(c);
    if (!IsServer() || !peer) return "";
    if (!res.approved) {
        LogInfo("refused connection {}", c);
        transport_->Disconnect(c);
        peers_.erase(c);
        return "";
    }
    // The id is used up only on approval. A refused connection leaves nextClientId_ as it was, and
    // the next request is shown the same number.
    const uint64_t id = nextClientId_++;
    peer->clientId = id;
    peer->state = PeerState::Synced;
    clientConnections_[id] = c;
    clients_.push_back({id, nullptr});
    // The order matters: the client rejects anything that comes before the Welcome, takes the
    // spawns as the snapshot, and counts as connected at Synced. The client id is already set,
    // because SpawnMessage chooses what to include by it.
    QueueMessage(*peer, wire::Welcome{id, ServerTime(), static_cast<float>(config.tickRate)});
    for (auto& [oid, ref] : spawned_)
        if (NetworkObject* o = ref.get()) {
            if (ledgerOn_) ledgerLabel_ = "Spawn " + LedgerKind(*o);
            Queue(*peer, Channel::Reliable, Msg::Spawn, SpawnMessage(*o, *peer));
        }
    QueueMessage(*peer, wire::Synced{});
    LogInfo("client {} connected", id);
    // Raised after the whole snapshot is queued. A player object spawned by a listener therefore
    // follows Synced as an ordinary spawn and is not sent twice.
    onClientConnected.Raise(id);
    return "";
}

// Reads the object, behaviour and member ids that address a variable or an RPC. Null: `o` and `b`
// are found; "": drop the message quietly (its target is gone); otherwise why the message is bad.
const char* NetworkManager::ReadMemberTarget(NetReader& r, bool atServer, NetworkObject*& o,
                                             NetworkBehaviour*& b, uint64_t& member) const {
    wire::MemberHeader h;
    if (!wire::Read(r, h)) return r.error();
    const uint64_t oid = h.objectId, bi = h.behaviour;
    member = h.member;
    // The server can tell a late message from one with an invented id, and reports the second. On
    // a client a missing object is no fault of the server, as it may have been destroyed here, so
    // the message is dropped quietly.
    if (atServer) {
        bool stale;
        o = ObjectFor(oid, stale);
        if (!o) return stale ? "" : "unknown object";
    } else {
        o = GetSpawnedObject(oid);
        if (!o) return "";
    }
    b = o->Behaviour(bi);
    // An index within the list whose behaviour has been destroyed is a late message; one past the
    // end could not have been sent properly.
    if (!b) return bi < o->behaviours().size() ? "" : "unknown behaviour";
    return nullptr;
}

// The member index, the RPC's kind and the ownership are checked before Receive, so the arguments
// of a refused call are not decoded. The sender's id comes from the connection, not from the
// message, so a client cannot call in another's name.
const char* NetworkManager::HandleServerRpc(Peer& p, NetReader& r) {
    NetworkObject* o = nullptr;
    NetworkBehaviour* b = nullptr;
    uint64_t ri = 0;
    if (const char* why = ReadMemberTarget(r, true, o, b, ri)) return why;
    if (ri >= b->rpcs().size()) return "unknown rpc";
    RpcBase* rpc = b->rpcs()[ri];
    if (rpc->kind() != RpcKind::Server) return "not a server rpc";
    if (rpc->requiresOwnership() && o->OwnerClientId() != p.clientId) {
        RefusedCall(p, *rpc);
        // RefusedCall has already logged and counted this, and may have closed the connection, so
        // nothing more is reported and p is left alone.
        return "";
    }
    if (!rpc->Receive(r, p.clientId)) return r.failed() ? r.error() : "more arguments than declared";
    return "";
}

const char* NetworkManager::HandleVarWrite(Peer& p, NetReader& r) {
    NetworkObject* o = nullptr;
    NetworkBehaviour* b = nullptr;
    uint64_t vi = 0;
    if (const char* why = ReadMemberTarget(r, true, o, b, vi)) return why;
    if (vi >= b->networkVariables().size()) return "unknown variable";
    NetworkVariableBase* v = b->networkVariables()[vi];
    // Variables with Server write permission match neither case, so no client can change them
    // through this message. The Owner case compares with the owner at this moment: a write that
    // was under way while ownership moved elsewhere is refused.
    const bool allowed =
        v->writePermission() == NetworkVariableWritePermission::Everyone ||
        (v->writePermission() == NetworkVariableWritePermission::Owner && o->OwnerClientId() == p.clientId);
    if (!allowed) return "a write of a variable it may not write";
    // The value goes into a staging place first. It takes effect only when it was read whole with
    // nothing left over, so a bad message leaves the variable as it was.
    if (!v->ReadStaged(r)) return r.error();
    if (!r.atEnd()) return "bytes after the value";
    // Taken now because the callback inside ApplyStaged may disconnect the writer or despawn the
    // object, and both ids are needed afterwards.
    const uint64_t writer = p.clientId, oid = o->NetworkObjectId();
    v->ApplyStaged(true);
    // The change callback may have despawned the object.
    bool stale;
    // The writer is left out of the broadcast because it already holds the value it sent.
    if (NetworkObject* still = ObjectFor(oid, stale); still == o) BroadcastVariable(*v, writer);
    return "";
}

// ---------------------------------------------------------------- at the client

const char* NetworkManager::HandleAtClient(Peer& p, Msg kind, NetReader& r) {
    // The Welcome is accepted once, while connecting, and everything else waits for it. It brings
    // the client id, without which ownership cannot be judged, and the server time that starts the
    // clock. Id 0 is refused because it means the server.
    if (kind == Msg::Welcome) {
        if (clientState_ != ClientState::Connecting) return "a second welcome";
        wire::Welcome m;
        if (!wire::Read(r, m)) return r.error();
        if (m.clientId == 0) return "client id 0";
        localClientId_ = m.clientId;
        clientState_ = ClientState::AwaitingSnapshot;
        // A rate outside this range is ignored and the configured one stays. A NaN fails both
        // comparisons and is ignored as well.
        if (m.tickRate > 0 && m.tickRate <= 1000) config.tickRate = m.tickRate;
        clock_.Start(m.serverTime, Now());
        return "";
    }
    if (clientState_ == ClientState::Connecting) return "a message before the welcome";
    switch (kind) {
        case Msg::Synced: {
            if (clientState_ != ClientState::AwaitingSnapshot) return "a second snapshot end";
            wire::Synced m;
            if (!wire::Read(r, m)) return r.error();
            // The state changes before the event, so a listener that sends an RPC at once is
            // already treated as a connected client.
            clientState_ = ClientState::Connected;
            LogInfo("connected as client {}", localClientId_);
            onClientConnected.Raise(localClientId_);
            return "";
        }
        case Msg::Spawn:
            return HandleSpawn(p, r);
        case Msg::Despawn:
            return HandleDespawn(r);
        case Msg::VarChange:
            return HandleVarChange(r);
        case Msg::ClientRpc:
            return HandleClientRpc(r);
        case Msg::Ownership:
            return HandleOwnership(r);
        case Msg::Transforms:
            return HandleTransformsAtClient(r);
        case Msg::ClockPong:
            return HandleClockPong(r);
        default:
            return "not a message the server sends";
    }
}

const char* NetworkManager::HandleSpawn(Peer& p, NetReader& r) {
    wire::SpawnHeader m;
    if (!wire::Read(r, m)) return r.error();
    // The table grows with every whole path read, whatever becomes of this spawn: the server's grew
    // when it sent it.
    if (m.pathRef == 0) {
        if (p.pathsReceived.size() < wire::kMaxSpawnPaths) p.pathsReceived.push_back(m.path);
    } else if (m.pathRef > p.pathsReceived.size()) {
        return "unknown template index";
    } else {
        m.path = p.pathsReceived[m.pathRef - 1];
    }
    if (m.objectId == 0) return "object id 0";
    if (spawned_.count(m.objectId)) return "an object id already spawned";
    if (m.sceneOrdinal > UINT32_MAX) return "scene ordinal out of range";
    Transform* parent = nullptr;
    if (m.parentId)
        if (NetworkObject* po = GetSpawnedObject(m.parentId)) parent = &po->transform();
    // Null means that the object could not be found or made here. That was logged as a warning and
    // is not held against the server, so the rest of the spawn is skipped.
    NetworkObject* o = FindOrCreateSpawned(m, parent);
    return o ? ApplySpawn(*o, m, parent, r) : "";
}

// A scene object is already in this peer's world and is matched by scene path and ordinal, so both
// peers must have claimed the scene's objects in the same order. Anything else is instantiated
// from its template. A template without a NetworkObject on its root is destroyed again, and the
// result is null.
NetworkObject* NetworkManager::FindOrCreateSpawned(const wire::SpawnHeader& m, Transform* parent) {
    if (m.scene()) {
        NetworkObject* o = nullptr;
        for (auto& ref : sceneObjects_)
            if (NetworkObject* s = ref.get(); s && !s->spawned_ && s->scenePath_ == m.path &&
                                              s->sceneOrdinal_ == static_cast<uint32_t>(m.sceneOrdinal))
                o = s;
        if (!o)
            LogWarning("the server's scene object {} #{} is not in this peer's scene", m.path,
                       m.sceneOrdinal);
        return o;
    }
    GameObject* g = nullptr;
    try {
        g = parent ? &world_.Instantiate(m.path, {}, 0, parent)
                   : &world_.Instantiate(m.path, m.position, m.rotation);
    } catch (const std::exception& e) {
        LogWarning("cannot spawn object {}: {}", m.objectId, e.what());
        return nullptr;
    }
    auto* o = g->GetComponent<NetworkObject>();
    if (!o) {
        LogWarning("cannot spawn object {}: template {} has no NetworkObject on its root", m.objectId,
                   m.path);
        world_.Destroy(g);
    }
    return o;
}

// Fills in an object from the spawn message in the order in which SpawnMessage wrote it: pose,
// variables, then behaviour states. Variable values are only staged until the whole message has
// been read. The object is entered in spawned_ after that, and the hooks run last.
const char* NetworkManager::ApplySpawn(NetworkObject& o, const wire::SpawnHeader& m, Transform* parent,
                                       NetReader& r) {
    Transform& t = o.transform();
    if (parent) {
        t.SetLocalPosition(m.position);
        t.SetLocalRotation(m.rotation);
    } else {
        t.SetPosition(m.position);
        t.SetRotation(m.rotation);
    }
    t.SetLocalScale(m.scale);
    o.networkObjectId_ = m.objectId;
    o.ownerClientId_ = m.owner;
    o.playerObject_ = m.flags & wire::kSpawnPlayer;
    o.sceneObject_ = m.scene();
    o.destroyWithScene_ = m.flags & wire::kSpawnDestroyWithScene;
    // Must come before the values are read, as each value and state names its behaviour by its
    // index in the list collected here.
    o.CollectBehaviours();

    // An instance made for a spawn that turns out bad goes again; a scene object stays as it was.
    auto fail = [&](const char* why) {
        if (!m.scene()) world_.Destroy(&o.gameObject());
        return why;
    };
    std::vector<NetworkVariableBase*> staged;
    wire::SpawnCount values;
    if (!wire::Read(r, values) || values.count > wire::kMaxEntries)
        return fail(r.failed() ? r.error() : "too many variables");
    for (uint64_t i = 0; i < values.count; ++i) {
        wire::SpawnValue e;
        if (!wire::Read(r, e)) return fail(r.error());
        NetworkBehaviour* b = o.Behaviour(e.behaviour);
        if (!b || e.variable >= b->networkVariables().size()) return fail("unknown variable in a spawn");
        NetworkVariableBase* v = b->networkVariables()[e.variable];
        if (!v->ReadStaged(r)) return fail(r.error());
        staged.push_back(v);
    }
    wire::SpawnCount states;
    if (!wire::Read(r, states) || states.count > wire::kMaxEntries)
        return fail(r.failed() ? r.error() : "too many spawn states");
    for (uint64_t i = 0; i < states.count; ++i) {
        wire::SpawnState st;
        if (!wire::Read(r, st)) return fail(r.error());
        NetworkBehaviour* b = o.Behaviour(st.behaviour);
        if (!b) return fail("unknown behaviour in a spawn");
        // Each state is read through a reader of its own, so a behaviour cannot run on into the
        // next one's bytes. One that leaves bytes unread shows that the two sides disagree about
        // the format, and the spawn fails.
        NetReader br(st.bytes);
        if (!b->ReadSpawnData(br) || !br.atEnd()) return fail(br.failed() ? br.error() : "bad spawn state");
    }
    if (!r.atEnd()) return fail("bytes after the spawn");
    // No change callbacks here: these are the object's first values, and OnNetworkSpawn finds them
    // in place.
    for (NetworkVariableBase* v : staged) v->ApplyStaged(false);
    o.spawned_ = true;
    spawned_[m.objectId] = &o;
    ++playersStamp_;
    if (!o.destroyWithScene_ && !t.parent()) world_.DontDestroyOnLoad(&o.gameObject());
    if (m.poseWithheld()) {
        // Nothing may draw, sound or collide at the made-up place until the real one arrives.
        if (NetworkTransform* nt = RootTransform(o)) {
            withheld_[m.objectId] = nt;
            o.gameObject().SetActive(false);
        }
    }
    CallSpawnHooks(o);
    return "";
}

// An id that is not spawned here is ignored, since this peer may have destroyed its copy already.
// Nothing is announced, because the message came from the server.
const char* NetworkManager::HandleDespawn(NetReader& r) {
    wire::Despawn m;
    if (!wire::Read(r, m)) return r.error();
    // A spawned instance without its server has no use here; the scene's own objects stay unless asked.
    if (NetworkObject* o = GetSpawnedObject(m.objectId))
        Unspawn(*o, m.destroy, m.destroy || !o->sceneObject_, false);
    return "";
}

// The server's word is taken without a look at write permissions. The value is still staged and
// checked for leftover bytes before it is stored, and this time the change callback runs.
const char* NetworkManager::HandleVarChange(NetReader& r) {
    NetworkObject* o = nullptr;
    NetworkBehaviour* b = nullptr;
    uint64_t vi = 0;
    if (const char* why = ReadMemberTarget(r, false, o, b, vi)) return why;
    if (vi >= b->networkVariables().size()) return "unknown variable";
    NetworkVariableBase* v = b->networkVariables()[vi];
    if (!v->ReadStaged(r)) return r.error();
    if (!r.atEnd()) return "bytes after the value";
    v->ApplyStaged(true);
    return "";
}

const char* NetworkManager::HandleClientRpc(NetReader& r) {
    NetworkObject* o = nullptr;
    NetworkBehaviour* b = nullptr;
    uint64_t ri = 0;
    if (const char* why = ReadMemberTarget(r, false, o, b, ri)) return why;
    if (ri >= b->rpcs().size()) return "unknown rpc";
    RpcBase* rpc = b->rpcs()[ri];
    if (rpc->kind() != RpcKind::Client) return "not a client rpc";
    // The sender is given as 0, the server's id, because only the server sends this kind of
    // message.
    if (!rpc->Receive(r, 0)) return r.failed() ? r.error() : "more arguments than declared";
    return "";
}

const char* NetworkManager::HandleOwnership(NetReader& r) {
    wire::Ownership m;
    if (!wire::Read(r, m)) return r.error();
    if (NetworkObject* o = GetSpawnedObject(m.objectId)) SetOwner(*o, m.owner);
    return "";
}

// ---------------------------------------------------------------- connections ending

void NetworkManager::ClientLost(ConnectionId c) {
    Peer* p = FindPeer(c);
    if (!p) return;
    // A connection that was never admitted has no client entry, no objects and no listeners
    // waiting for it, so its table entry is all there is to remove.
    if (p->state != PeerState::Synced) {
        peers_.erase(c);
        return;
    }
    LogInfo("client {} disconnected", p->clientId);
    ClientGone(p->clientId);
}

void NetworkManager::DisconnectClient(uint64_t clientId) {
    World::Scope scope(world_);
    if (!IsServer()) return;
    Peer* p = PeerOfClient(clientId);
    if (!p || p->state == PeerState::Closing) return;
    // What was queued so far is handed over before the connection closes, so a last message to
    // that client still has a chance to arrive. ClientGone then cleans up at once; when the
    // transport later reports the disconnect, ClientLost finds no peer and does nothing.
    FlushPeer(*p);
    transport_->Disconnect(p->connection);
    ClientGone(clientId);
}

// Removes an admitted client. The event is raised while its connection entry, client entry and
// objects still exist, so listeners can look at them. After that the client disappears from the
// tables and its objects are despawned for everyone else. Objects marked dontDestroyWithOwner stay
// spawned and keep their owner id.
void NetworkManager::ClientGone(uint64_t clientId) {
    Peer* p = PeerOfClient(clientId);
    if (!p) return;
    const ConnectionId c = p->connection;
    // Closing makes Queue drop further messages to this peer and makes DisconnectClient return
    // early, so a listener that disconnects the same client again does not start this a second
    // time.
    p->state = PeerState::Closing;
    std::vector<Ref<NetworkObject>> owned;
    for (auto& [id, ref] : spawned_)
        if (NetworkObject* o = ref.get(); o && o->ownerClientId_ == clientId && !o->dontDestroyWithOwner)
            owned.push_back(ref);
    onClientDisconnected.Raise(clientId);
    std::erase_if(clients_, [&](const NetworkClient& k) { return k.clientId == clientId; });
    clientConnections_.erase(clientId);
    peers_.erase(c);
    for (auto& [id, from] : hidden_) from.erase(clientId);
    // Checked again because a listener of the event may have despawned an object or given it to
    // somebody else; such objects are left alone.
    for (auto& ref : owned)
        if (NetworkObject* o = ref.get(); o && o->spawned_ && o->ownerClientId_ == clientId)
            Unspawn(*o, true, true, true);
}

void NetworkManager::ClientSideLost() {
    if (role_ != Role::Client) return;
    // Saved because ResetState sets it to 0 and the event needs it. If the connection ended before
    // the Welcome, the event carries 0.
    const uint64_t id = localClientId_;
    peers_.clear();
    DespawnEverythingLocally();
    ResetState();
    transport_->Shutdown();
    // Raised when all state is reset and the transport is closed, so a listener may start a new
    // session from here.
    onClientDisconnected.Raise(id);
}

// ---------------------------------------------------------------- spawning

void NetworkManager::ClaimSceneObjects(const std::string& scenePath) {
    uint32_t& next = sceneOrdinals_[scenePath];
    for (NetworkObject* o : world_.FindObjectsOfType<NetworkObject>(true)) {
        if (o->spawned_ || o->sceneClaimed_) continue;
        o->sceneClaimed_ = true;
        o->scenePath_ = scenePath;
        o->sceneOrdinal_ = next++;
        sceneObjects_.emplace_back(o);
    }
    std::erase_if(sceneObjects_, [](const Ref<NetworkObject>& r) { return !r; });
}

void NetworkManager::SpawnSceneObjects() {
    // A copy, because spawn hooks may load scenes or destroy objects, which changes sceneObjects_.
    // The objects belong to the server (owner 0) and go away with their scene.
    std::vector<Ref<NetworkObject>> list = sceneObjects_;
    for (auto& ref : list)
        if (NetworkObject* o = ref.get(); o && !o->spawned_) SpawnObject(*o, 0, false, true);
}

// Builds the message for one client, because the readable variables, the path table and whether
// the place is shown differ between clients. It also changes that peer's path table and its
// transforms' views, so each message built must be sent, and in the order built. If one were
// thrown away, the client's path table would no longer match.
std::vector<uint8_t> NetworkManager::SpawnMessage(const NetworkObject& o, Peer& to) const {
    const uint64_t forClient = to.clientId;
    NetworkObject* parent = nullptr;
    if (Transform* pt = o.transform().parent())
        if (NetworkObject* po = pt->gameObject().GetComponentInParent<NetworkObject>(); po && po->spawned_)
            parent = po;
    wire::SpawnHeader m;
    m.objectId = o.networkObjectId_;
    if (o.sceneObject_) m.flags |= wire::kSpawnScene;
    if (o.playerObject_) m.flags |= wire::kSpawnPlayer;
    if (o.destroyWithScene_) m.flags |= wire::kSpawnDestroyWithScene;
    if (parent) m.flags |= wire::kSpawnParent;
    m.path = o.sceneObject_ ? o.scenePath_ : o.gameObject().templatePath();
    // A path goes whole once per connection; after that its entry in the table stands for it.
    if (auto it = to.pathsSent.find(m.path); it != to.pathsSent.end()) {
        m.pathRef = it->second;
        m.path.clear();
    } else if (to.pathsSent.size() < wire::kMaxSpawnPaths) {
        // The first path gets number 1, which leaves 0 to mean "the path is in the message". Once
        // the table is full, a path not in it goes whole each time.
        to.pathsSent.emplace(m.path, to.pathsSent.size() + 1);
    }
    m.sceneOrdinal = o.sceneObject_ ? o.sceneOrdinal_ : 0;
    m.owner = o.ownerClientId_;
    m.parentId = parent ? parent->networkObjectId_ : 0;
    const Transform& t = o.transform();
    // An object the client may not know the place of yet arrives without it; its first whole pose
    // comes once the interest rule lets it (a spawn place would tell where a hidden thrower stands).
    // Only one whose own pose follows it: that is what places it on the client.
    const bool withheld = interest_ && !parent && o.ownerClientId_ != forClient && RootTransform(o) &&
                          !interest_->SpawnPlaceShown(forClient, o);
    if (withheld) {
        m.flags |= wire::kSpawnPoseWithheld;
    } else {
        // A child of a spawned network object travels with its local pose, which the client
        // applies under the same parent. With no spawned network object above it the world pose is
        // sent, even if the object has some other parent.
        m.position = parent ? t.localPosition() : t.position();
        m.rotation = parent ? t.localRotation() : t.rotation();
    }
    m.scale = t.localScale();

    // Collected before writing because the counts stand in front of the entries. Variables this
    // client may not read are left out entirely, so the client does not learn that they have a
    // value.
    std::vector<std::pair<const NetworkBehaviour*, const NetworkVariableBase*>> vars;
    std::vector<const NetworkBehaviour*> withState;
    for (auto& ref : o.behaviours_)
        if (const NetworkBehaviour* b = ref.get()) {
            for (const NetworkVariableBase* v : b->networkVariables())
                if (v->CanClientRead(forClient)) vars.emplace_back(b, v);
            if (b->HasSpawnData()) withState.push_back(b);
            // The spawn carries a pose: the interest rule must know the client has it there.
            if (const auto* nt = dynamic_cast<const NetworkTransform*>(b)) {
                if (!withheld) {
                    nt->SentWhole(forClient);
                } else {
                    auto& view = nt->views_[forClient];
                    // Forgets what the client was told before and marks the transform hidden. When
                    // the interest rule first lets it through, SendServerTransforms sees the mark
                    // and sends a whole pose.
                    view = {};
                    view.hidden = true;
                }
            }
        }
    NetWriter w;
    wire::Write(w, m);
    wire::Write(w, wire::SpawnCount{vars.size()});
    for (auto& [b, v] : vars) {
        wire::Write(w, wire::SpawnValue{b->behaviourIndex_, v->index()});
        v->WriteValue(w);
    }
    wire::Write(w, wire::SpawnCount{withState.size()});
    for (const NetworkBehaviour* b : withState) {
        NetWriter state;
        b->WriteSpawnData(state);
        wire::Write(w, wire::SpawnState{b->behaviourIndex_, state.Take()});
    }
    return w.Take();
}

// Goes through a copy of the behaviours, since a hook may change the list, and stops as soon as a
// hook has despawned the object, so the remaining behaviours are not told of a spawn that is over.
void NetworkManager::CallSpawnHooks(NetworkObject& o) {
    std::vector<Ref<NetworkBehaviour>> list = o.behaviours_;
    for (auto& ref : list) {
        if (!o.spawned_) return;
        if (NetworkBehaviour* b = ref.get()) Guard(world_, "OnNetworkSpawn", [&] { b->OnNetworkSpawn(); });
    }
}

// The server's way to spawn. After the checks the object gets its id and is registered, then the
// spawn messages are queued, and the hooks run last. Thus a variable change or RPC made in
// OnNetworkSpawn is queued behind the spawn it depends on.
void NetworkManager::SpawnObject(NetworkObject& o, uint64_t owner, bool playerObject, bool destroyWithScene) {
    World::Scope scope(world_);
    const std::string& name = o.gameObject().name;
    if (!IsServer()) {
        LogError("{}: only a listening server can spawn network objects", name);
        return;
    }
    if (o.spawned_) {
        LogWarning("{} is already spawned", name);
        return;
    }
    // A client has two ways to get the object: find it in its own scene or make it from the
    // template. An object that is neither claimed nor made from a template could not be created
    // there.
    if (!o.sceneClaimed_ && o.gameObject().templatePath().empty()) {
        LogError("{} cannot be spawned: it was not instantiated from a template, so clients cannot make it",
                 name);
        return;
    }
    if (owner != 0 && !clientConnections_.count(owner)) {
        LogError("{} cannot be spawned for client {}: no such client is connected", name, owner);
        return;
    }
    o.networkObjectId_ = nextObjectId_++;
    o.ownerClientId_ = owner;
    o.playerObject_ = playerObject;
    o.sceneObject_ = o.sceneClaimed_;
    o.destroyWithScene_ = destroyWithScene;
    o.CollectBehaviours();
    o.spawned_ = true;
    spawned_[o.networkObjectId_] = &o;
    ++playersStamp_;
    if (playerObject)
        for (auto& c : clients_)
            if (c.clientId == owner) c.playerObject = &o;
    // Only root objects are moved out of the scene's lifetime here; a child shares the fate of its
    // parent.
    if (!destroyWithScene && !o.transform().parent()) world_.DontDestroyOnLoad(&o.gameObject());
    for (auto& [c, p] : peers_)
        if (p.state == PeerState::Synced) {
            if (ledgerOn_) ledgerLabel_ = "Spawn " + LedgerKind(o);
            Queue(p, Channel::Reliable, Msg::Spawn, SpawnMessage(o, p));
        }
    CallSpawnHooks(o);
}

void NetworkManager::DespawnObject(NetworkObject& o, bool destroy) {
    World::Scope scope(world_);
    if (!IsServer()) {
        LogError("{}: only the server can despawn network objects", o.gameObject().name);
        return;
    }
    if (!o.spawned_) return;
    Unspawn(o, destroy, destroy, true);
}

// The one path by which an object leaves the network, on every peer. destroyRemote travels to the
// clients, destroyHere applies to this peer, and announce decides whether clients hear of it.
// despawning_ keeps a hook that despawns the same object from starting over.
void NetworkManager::Unspawn(NetworkObject& o, bool destroyRemote, bool destroyHere, bool announce) {
    if (!o.spawned_ || o.despawning_) return;
    o.despawning_ = true;
    const uint64_t id = o.networkObjectId_;
    withheld_.erase(id);
    // The message is queued before the hooks run. Whatever a hook still sends for this object
    // arrives after it, and clients then drop it quietly because the object is gone.
    if (announce && IsServer()) {
        const auto body = wire::Body(wire::Despawn{id, destroyRemote});
        for (auto& [c, p] : peers_)
            if (p.state == PeerState::Synced) {
                if (ledgerOn_) ledgerLabel_ = "Despawn " + LedgerKind(o);
                Queue(p, Channel::Reliable, Msg::Despawn, body);
            }
    }
    std::vector<Ref<NetworkBehaviour>> list = o.behaviours_;
    for (auto& ref : list)
        if (NetworkBehaviour* b = ref.get())
            Guard(world_, "OnNetworkDespawn", [&] { b->OnNetworkDespawn(); });
    // Cleared only after the hooks, so that IsSpawned and the owner queries still answer for the
    // object inside OnNetworkDespawn.
    o.spawned_ = false;
    o.despawning_ = false;
    spawned_.erase(id);
    ++playersStamp_;
    hidden_.erase(id);
    for (auto& c : clients_)
        if (c.playerObject == &o) c.playerObject = nullptr;
    // Comes last, with spawned_ already false, so when the destruction reports back through
    // NetworkObjectDestroyed there is nothing more to do.
    if (destroyHere) world_.Destroy(&o.gameObject());
}

// For an object destroyed directly and not through a despawn. It is already on its way out, so it
// is not destroyed a second time. The server tells its clients to destroy theirs. A client notes
// the id in goneHere_, so that poses still arriving for it do not stop it from confirming
// transforms messages.
void NetworkManager::NetworkObjectDestroyed(NetworkObject& o) {
    if (!o.spawned_) return;
    World::Scope scope(world_);
    if (IsServer()) {
        Unspawn(o, true, false, true);
    } else {
        goneHere_.insert(o.networkObjectId_);
        Unspawn(o, false, false, false);
    }
}

void NetworkManager::ChangeOwnership(NetworkObject& o, uint64_t owner) {
    World::Scope scope(world_);
    if (!IsServer()) {
        LogError("{}: only the server can change ownership", o.gameObject().name);
        return;
    }
    if (!o.spawned_ || o.ownerClientId_ == owner) return;
    if (owner != 0 && !clientConnections_.count(owner)) {
        LogError("{}: cannot give ownership to client {}, who is not connected", o.gameObject().name, owner);
        return;
    }
    // Queued before SetOwner runs the hooks, so that anything they send reaches the clients after
    // the new owner is known there.
    const auto body = wire::Body(wire::Ownership{o.networkObjectId_, owner});
    for (auto& [c, p] : peers_)
        if (p.state == PeerState::Synced) Queue(p, Channel::Reliable, Msg::Ownership, body);
    SetOwner(o, owner);
}

// Shared by the server's own change and the message at a client. Each peer compares with its own
// id, so the losing peer hears OnLostOwnership, the gaining one OnGainedOwnership, and the rest
// nothing. The new owner is stored before the hooks run.
void NetworkManager::SetOwner(NetworkObject& o, uint64_t owner) {
    const uint64_t old = o.ownerClientId_;
    if (old == owner) return;
    o.ownerClientId_ = owner;
    ++playersStamp_;
    std::vector<Ref<NetworkBehaviour>> list = o.behaviours_;
    for (auto& ref : list) {
        NetworkBehaviour* b = ref.get();
        if (!b) continue;
        if (old == localClientId_) Guard(world_, "OnLostOwnership", [&] { b->OnLostOwnership(); });
        if (owner == localClientId_) Guard(world_, "OnGainedOwnership", [&] { b->OnGainedOwnership(); });
    }
}

// ---------------------------------------------------------------- clock and transforms

namespace {
// Stamps travel in tenths of milliseconds; per-sample offsets from them in milliseconds.
int64_t StampUnits(double t) {
    return static_cast<int64_t>(std::llround(t * 10000.0));
}
double FromStampUnits(int64_t u) {
    return static_cast<double>(u) / 10000.0;
}
}  // namespace

// Removes the transform before adding it, so it cannot be listed twice and have its poses sent
// twice. References to destroyed transforms are swept out on the way.
void NetworkManager::TransformSpawned(NetworkTransform& t) {
    std::erase_if(transforms_, [&](const Ref<NetworkTransform>& r) { return !r || r.get() == &t; });
    transforms_.emplace_back(&t);
}

void NetworkManager::TransformDespawned(NetworkTransform& t) {
    std::erase_if(transforms_, [&](const Ref<NetworkTransform>& r) { return !r || r.get() == &t; });
}

// Runs from the Welcome on. The ping carries this peer's own time, which the server sends back
// unread, and also tells it which transforms message was last received whole. The clock is updated
// on each call, whether or not a ping was due.
void NetworkManager::UpdateClock() {
    if (clientState_ == ClientState::Connecting || peers_.empty()) return;
    const double now = Now();
    // Samples go out on frames that send poses anyway (one packet for both).
    if (clock_.SampleDue(now, config.tickRate))
        QueueMessage(
            peers_.begin()->second,
            wire::ClockPing{static_cast<uint64_t>(std::max<int64_t>(0, StampUnits(now))), Acknowledgement()});
    clock_.Update(now, config.tickRate);
}

const char* NetworkManager::HandleClockPing(Peer& p, NetReader& r) {
    wire::ClockPing m;
    if (!wire::Read(r, m)) return r.error();
    // Zero says that nothing has been received whole yet, so the number travels raised by one. It
    // is taken in before the limit below, so a ping that gets no answer still confirms.
    if (m.received > 0) Confirmed(p, static_cast<uint8_t>(m.received - 1));
    const uint64_t echo = m.clientStamp;
    const double now = Now();
    if (now - p.lastPong < 0.02 || p.pendingPings.size() >= 4) return "";  // more than a client needs
    p.lastPong = now;
    p.pendingPings.push_back(echo);
    return "";
}

const char* NetworkManager::HandleClockPong(NetReader& r) {
    wire::ClockPong m;
    if (!wire::Read(r, m)) return r.error();
    const uint64_t echoUnits = m.clientStamp;
    const int64_t serverUnits = m.serverStamp;
    // Clears the top bit so that the conversion to a signed number cannot turn out negative. A
    // stamp that this peer did not send then gives a round trip that is negative or over 10
    // seconds, which AddSample refuses.
    const double echo = FromStampUnits(static_cast<int64_t>(echoUnits & (~0ull >> 1)));
    if (!clock_.AddSample(echo, FromStampUnits(serverUnits), Now()))
        return "a clock sample this peer did not ask for";
    return "";
}

void NetworkManager::SendTransforms() {
    if (role_ == Role::None) return;
    const double localNow = Now();
    if (!IsServer()) {
        SendOwnedTransforms(localNow);
        return;
    }
    // Unreliable traffic leaves once a tick, in one packet per client: clock answers wait for it
    // (stamped when they leave, so the wait only loosens that sample's bound).
    const auto tick = static_cast<int64_t>(std::floor(localNow * std::max(1.0, config.tickRate)));
    // At 30 ticks a second, a frame at 2.05 s is in tick 61, and so is one at 2.06 s, which then
    // sends nothing. Clients do not pass here: they try on each frame, and each transform decides
    // by its own Due.
    if (tick == relayTick_) return;
    relayTick_ = tick;
    SendClockAnswers();
    SendServerTransforms(localNow);
}

// One server time is taken for all answers, just before they are queued. Each waiting ping gets
// its own answer with its echo, from which the client works out that round trip.
void NetworkManager::SendClockAnswers() {
    const int64_t units = StampUnits(ServerTime());
    for (auto& [c, p] : peers_) {
        for (uint64_t echo : p.pendingPings) QueueMessage(p, wire::ClockPong{echo, units});
        p.pendingPings.clear();
    }
}

// Gathers this tick's samples once, then builds a separate message per client: the interest rule
// decides which transforms that client sees, the samples are counted, the newest confirmed
// baseline is found, and the poses are written. A client with nothing to receive gets no message
// and uses up no number.
void NetworkManager::SendServerTransforms(double localNow) {
    if (transforms_.empty()) return;
    // Its own objects' poses go to everyone; an owner's, passed on, to everyone but the owner.
    // A correction goes to its owner alone.
    struct Out {
        size_t index;
        uint64_t exclude;
        NetworkTransform::Sample s;
        uint64_t only = kNobody;
    };
    std::vector<Out> out;
    // Rounded as the receiver will read it, so that sample offsets are measured from exactly the
    // base that arrives.
    const double base = FromStampUnits(StampUnits(ServerTime()));
    for (size_t i = 0; i < transforms_.size(); ++i) {
        NetworkTransform* nt = transforms_[i].get();
        if (!nt || !nt->IsSpawned()) continue;
        NetworkTransform::Sample s[2];
        if (nt->HasAuthority()) {
            if (nt->Due(localNow))
                for (int k = 0, n = nt->NextSamples(base, s); k < n; ++k) out.push_back({i, kNobody, s[k]});
        } else {
            // Poses received from the owner are passed on once and then cleared. The owner is
            // excluded because it made them.
            for (auto& r : nt->relay_) out.push_back({i, nt->OwnerClientId(), r});
            nt->relay_.clear();
            if (nt->CorrectionDue(localNow)) {
                // Tells the owner where the server has the object. It is marked as a teleport and
                // goes out whole, and the owner's client takes a teleport for its own transform as
                // an order to go back there.
                NetworkTransform::Sample c;
                c.stamp = base;
                c.hasPosition = c.hasRotation = c.teleport = true;
                c.hasScale = nt->syncScale;
                c.sendZ = nt->zMoved_;
                c.pose = nt->Current();
                out.push_back({i, kNobody, c, nt->OwnerClientId()});
            }
        }
    }
    // With an interest rule the work goes on even without samples, since a transform may have come
    // into a client's view and need its pose sent afresh.
    if (out.empty() && !interest_) return;
    if (interest_) interest_->BeginTick();
    // Per client and transform: send its samples, hold them back, or send its pose afresh.
    enum : uint8_t { kSend, kHold, kFresh };
    std::vector<uint8_t> verdict(transforms_.size(), kSend);
    // This client's view of each transform, looked up once a tick (null: not yet).
    std::vector<NetworkTransform::ClientView*> views(interest_ ? transforms_.size() : 0);
    for (auto& entry : peers_) {
        Peer& p = entry.second;  // a plain reference: the lambdas below take it
        if (p.state != PeerState::Synced) continue;
        if (interest_) {
            std::fill(views.begin(), views.end(), nullptr);
            for (size_t i = 0; i < transforms_.size(); ++i) {
                NetworkTransform* nt = transforms_[i].get();
                const NetworkObject* o = nt && nt->IsSpawned() ? nt->networkObject() : nullptr;
                verdict[i] = kSend;
                // An owner is not subject to the interest rule for its own objects, so the verdict
                // stays at kSend and corrections still reach it.
                if (!o || o->OwnerClientId() == p.clientId) continue;
                auto& view = nt->views_[p.clientId];
                views[i] = &view;
                if (!interest_->Relevant(p.clientId, *o, view.known ? &view.lastSent : nullptr)) {
                    // From here until it is shown again, the client gets no poses of this
                    // transform. For a player object the entry in hidden_ also makes
                    // BroadcastVariable hold back its variables; try_emplace keeps the list of
                    // those already missed.
                    verdict[i] = kHold;
                    view.hidden = true;
                    if (o->IsPlayerObject()) hidden_[o->NetworkObjectId()].try_emplace(p.clientId);
                } else if (view.hidden || view.fresh > 0) {
                    if (view.hidden && o->IsPlayerObject()) {
                        // What it missed goes in the same flush as the pose, ahead of it.
                        NetworkObject& back = *nt->networkObject();
                        BringUpToDate(back, p.clientId);
                        if (auto h = hidden_.find(back.NetworkObjectId()); h != hidden_.end()) {
                            h->second.erase(p.clientId);
                            if (h->second.empty()) hidden_.erase(h);
                        }
                    }
                    verdict[i] = kFresh;
                    // Coming into view sends a whole pose in this tick and in the next two: fresh
                    // goes 2, 1, 0 and then ordinary samples resume. The channel is unreliable, so
                    // the repeats cover the loss of one or two of them.
                    view.fresh = view.hidden ? 2 : view.fresh - 1;
                    view.hidden = false;
                }
            }
        }
        auto wanted = [&](const Out& o) {
            if (verdict[o.index] != kSend) return false;
            return o.only != kNobody ? o.only == p.clientId : o.exclude != p.clientId;
        };
        // Counted before writing because the count is in the header. Both writing loops below must
        // choose exactly what is counted here, or the receiver would read the message wrongly.
        size_t n = 0;
        for (auto& o : out) {
            n += wanted(o);
            if (verdict[o.index] == kHold && o.only == kNobody && o.exclude != p.clientId) stats_.posesHeld++;
        }
        for (uint8_t v : verdict) n += v == kFresh;
        if (n == 0) continue;
        // The newest message the client confirmed is the baseline of this one's deltas.
        const uint32_t number = p.transformsSent++;
        // Looks from the newest earlier message backwards and stops at the first confirmed one;
        // age 0 means there is no baseline. Slots hold the number plus one, so an empty slot or
        // one left from an older message does not match. For message 20 with 18 confirmed, 19
        // fails, then slot 18 holds 19 and the age is 2.
        uint32_t age = 0;
        for (uint32_t a = 1; config.poseDeltas && a <= wire::kMaxBaselineAge && a <= number && age == 0; ++a)
            if (p.confirmed[(number - a) % p.confirmed.size()] == number - a + 1) age = a;
        // With a baseline the stamp goes as its difference from the baseline's, a byte or two shorter.
        const int64_t units = StampUnits(base);
        p.sentStamps[number % p.sentStamps.size()] = units;
        const int64_t stamp = age > 0 ? units - p.sentStamps[(number - age) % p.sentStamps.size()] : units;
        NetWriter w;
        wire::Write(
            w, wire::TransformsHeader{stamp, n, static_cast<uint8_t>(number), static_cast<uint8_t>(age)});
        // One for the whole message, shared by all its samples, and the receiver keeps its own in
        // the same way. Ids must therefore be written and read in the same order with none
        // skipped.
        wire::SampleIds ids;
        auto write = [&](size_t index, const NetworkTransform::Sample& s) {
            NetworkTransform& nt = *transforms_[index];
            const size_t before = w.buffer().size();
            ids.Write(w, nt.NetworkObjectId());
            NetworkTransform::ClientView* view = views.empty() ? nullptr : views[index];
            if (!view) view = &nt.views_[p.clientId];
            if (!views.empty()) views[index] = view;
            NetworkTransform::WirePose sent;
            bool asDelta = false;
            nt.WriteSample(w, s, base, age > 0 ? view->sent.Find(number - age) : nullptr, &sent, &asDelta);
            // Remembers what this client was sent under this number, so that the pose can serve as
            // a baseline once the client confirms the message.
            view->sent.Add(number, sent);
            stats_.posesAsDeltas += asDelta;
            stats_.posesSent++;
            stats_.poseBytesSent += w.buffer().size() - before;
            if (ledgerOn_) {
                Ledger("pose " + LedgerKind(*nt.networkObject()) + (s.teleport ? " (whole)" : "") +
                           (s.hasPosition && s.pose.position.z != 0 ? " (z)" : ""),
                       w.buffer().size() - before);
                ledgerAccounted_ += w.buffer().size() - before;
            }
            // The interest rule is given the place the client last saw, which is why it is
            // recorded per client and only when a position was really sent.
            if (interest_ && s.hasPosition) {
                view->known = true;
                view->lastSent = nt.WorldPoint(s.pose.position);
            }
        };
        // Whole poses are built here from the current state and take the place of this tick's
        // ordinary samples for the same transform, which wanted leaves out for a verdict other
        // than kSend.
        for (size_t i = 0; i < verdict.size(); ++i) {
            if (verdict[i] != kFresh) continue;
            NetworkTransform& nt = *transforms_[i];
            NetworkTransform::Sample f;
            f.stamp = base;
            f.hasPosition = f.hasRotation = f.teleport = true;
            f.hasScale = nt.syncScale;
            f.sendZ = nt.zMoved_;
            f.pose = nt.Current();
            write(i, f);
            stats_.posesFresh++;
        }
        for (auto& o : out)
            if (wanted(o)) write(o.index, o.s);
        Queue(p, Channel::Unreliable, Msg::Transforms, w.buffer());
    }
}

// Sends the poses of transforms under this client's authority to the server, in one message. They
// are stamped with the estimated server time, not the delayed reading, since they are made now.
// Samples and their transforms are kept in two lists with matching positions. They are written
// without a baseline, so each can be read on its own.
void NetworkManager::SendOwnedTransforms(double localNow) {
    if (transforms_.empty() || !IsAdmittedClient() || peers_.empty()) return;
    const double base = FromStampUnits(StampUnits(EstimatedServerTime()));
    std::vector<NetworkTransform::Sample> samples;
    std::vector<NetworkTransform*> of;
    for (auto& ref : transforms_) {
        NetworkTransform* nt = ref.get();
        NetworkTransform::Sample s[2];
        if (nt && nt->HasAuthority() && nt->Due(localNow))
            for (int i = 0, n = nt->NextSamples(base, s); i < n; ++i) {
                samples.push_back(s[i]);
                of.push_back(nt);
            }
    }
    if (samples.empty()) return;
    NetWriter w;
    // The header's number acknowledges the newest transforms message received whole.
    wire::Write(
        w, wire::TransformsHeader{StampUnits(base), samples.size(), static_cast<uint8_t>(completeNumber_),
                                  static_cast<uint8_t>(AcknowledgementDue() ? 1 : 0)});
    wire::SampleIds ids;
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t before = w.buffer().size();
        ids.Write(w, of[i]->NetworkObjectId());
        of[i]->WriteSample(w, samples[i], base);
        if (ledgerOn_) {
            Ledger("pose " + LedgerKind(*of[i]->networkObject()), w.buffer().size() - before);
            ledgerAccounted_ += w.buffer().size() - before;
        }
    }
    Queue(peers_.begin()->second, Channel::Unreliable, Msg::Transforms, w.buffer());
}

// Takes in a client's poses for the transforms it owns. The peer's usual delay turns its stamps
// into server times, and ApplyOwnerSample judges each move. A sample that is wrong in itself is
// skipped and the rest still count, with the last problem reported at the end; a sample that
// cannot be read ends the message.
const char* NetworkManager::HandleTransforms(Peer& p, NetReader& r) {
    wire::TransformsHeader h;
    if (!wire::Read(r, h)) return r.error();
    const uint64_t n = h.count;
    const double sent = FromStampUnits(h.stamp);
    // Written as a negated comparison so that a NaN is refused as well.
    if (!(std::fabs(sent) < 1e9)) return "stamp out of range";
    if (h.reference > 1) return "a baseline in a client's poses";
    if (h.reference == 1) Confirmed(p, h.number);
    // How long this client's poses take to arrive, smoothed; it turns their stamps into server times.
    const double d = ServerTime() - sent;
    if (!p.upstreamKnown) {
        p.upstreamDelay = d;
        p.upstreamKnown = true;
    } else {
        p.upstreamDelay += 0.05 * (d - p.upstreamDelay);
    }
    const char* problem = "";
    wire::SampleIds ids;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t oid = ids.Read(r);
        const uint8_t header = r.U8();
        // The low two bits of the header hold behaviour indexes 0 to 2 directly. The value 3 says
        // that the index follows as a number of its own, so index 5 is sent as 3 and then 5.
        const uint64_t bi = (header & 3) == 3 ? r.VarU() : (header & 3);
        if (r.failed()) return r.error();
        bool stale;
        NetworkObject* o = ObjectFor(oid, stale);
        auto* nt = o ? dynamic_cast<NetworkTransform*>(o->Behaviour(bi)) : nullptr;
        NetworkTransform::Sample s;
        // Read even when the object or transform was not found, because the next sample starts
        // where this one ends.
        if (!NetworkTransform::ReadSample(r, header, nt, sent, s)) return r.error();
        if (!o) {
            if (!stale) problem = "unknown object";
            continue;
        }
        if (!nt) {
            problem = "not a transform";
            continue;
        }
        if (nt->authority != NetworkTransform::Authority::Owner || o->OwnerClientId() != p.clientId) {
            problem = "a transform it does not own";
            continue;
        }
        const double ownerStamp = s.stamp;
        // The server has the pose from now on; a stamp far from now would only mislead the others.
        const double now = ServerTime();
        // At a server time of 100, a stamp that works out as 98 becomes 99.5, and one of 101
        // becomes 100.25. The unchanged owner stamp goes along too, for ApplyOwnerSample.
        s.stamp = std::clamp(ownerStamp + p.upstreamDelay, now - 0.5, now + 0.25);
        const auto result = nt->ApplyOwnerSample(s, ownerStamp);
        if (result == NetworkTransform::OwnerSample::TooFast ||
            result == NetworkTransform::OwnerSample::ThroughWall)
            RefusedPose(p, *nt, result == NetworkTransform::OwnerSample::TooFast);
    }
    if (!r.atEnd()) return "bytes after the samples";
    return problem;
}

// Counts a move that ApplyOwnerSample turned down and names the client in the log. It does not
// feed the score in Offend, so refused moves alone do not close the connection.
void NetworkManager::RefusedPose(Peer& p, const NetworkTransform& nt, bool tooFast) {
    stats_.refusedPoses++;
    p.refusedPoses++;
    // A modified client refuses to stop; once a minute is enough to name it.
    if (!p.poseReports.Allow(Now(), 60)) return;
    const uint64_t earlier = p.poseReports.held;
    p.poseReports.held = 0;
    World::Scope scope(world_);
    if (tooFast)
        LogWarning(
            "{} moved {} faster than it can ({:.2f} units where {:.2f} at most); it keeps its last "
            "good pose and was corrected ({} refused in the minute before)",
            Who(p.connection, p), nt.gameObject().name, nt.refusedDistance_, nt.refusedAllowed_, earlier);
    else
        LogWarning(
            "{} moved {} through a wall ({:.2f} units); it keeps its last good pose and was "
            "corrected ({} refused in the minute before)",
            Who(p.connection, p), nt.gameObject().name, nt.refusedDistance_, earlier);
}

// Reads the server's poses. It works out the message's full number and stamp, reads each sample
// against the baseline if there is one, and stores or plays the poses. Only a message whose
// samples were all usable is confirmed to the server, as the server may then write deltas against
// any pose in it.
const char* NetworkManager::HandleTransformsAtClient(NetReader& r) {
    wire::TransformsHeader h;
    if (!wire::Read(r, h)) return r.error();
    const uint64_t n = h.count;
    // Numbers count on from the first message (the channel never delivers an older one), so a
    // baseline is found by its distance back.
    const uint32_t number =
        receivedAny_ ? receivedNumber_ + static_cast<uint8_t>(h.number - receivedNumber_) : h.number;
    // Only the low byte of the number travels. With 300 received before (low byte 44), a 46 on the
    // wire is two further on and gives 302; after 255, a 1 gives 257.
    receivedNumber_ = number;
    receivedAny_ = true;
    int64_t units = h.stamp;
    if (h.reference > 0) {
        // A baseline is a message this peer said it received whole: its stamp is here.
        const auto& [label, stamp] = receivedStamps_[(number - h.reference) % receivedStamps_.size()];
        // Labels are stored as the number plus one, so an empty slot or one since reused by
        // another message is noticed, and its stamp is not added by mistake.
        if (label != number - h.reference + 1) return "a baseline this peer does not have";
        units += stamp;
    }
    // Kept for every message, whole or not. The server picks only confirmed ones as baselines, so
    // the entry of an incomplete message is simply not asked for.
    receivedStamps_[number % receivedStamps_.size()] = {number + 1, units};
    const double base = FromStampUnits(units);
    if (!(std::fabs(base) < 1e9)) return "stamp out of range";
    const double now = Now(), estimate = EstimatedServerTime();
    // Whole: this peer holds every sample's pose, so any of them may be a baseline later.
    bool whole = true;
    const char* problem = "";
    wire::SampleIds ids;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t oid = ids.Read(r);
        const uint8_t header = r.U8();
        const uint64_t bi = (header & 3) == 3 ? r.VarU() : (header & 3);
        if (r.failed()) return r.error();
        NetworkObject* o = GetSpawnedObject(oid);
        auto* nt = o ? dynamic_cast<NetworkTransform*>(o->Behaviour(bi)) : nullptr;
        NetworkTransform::Sample s;
        NetworkTransform::WirePose got;
        if (!NetworkTransform::ReadSample(r, header, nt, base, s, number - h.reference, h.reference > 0,
                                          &got))
            return r.error();
        // An object spawned after this message (its spawn still on the way) has no pose from it; one
        // gone here never needs one.
        if (!o) {
            // The server counts a confirmed message as fully held. If this one were confirmed
            // without the object's pose, a later delta could refer to a pose this peer does not
            // have.
            if (!goneHere_.count(oid)) whole = false;
            continue;
        }
        if (!nt) {
            problem = "not a transform";
            continue;
        }
        if (s.unresolved) {
            whole = false;
            continue;
        }
        // Stored before the authority check, so that poses of this peer's own transforms can serve
        // as baselines too.
        nt->received_.Add(number, got);
        // Ordinary samples are ignored here, because this peer decides the pose itself. Only a
        // teleport under Owner authority is obeyed.
        if (nt->HasAuthority()) {
            // The server refused our move (or moved us): go back to where it says.
            if (s.teleport && nt->authority == NetworkTransform::Authority::Owner) nt->ApplyCorrection(s);
            continue;
        }
        // Tells the clock how far behind the estimate poses arrive, from which it sets the drawing
        // delay. Samples for this peer's own transforms do not count, since they are not played
        // back.
        clock_.AddLateness(now, estimate - s.stamp);
        if (auto w = withheld_.find(oid); w != withheld_.end() && w->second == nt && s.hasPosition) {
            // Its first real pose: nothing before it is to be played, or it would slide from the
            // made-up place. That is the whole pose sent as it came into interest, or, should that
            // have been lost, the first later sample with a place (what did not travel is filled in
            // from the made-up pose until it changes).
            withheld_.erase(w);
            nt->buffer_.clear();
            nt->hasPrevious_ = false;
            nt->Receive(s, ServerTime());
            nt->ApplyAt(ServerTime());
            // Switched on after the pose has been applied, so that the object is first seen at its
            // real place.
            o->gameObject().SetActive(true);
            continue;
        }
        nt->Receive(s, ServerTime());
    }
    if (!r.atEnd()) return "bytes after the samples";
    // Leaves the earlier confirmed number in place when anything was missing, so the server keeps
    // using the last baseline that this peer really has.
    if (whole && *problem == '\0') {
        completeNumber_ = number;
        completeAny_ = true;
    }
    return problem;
}

// Turns a confirmed low byte back into the full number of a message sent to this peer. If the last
// was 300 (low byte 44) and 40 is confirmed, the difference is 4 and the message was 296. A byte
// of 50 would mean message 50, 250 back; anything kMaxBaselineAge or more behind is ignored
// because it can no longer be a baseline.
void NetworkManager::Confirmed(Peer& p, uint8_t number) {
    if (p.transformsSent == 0) return;
    const uint32_t last = p.transformsSent - 1;
    const uint32_t n = last - static_cast<uint8_t>(static_cast<uint8_t>(last) - number);
    if (last - n < wire::kMaxBaselineAge) p.confirmed[n % p.confirmed.size()] = n + 1;
}

// ---------------------------------------------------------------- variables and RPCs

void NetworkManager::BroadcastVariable(NetworkVariableBase& v, uint64_t except) {
    NetworkObject* o = v.behaviour().networkObject();
    if (!o || !o->spawned_) return;
    NetWriter w;
    wire::Write(w, wire::MemberHeader{o->networkObjectId_, v.behaviour().behaviourIndex_, v.index()});
    v.WriteValue(w);
    auto hidden = hidden_.find(o->networkObjectId_);
    for (auto& [c, p] : peers_) {
        if (p.state != PeerState::Synced || p.clientId == except || !v.CanClientRead(p.clientId)) continue;
        if (hidden != hidden_.end())
            if (auto h = hidden->second.find(p.clientId); h != hidden->second.end()) {
                h->second.insert(&v);
                continue;
            }
        if (ledgerOn_) ledgerLabel_ = "VarChange " + v.DebugName();
        Queue(p, Channel::Reliable, Msg::VarChange, w.buffer());
    }
}

bool NetworkManager::PoseWithheld(const NetworkObject& o) const {
    return withheld_.count(o.networkObjectId_) > 0;
}

// Only a transform on the object itself counts. One on a child moves that child and could not put
// the object in its place on the client.
NetworkTransform* NetworkManager::RootTransform(const NetworkObject& o) {
    for (auto& ref : o.behaviours_)
        if (auto* nt = dynamic_cast<NetworkTransform*>(ref.get()); nt && &nt->gameObject() == &o.gameObject())
            return nt;
    return nullptr;
}

// Shows an object at a given place before its first real pose has come. The entry in withheld_
// stays, so that the first real pose still clears the buffer and takes over, and does not slide
// from this place. Without an entry the call does nothing.
void NetworkManager::RevealAt(NetworkObject& o, common::Vec2 at) {
    auto w = withheld_.find(o.networkObjectId_);
    if (w == withheld_.end()) return;
    NetworkTransform* nt = w->second;
    o.transform().SetPosition({at.x, at.y, o.transform().position().z});
    // Held there (older than any pose to come, which then replaces it whole).
    NetworkTransform::Sample s;
    s.stamp = -1e300;
    s.hasPosition = s.hasRotation = s.teleport = true;
    s.hasScale = nt->syncScale;
    s.pose = nt->Current();
    nt->buffer_.assign(1, s);
    nt->hasPrevious_ = false;
    o.gameObject().SetActive(true);
}

bool NetworkManager::Hides(const NetworkObject& o, uint64_t clientId) const {
    auto it = hidden_.find(o.networkObjectId_);
    return it != hidden_.end() && it->second.count(clientId) > 0;
}

// Sends a client the variables it missed while a player object was hidden from it, and returns
// whether anything was sent. The list is emptied but the client's entry stays, so while the object
// remains hidden further changes are gathered anew. SendServerTransforms removes the entry itself
// when the object comes into view.
bool NetworkManager::BringUpToDate(NetworkObject& o, uint64_t clientId) {
    auto it = hidden_.find(o.networkObjectId_);
    if (it == hidden_.end()) return false;
    auto h = it->second.find(clientId);
    if (h == it->second.end()) return false;
    Peer* p = PeerOfClient(clientId);
    bool sent = false;
    if (!h->second.empty() && p && p->state == PeerState::Synced) {
        sent = true;
        // The variables it missed, as they are now, in the order they are numbered.
        for (auto& ref : o.behaviours_)
            if (NetworkBehaviour* b = ref.get())
                for (NetworkVariableBase* v : b->networkVariables()) {
                    if (!h->second.count(v)) continue;
                    NetWriter w;
                    wire::Write(w, wire::MemberHeader{o.networkObjectId_, b->behaviourIndex_, v->index()});
                    v->WriteValue(w);
                    if (ledgerOn_) ledgerLabel_ = "VarChange " + v->DebugName() + " (catching up)";
                    Queue(*p, Channel::Reliable, Msg::VarChange, w.buffer());
                }
    }
    h->second.clear();
    // The interest rule is told even when no variable was missed, so it can send what it held back
    // itself; its answer counts towards the result.
    if (interest_ && p && interest_->BroughtUpToDate(clientId, o)) sent = true;
    return sent;
}

// Reached from a variable's own change. The server tells everyone who may read it. A client sends
// the value to the server, which checks the permission again and passes it on to the others. A
// client that is not admitted sends nothing and keeps the change to itself.
void NetworkManager::VariableChanged(NetworkVariableBase& v) {
    if (IsServer()) {
        BroadcastVariable(v, kNobody);
        return;
    }
    if (!IsAdmittedClient() || peers_.empty()) return;
    NetworkObject* o = v.behaviour().networkObject();
    NetWriter w;
    wire::Write(w, wire::MemberHeader{o->networkObjectId_, v.behaviour().behaviourIndex_, v.index()});
    v.WriteValue(w);
    Queue(peers_.begin()->second, Channel::Reliable, Msg::VarWrite, w.buffer());
}

// Puts the address of the RPC in front of arguments that are already encoded. The checks for spawn
// state, ownership and admission were made in RouteServerCall, and the server repeats those it
// depends on.
void NetworkManager::SendServerRpc(RpcBase& rpc, std::span<const uint8_t> args) {
    if (peers_.empty()) return;
    NetWriter w;
    wire::Write(w, wire::MemberHeader{rpc.behaviour().NetworkObjectId(), rpc.behaviour().behaviourIndex_,
                                      rpc.index()});
    w.Raw(args.data(), args.size());
    if (ledgerOn_) ledgerLabel_ = "ServerRpc " + rpc.behaviour().typeName() + "." + rpc.name();
    Queue(peers_.begin()->second, Channel::Reliable, Msg::ServerRpc, w.buffer());
}

// A null target list means everyone, while an empty one means nobody. The host's own client has no
// peer to queue for, so the result tells the caller to run the handler locally: it is true on a
// host when client 0 is among the targets, and false on a dedicated server.
bool NetworkManager::SendClientRpc(RpcBase& rpc, std::span<const uint8_t> args,
                                   const std::vector<uint64_t>* targets) {
    NetWriter w;
    wire::Write(w, wire::MemberHeader{rpc.behaviour().NetworkObjectId(), rpc.behaviour().behaviourIndex_,
                                      rpc.index()});
    w.Raw(args.data(), args.size());
    auto wanted = [&](uint64_t id) {
        return !targets || std::find(targets->begin(), targets->end(), id) != targets->end();
    };
    for (auto& [c, p] : peers_)
        if (p.state == PeerState::Synced && wanted(p.clientId)) {
            if (ledgerOn_) ledgerLabel_ = "ClientRpc " + rpc.behaviour().typeName() + "." + rpc.name();
            Queue(p, Channel::Reliable, Msg::ClientRpc, w.buffer());
        }
    return IsHost() && wanted(0);
}

}  // namespace platform
