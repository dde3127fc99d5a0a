#include "platform/net/network_manager.h"

#include <algorithm>
#include <limits>

#include "platform/core/log.h"
#include "platform/net/network_behaviour.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/net/udp_transport.h"

namespace platform {

using wire::Msg;

namespace {
constexpr uint64_t kNobody = ~0ull;
constexpr uint32_t kMaxPathLength = 1024;
constexpr uint64_t kMaxEntries = 65535;

template <typename F>
void Guard(World& w, const char* what, F&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        w.log().Error(fmt::format("{} threw: {}", what, e.what()));
    }
}
}  // namespace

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
    role_ = Role::Server;
    localClientId_ = 0;
    LogInfo("server listening on {}:{}", transport().connectionData.address, transport().connectionData.port);
    SpawnSceneObjects();
    onServerStarted.Raise();
    return true;
}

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
    if (role_ == Role::Host) onClientConnected.Raise(uint64_t{0});
    return true;
}

bool NetworkManager::ValidPayload() {
    if (connectionPayload.size() <= wire::kMaxPayload) return true;
    world_.log().Error(fmt::format("the connection payload is {} bytes; at most {} are allowed",
                                   connectionPayload.size(), wire::kMaxPayload));
    return false;
}

bool NetworkManager::StartClient() {
    World::Scope scope(world_);
    if (IsListening()) {
        LogWarning("the network is already running");
        return false;
    }
    if (!ValidPayload()) return false;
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
    goneHere_.clear();
    clockSamples_.clear();
    lateness_.clear();
    clockOffset_ = reading_ = rtt_ = nextPing_ = 0;
    lastClockUpdate_ = -1;
    readingSet_ = false;
    relayTick_ = pingTick_ = -1;
}

void NetworkManager::DespawnEverythingLocally() {
    std::vector<Ref<NetworkObject>> all;
    for (auto& [id, ref] : spawned_) all.push_back(ref);
    for (auto& ref : all)
        if (NetworkObject* o = ref.get()) Unspawn(*o, false, !o->sceneObject_, false);
    spawned_.clear();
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
    if (IsServer())
        if (const NetworkClient* c = GetConnectedClient(clientId)) return c->playerObject.get();
    NetworkObject* found = nullptr;
    for (auto& [id, ref] : spawned_)
        if (NetworkObject* o = ref.get(); o && o->playerObject_ && o->ownerClientId_ == clientId) found = o;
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

double NetworkManager::ServerTime() const {
    if (IsServer() || role_ == Role::None) return world_.time();
    return reading_;
}

double NetworkManager::EstimatedServerTime() const {
    if (IsServer() || role_ == Role::None) return world_.time();
    return Now() + clockOffset_;
}

double NetworkManager::UpstreamDelay(uint64_t clientId) const {
    auto it = clientConnections_.find(clientId);
    if (it == clientConnections_.end()) return 0;
    auto p = peers_.find(it->second);
    return p == peers_.end() ? 0 : p->second.upstreamDelay;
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

void NetworkManager::Queue(Peer& p, Channel ch, Msg kind, std::span<const uint8_t> body) {
    if (p.state == PeerState::Closing) return;
    const size_t framed = body.size() + 1 + 10;
    if (ch == Channel::Reliable) {
        if (!p.reliable.empty() && p.reliable.size() + framed > config.maxPacketSize) {
            p.readyReliable.push_back(std::move(p.reliable));
            p.reliable.clear();
        }
        wire::Frame(p.reliable, kind, body);
    } else {
        if (!p.unreliable.empty() && p.unreliable.size() + framed > config.maxPacketSize) {
            transport_->Send(p.connection, Channel::Unreliable, p.unreliable);
            p.unreliable.clear();
        }
        wire::Frame(p.unreliable, kind, body);
    }
    stats_.messagesSent++;
}

void NetworkManager::FlushPeer(Peer& p) {
    if (!transport_) return;
    for (auto& packet : p.readyReliable) transport_->Send(p.connection, Channel::Reliable, packet);
    p.readyReliable.clear();
    if (!p.reliable.empty()) transport_->Send(p.connection, Channel::Reliable, p.reliable);
    p.reliable.clear();
    if (!p.unreliable.empty()) transport_->Send(p.connection, Channel::Unreliable, p.unreliable);
    p.unreliable.clear();
}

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
    if (role_ == Role::Client) {
        UpdateClock();
        const double t = ServerTime();
        std::vector<Ref<NetworkTransform>> list = transforms_;
        for (auto& ref : list)
            if (NetworkTransform* nt = ref.get(); nt && !nt->HasAuthority()) nt->ApplyAt(t);
    }
    if (IsServer()) {
        std::vector<ConnectionId> late;
        for (auto& [c, p] : peers_)
            if (p.state == PeerState::AwaitingHello && Now() - p.since > config.helloTimeout)
                late.push_back(c);
        for (ConnectionId c : late) {
            LogWarning("closing connection {}: it sent no hello in {} s", c, config.helloTimeout);
            transport_->Disconnect(c);
            peers_.erase(c);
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
                peers_[ev.connection] = std::move(p);
            } else if (role_ == Role::Client && peers_.empty()) {
                Peer p;
                p.connection = ev.connection;
                p.state = PeerState::Synced;
                p.since = Now();
                Peer& server = peers_[ev.connection] = std::move(p);
                NetWriter w;
                w.U16(wire::kProtocolVersion);
                w.Bytes(connectionPayload);
                Queue(server, Channel::Reliable, Msg::Hello, w.buffer());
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
                ClientSideLost();
            } else if (role_ == Role::Client && peers_.empty()) {
                LogInfo("could not connect to {}:{}", transport().connectionData.address,
                        transport().connectionData.port);
                ClientSideLost();
            }
            break;
        case TransportEvent::Kind::Data:
            HandlePacket(ev.connection, ev.channel, ev.data);
            break;
    }
}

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
        if (why && *why) BadMessage(c, wire::MsgName(kind), why);
    }
}

void NetworkManager::BadMessage(ConnectionId c, const char* kind, const char* why) {
    stats_.badMessages++;
    Peer* p = FindPeer(c);
    if (!p) return;
    const double now = Now();
    p->badScore = std::max(0.0, p->badScore - (now - p->badAt) * config.badMessageDecay) + 1;
    p->badAt = now;
    std::string who = !IsServer()                            ? std::string("the server")
                      : p->state == PeerState::AwaitingHello ? fmt::format("connection {}", c)
                                                             : fmt::format("client {}", p->clientId);
    if (now - p->lastWarning >= config.warningInterval) {
        if (p->suppressedWarnings > 0)
            LogWarning("dropped a bad {} message from {}: {} ({} more dropped since the last warning)", kind,
                       who, why, p->suppressedWarnings);
        else
            LogWarning("dropped a bad {} message from {}: {}", kind, who, why);
        p->lastWarning = now;
        p->suppressedWarnings = 0;
    } else {
        p->suppressedWarnings++;
    }
    if (p->badScore < config.badMessageLimit) return;
    stats_.droppedForBadInput++;
    LogWarning("closing the connection to {}: it keeps sending bad messages", who);
    if (!IsServer()) {
        transport_->Disconnect(c);
        ClientSideLost();
    } else if (p->state == PeerState::AwaitingHello) {
        transport_->Disconnect(c);
        peers_.erase(c);
    } else {
        DisconnectClient(p->clientId);
    }
}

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
    uint16_t protocol = r.U16();
    uint64_t n = r.VarU();
    if (r.failed()) return r.error();
    if (n > wire::kMaxPayload) {
        LogWarning("refused connection {}: its payload of {} bytes is over {} bytes", c, n,
                   wire::kMaxPayload);
        transport_->Disconnect(c);
        peers_.erase(c);
        return "";
    }
    if (protocol != wire::kProtocolVersion) {
        LogWarning("refused connection {}: protocol {} (this server speaks {})", c, protocol,
                   wire::kProtocolVersion);
        transport_->Disconnect(c);
        peers_.erase(c);
        return "";
    }
    if (n > r.remaining()) return "payload past the end";
    std::vector<uint8_t> payload(static_cast<size_t>(n));
    r.Raw(payload.data(), payload.size());
    if (!r.atEnd()) return "bytes after the payload";

    ConnectionApprovalResponse res;
    res.approved = true;
    if (config.connectionApproval) {
        if (connectionApprovalCallback) {
            res.approved = false;
            ConnectionApprovalRequest req{nextClientId_, std::move(payload)};
            Guard(world_, "the approval callback", [&] { connectionApprovalCallback(req, res); });
        } else {
            world_.log().WarningOnce("net:no-approval",
                                     "connection approval is on but no approval callback is set");
        }
    }
    Peer* peer = FindPeer(c);
    if (!IsServer() || !peer) return "";
    if (!res.approved) {
        LogInfo("refused connection {}", c);
        transport_->Disconnect(c);
        peers_.erase(c);
        return "";
    }
    const uint64_t id = nextClientId_++;
    peer->clientId = id;
    peer->state = PeerState::Synced;
    clientConnections_[id] = c;
    clients_.push_back({id, nullptr});
    NetWriter w;
    w.VarU(id);
    w.F64(ServerTime());
    w.F32(static_cast<float>(config.tickRate));
    Queue(*peer, Channel::Reliable, Msg::Welcome, w.buffer());
    for (auto& [oid, ref] : spawned_)
        if (NetworkObject* o = ref.get()) Queue(*peer, Channel::Reliable, Msg::Spawn, SpawnMessage(*o, id));
    Queue(*peer, Channel::Reliable, Msg::Synced, {});
    LogInfo("client {} connected", id);
    onClientConnected.Raise(id);
    return "";
}

// Reads the object, behaviour and member ids that address a variable or an RPC. Null: `o` and `b`
// are found; "": drop the message quietly (its target is gone); otherwise why the message is bad.
const char* NetworkManager::ReadMemberTarget(NetReader& r, bool atServer, NetworkObject*& o,
                                             NetworkBehaviour*& b, uint64_t& member) const {
    uint64_t oid = r.VarU(), bi = r.VarU();
    member = r.VarU();
    if (r.failed()) return r.error();
    if (atServer) {
        bool stale;
        o = ObjectFor(oid, stale);
        if (!o) return stale ? "" : "unknown object";
    } else {
        o = GetSpawnedObject(oid);
        if (!o) return "";
    }
    b = o->Behaviour(bi);
    if (!b) return bi < o->behaviours().size() ? "" : "unknown behaviour";
    return nullptr;
}

const char* NetworkManager::HandleServerRpc(Peer& p, NetReader& r) {
    NetworkObject* o = nullptr;
    NetworkBehaviour* b = nullptr;
    uint64_t ri = 0;
    if (const char* why = ReadMemberTarget(r, true, o, b, ri)) return why;
    if (ri >= b->rpcs().size()) return "unknown rpc";
    RpcBase* rpc = b->rpcs()[ri];
    if (rpc->kind() != RpcKind::Server) return "not a server rpc";
    if (rpc->requiresOwnership() && o->OwnerClientId() != p.clientId) {
        LogError("{}", kOwnerOnlyRpcMessage);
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
    const bool allowed =
        v->writePermission() == NetworkVariableWritePermission::Everyone ||
        (v->writePermission() == NetworkVariableWritePermission::Owner && o->OwnerClientId() == p.clientId);
    if (!allowed) return "a write of a variable it may not write";
    if (!v->ReadStaged(r)) return r.error();
    if (!r.atEnd()) return "bytes after the value";
    const uint64_t writer = p.clientId, oid = o->NetworkObjectId();
    v->ApplyStaged(true);
    // The change callback may have despawned the object.
    bool stale;
    if (NetworkObject* still = ObjectFor(oid, stale); still == o) BroadcastVariable(*v, writer);
    return "";
}

// ---------------------------------------------------------------- at the client

const char* NetworkManager::HandleAtClient(Peer&, Msg kind, NetReader& r) {
    if (kind == Msg::Welcome) {
        if (clientState_ != ClientState::Connecting) return "a second welcome";
        uint64_t id = r.VarU();
        double serverTime = r.FiniteF64();
        float tickRate = r.FiniteF32();
        if (r.failed()) return r.error();
        if (!r.atEnd()) return "bytes after the welcome";
        if (id == 0) return "client id 0";
        localClientId_ = id;
        clientState_ = ClientState::AwaitingSnapshot;
        if (tickRate > 0 && tickRate <= 1000) config.tickRate = tickRate;
        ClockWelcome(serverTime);
        return "";
    }
    if (clientState_ == ClientState::Connecting) return "a message before the welcome";
    switch (kind) {
        case Msg::Synced:
            if (clientState_ != ClientState::AwaitingSnapshot) return "a second snapshot end";
            if (!r.atEnd()) return "bytes after the snapshot end";
            clientState_ = ClientState::Connected;
            LogInfo("connected as client {}", localClientId_);
            onClientConnected.Raise(localClientId_);
            return "";
        case Msg::Spawn:
            return HandleSpawn(r);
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

const char* NetworkManager::HandleSpawn(NetReader& r) {
    const uint64_t id = r.VarU();
    const uint8_t flags = r.U8();
    if (r.failed()) return r.error();
    if (flags & ~wire::kSpawnFlagsMask) return "unknown spawn flags";
    std::string path;
    uint64_t ordinal = 0;
    path = r.Str(kMaxPathLength);
    if (flags & wire::kSpawnScene) ordinal = r.VarU();
    const uint64_t owner = r.VarU();
    const uint64_t parentId = (flags & wire::kSpawnParent) ? r.VarU() : 0;
    common::Vec3 position, scale;
    float rotation = 0;
    NetLimits none;
    NetCodec<common::Vec3>::Read(r, position, none);
    NetCodec<float>::Read(r, rotation, none);
    NetCodec<common::Vec3>::Read(r, scale, none);
    if (r.failed()) return r.error();
    if (id == 0) return "object id 0";
    if (spawned_.count(id)) return "an object id already spawned";
    if (ordinal > UINT32_MAX) return "scene ordinal out of range";

    Transform* parent = nullptr;
    if (parentId) {
        if (NetworkObject* po = GetSpawnedObject(parentId)) parent = &po->transform();
    }
    NetworkObject* o = nullptr;
    const bool scene = flags & wire::kSpawnScene;
    if (scene) {
        for (auto& ref : sceneObjects_)
            if (NetworkObject* s = ref.get(); s && !s->spawned_ && s->scenePath_ == path &&
                                              s->sceneOrdinal_ == static_cast<uint32_t>(ordinal))
                o = s;
        if (!o) {
            LogWarning("the server's scene object {} #{} is not in this peer's scene", path, ordinal);
            return "";
        }
    } else {
        GameObject* g = nullptr;
        try {
            g = parent ? &world_.Instantiate(path, {}, 0, parent)
                       : &world_.Instantiate(path, position, rotation);
        } catch (const std::exception& e) {
            LogWarning("cannot spawn object {}: {}", id, e.what());
            return "";
        }
        o = g->GetComponent<NetworkObject>();
        if (!o) {
            LogWarning("cannot spawn object {}: template {} has no NetworkObject on its root", id, path);
            world_.Destroy(g);
            return "";
        }
    }
    Transform& t = o->transform();
    if (parent) {
        t.SetLocalPosition(position);
        t.SetLocalRotation(rotation);
    } else {
        t.SetPosition(position);
        t.SetRotation(rotation);
    }
    t.SetLocalScale(scale);
    o->networkObjectId_ = id;
    o->ownerClientId_ = owner;
    o->playerObject_ = flags & wire::kSpawnPlayer;
    o->sceneObject_ = scene;
    o->destroyWithScene_ = flags & wire::kSpawnDestroyWithScene;
    o->CollectBehaviours();

    auto fail = [&](const char* why) {
        if (!scene) world_.Destroy(&o->gameObject());
        return why;
    };
    std::vector<NetworkVariableBase*> staged;
    const uint64_t nv = r.VarU();
    if (r.failed() || nv > kMaxEntries) return fail(r.failed() ? r.error() : "too many variables");
    for (uint64_t i = 0; i < nv; ++i) {
        uint64_t bi = r.VarU(), vi = r.VarU();
        if (r.failed()) return fail(r.error());
        NetworkBehaviour* b = o->Behaviour(bi);
        if (!b || vi >= b->networkVariables().size()) return fail("unknown variable in a spawn");
        NetworkVariableBase* v = b->networkVariables()[vi];
        if (!v->ReadStaged(r)) return fail(r.error());
        staged.push_back(v);
    }
    const uint64_t ns = r.VarU();
    if (r.failed() || ns > kMaxEntries) return fail(r.failed() ? r.error() : "too many spawn states");
    for (uint64_t i = 0; i < ns; ++i) {
        uint64_t bi = r.VarU();
        auto bytes = r.Bytes(r.remaining());
        if (r.failed()) return fail(r.error());
        NetworkBehaviour* b = o->Behaviour(bi);
        if (!b) return fail("unknown behaviour in a spawn");
        NetReader br(bytes);
        if (!b->ReadSpawnData(br) || !br.atEnd()) return fail(br.failed() ? br.error() : "bad spawn state");
    }
    if (!r.atEnd()) return fail("bytes after the spawn");
    for (NetworkVariableBase* v : staged) v->ApplyStaged(false);
    o->spawned_ = true;
    spawned_[id] = o;
    if (!o->destroyWithScene_ && !t.parent()) world_.DontDestroyOnLoad(&o->gameObject());
    CallSpawnHooks(*o);
    return "";
}

const char* NetworkManager::HandleDespawn(NetReader& r) {
    uint64_t id = r.VarU();
    bool destroy = r.Bool();
    if (r.failed()) return r.error();
    if (!r.atEnd()) return "bytes after the despawn";
    // A spawned instance without its server has no use here; the scene's own objects stay unless asked.
    if (NetworkObject* o = GetSpawnedObject(id)) Unspawn(*o, destroy, destroy || !o->sceneObject_, false);
    return "";
}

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
    if (!rpc->Receive(r, 0)) return r.failed() ? r.error() : "more arguments than declared";
    return "";
}

const char* NetworkManager::HandleOwnership(NetReader& r) {
    uint64_t oid = r.VarU(), owner = r.VarU();
    if (r.failed()) return r.error();
    if (!r.atEnd()) return "bytes after the owner";
    if (NetworkObject* o = GetSpawnedObject(oid)) SetOwner(*o, owner);
    return "";
}

// ---------------------------------------------------------------- connections ending

void NetworkManager::ClientLost(ConnectionId c) {
    Peer* p = FindPeer(c);
    if (!p) return;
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
    FlushPeer(*p);
    transport_->Disconnect(p->connection);
    ClientGone(clientId);
}

void NetworkManager::ClientGone(uint64_t clientId) {
    Peer* p = PeerOfClient(clientId);
    if (!p) return;
    const ConnectionId c = p->connection;
    p->state = PeerState::Closing;
    std::vector<Ref<NetworkObject>> owned;
    for (auto& [id, ref] : spawned_)
        if (NetworkObject* o = ref.get(); o && o->ownerClientId_ == clientId && !o->dontDestroyWithOwner)
            owned.push_back(ref);
    onClientDisconnected.Raise(clientId);
    std::erase_if(clients_, [&](const NetworkClient& k) { return k.clientId == clientId; });
    clientConnections_.erase(clientId);
    peers_.erase(c);
    for (auto& ref : owned)
        if (NetworkObject* o = ref.get(); o && o->spawned_ && o->ownerClientId_ == clientId)
            Unspawn(*o, true, true, true);
}

void NetworkManager::ClientSideLost() {
    if (role_ != Role::Client) return;
    const uint64_t id = localClientId_;
    peers_.clear();
    DespawnEverythingLocally();
    ResetState();
    transport_->Shutdown();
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
    std::vector<Ref<NetworkObject>> list = sceneObjects_;
    for (auto& ref : list)
        if (NetworkObject* o = ref.get(); o && !o->spawned_) SpawnObject(*o, 0, false, true);
}

std::vector<uint8_t> NetworkManager::SpawnMessage(const NetworkObject& o, uint64_t forClient) const {
    NetworkObject* parent = nullptr;
    if (Transform* pt = o.transform().parent())
        if (NetworkObject* po = pt->gameObject().GetComponentInParent<NetworkObject>(); po && po->spawned_)
            parent = po;
    uint8_t flags = 0;
    if (o.sceneObject_) flags |= wire::kSpawnScene;
    if (o.playerObject_) flags |= wire::kSpawnPlayer;
    if (o.destroyWithScene_) flags |= wire::kSpawnDestroyWithScene;
    if (parent) flags |= wire::kSpawnParent;
    NetWriter w;
    w.VarU(o.networkObjectId_);
    w.U8(flags);
    if (o.sceneObject_) {
        w.Str(o.scenePath_);
        w.VarU(o.sceneOrdinal_);
    } else {
        w.Str(o.gameObject().templatePath());
    }
    w.VarU(o.ownerClientId_);
    if (parent) w.VarU(parent->networkObjectId_);
    const Transform& t = o.transform();
    NetCodec<common::Vec3>::Write(w, parent ? t.localPosition() : t.position());
    NetCodec<float>::Write(w, parent ? t.localRotation() : t.rotation());
    NetCodec<common::Vec3>::Write(w, t.localScale());
    std::vector<std::pair<const NetworkBehaviour*, const NetworkVariableBase*>> vars;
    std::vector<const NetworkBehaviour*> withState;
    for (auto& ref : o.behaviours_)
        if (const NetworkBehaviour* b = ref.get()) {
            for (const NetworkVariableBase* v : b->networkVariables())
                if (v->CanClientRead(forClient)) vars.emplace_back(b, v);
            if (b->HasSpawnData()) withState.push_back(b);
        }
    w.VarU(vars.size());
    for (auto& [b, v] : vars) {
        w.VarU(b->behaviourIndex_);
        w.VarU(v->index());
        v->WriteValue(w);
    }
    w.VarU(withState.size());
    for (const NetworkBehaviour* b : withState) {
        w.VarU(b->behaviourIndex_);
        NetWriter s;
        b->WriteSpawnData(s);
        w.Bytes(s.buffer());
    }
    return w.Take();
}

void NetworkManager::CallSpawnHooks(NetworkObject& o) {
    std::vector<Ref<NetworkBehaviour>> list = o.behaviours_;
    for (auto& ref : list) {
        if (!o.spawned_) return;
        if (NetworkBehaviour* b = ref.get()) Guard(world_, "OnNetworkSpawn", [&] { b->OnNetworkSpawn(); });
    }
}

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
    if (playerObject)
        for (auto& c : clients_)
            if (c.clientId == owner) c.playerObject = &o;
    if (!destroyWithScene && !o.transform().parent()) world_.DontDestroyOnLoad(&o.gameObject());
    for (auto& [c, p] : peers_)
        if (p.state == PeerState::Synced)
            Queue(p, Channel::Reliable, Msg::Spawn, SpawnMessage(o, p.clientId));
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

void NetworkManager::Unspawn(NetworkObject& o, bool destroyRemote, bool destroyHere, bool announce) {
    if (!o.spawned_ || o.despawning_) return;
    o.despawning_ = true;
    const uint64_t id = o.networkObjectId_;
    if (announce && IsServer()) {
        NetWriter w;
        w.VarU(id);
        w.Bool(destroyRemote);
        for (auto& [c, p] : peers_)
            if (p.state == PeerState::Synced) Queue(p, Channel::Reliable, Msg::Despawn, w.buffer());
    }
    std::vector<Ref<NetworkBehaviour>> list = o.behaviours_;
    for (auto& ref : list)
        if (NetworkBehaviour* b = ref.get())
            Guard(world_, "OnNetworkDespawn", [&] { b->OnNetworkDespawn(); });
    o.spawned_ = false;
    o.despawning_ = false;
    spawned_.erase(id);
    for (auto& c : clients_)
        if (c.playerObject == &o) c.playerObject = nullptr;
    if (destroyHere) world_.Destroy(&o.gameObject());
}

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
    NetWriter w;
    w.VarU(o.networkObjectId_);
    w.VarU(owner);
    for (auto& [c, p] : peers_)
        if (p.state == PeerState::Synced) Queue(p, Channel::Reliable, Msg::Ownership, w.buffer());
    SetOwner(o, owner);
}

void NetworkManager::SetOwner(NetworkObject& o, uint64_t owner) {
    const uint64_t old = o.ownerClientId_;
    if (old == owner) return;
    o.ownerClientId_ = owner;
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
constexpr uint64_t kMaxSamples = 4096;
// The drawn time moves by at most this fraction of real time when it corrects; the clock estimate,
// which only has to follow drift and noise, by less.
constexpr double kSlew = 0.1;
constexpr double kClockSlew = 0.02;
constexpr size_t kClockSamples = 64;
}  // namespace

void NetworkManager::TransformSpawned(NetworkTransform& t) {
    std::erase_if(transforms_, [&](const Ref<NetworkTransform>& r) { return !r || r.get() == &t; });
    transforms_.emplace_back(&t);
}

void NetworkManager::TransformDespawned(NetworkTransform& t) {
    std::erase_if(transforms_, [&](const Ref<NetworkTransform>& r) { return !r || r.get() == &t; });
}

void NetworkManager::ClockWelcome(double serverTime) {
    // Until the first round trip is measured, the server's clock as it left.
    clockOffset_ = serverTime - Now();
    nextPing_ = 0;
}

void NetworkManager::UpdateClock() {
    if (clientState_ == ClientState::Connecting || peers_.empty()) return;
    const double now = Now();
    const double dt = lastClockUpdate_ < 0 ? 0 : now - lastClockUpdate_;
    lastClockUpdate_ = now;
    // Samples ten times a second, on frames that send poses anyway (one packet for both).
    const auto tick = static_cast<int64_t>(std::floor(now * std::max(1.0, config.tickRate)));
    if (now >= nextPing_ && tick != pingTick_) {
        pingTick_ = tick;
        NetWriter w;
        w.VarU(static_cast<uint64_t>(std::max<int64_t>(0, StampUnits(now))));
        Queue(peers_.begin()->second, Channel::Unreliable, Msg::ClockPing, w.buffer());
        // Quickly at first; once the window is full, often enough to follow drift.
        nextPing_ = now + (clockSamples_.size() < kClockSamples ? 0.095 : 0.195);
    }
    if (!clockSamples_.empty()) {
        // Each round trip bounds the offset from both sides; the tightest bounds of recent ones
        // meet at the estimate (the fastest trips each way decide it, not the average queueing).
        std::vector<double> rtts;
        double lower = -1e300, upper = 1e300;
        for (auto& c : clockSamples_) {
            rtts.push_back(c.rtt);
            lower = std::max(lower, c.lower);
            upper = std::min(upper, c.upper);
        }
        std::nth_element(rtts.begin(), rtts.begin() + static_cast<long>(rtts.size() / 2), rtts.end());
        rtt_ = rtts[rtts.size() / 2];
        double target;
        if (lower <= upper) {
            target = (lower + upper) / 2;
        } else {
            // Bounds that disagree (a clock that drifted, a route that changed): the latest sample.
            target = (clockSamples_.back().lower + clockSamples_.back().upper) / 2;
            clockSamples_.erase(clockSamples_.begin(), clockSamples_.end() - 1);
        }
        // Forward it may jump; backwards it only runs slower. While young it follows quickly.
        const bool young = clockSamples_.size() < 8;
        const double diff = target - clockOffset_;
        const double slew = young ? kSlew : kClockSlew;
        if (diff > (young ? 0.0 : 0.1))
            clockOffset_ = target;
        else
            clockOffset_ += std::clamp(diff, -slew * dt, slew * dt);
    }
    const double estimate = now + clockOffset_;
    // Draw far enough behind that the next sample after the drawn time has already arrived.
    std::erase_if(lateness_, [&](const auto& l) { return now - l.first > 2.0; });
    double late = rtt_ / 2;
    if (!lateness_.empty()) {
        late = lateness_.front().second;
        for (auto& l : lateness_) late = std::max(late, l.second);
    }
    // Two ticks: one lost packet still leaves a sample after the drawn time.
    const double delay = std::max(0.0, late) + 2.0 / std::max(1.0, config.tickRate) + 0.005;
    const double target = estimate - delay;
    if (!readingSet_) {
        reading_ = target;
        readingSet_ = true;
    } else {
        reading_ += dt;
        const double e = target - reading_;
        if (e > 0.25)
            reading_ = target;
        else
            reading_ += std::clamp(e, -kSlew * dt, kSlew * dt);
    }
}

const char* NetworkManager::HandleClockPing(Peer& p, NetReader& r) {
    const uint64_t echo = r.VarU();
    if (r.failed()) return r.error();
    if (!r.atEnd()) return "bytes after the clock sample";
    const double now = Now();
    if (now - p.lastPong < 0.02 || p.pendingPings.size() >= 4) return "";  // more than a client needs
    p.lastPong = now;
    p.pendingPings.push_back(echo);
    return "";
}

const char* NetworkManager::HandleClockPong(NetReader& r) {
    const uint64_t echoUnits = r.VarU();
    const int64_t serverUnits = r.VarS();
    if (r.failed()) return r.error();
    if (!r.atEnd()) return "bytes after the clock sample";
    const double now = Now(), echo = FromStampUnits(static_cast<int64_t>(echoUnits & (~0ull >> 1)));
    const double serverTime = FromStampUnits(serverUnits);
    const double rtt = now - echo;
    if (rtt < 0 || rtt > 10) return "a clock sample this peer did not ask for";
    clockSamples_.push_back({rtt, serverTime - now, serverTime - echo});
    if (clockSamples_.size() > kClockSamples) clockSamples_.erase(clockSamples_.begin());
    return "";
}

void NetworkManager::SendTransforms() {
    if (role_ == Role::None) return;
    const double localNow = Now();
    if (IsServer()) {
        // Unreliable traffic leaves once a tick, in one packet per client: clock answers wait for
        // it (stamped when they leave, so the wait only loosens that sample's bound).
        const auto tick = static_cast<int64_t>(std::floor(localNow * std::max(1.0, config.tickRate)));
        if (tick == relayTick_) return;
        relayTick_ = tick;
        const int64_t units = StampUnits(ServerTime());
        for (auto& [c, p] : peers_) {
            for (uint64_t echo : p.pendingPings) {
                NetWriter w;
                w.VarU(echo);
                w.VarS(units);
                Queue(p, Channel::Unreliable, Msg::ClockPong, w.buffer());
            }
            p.pendingPings.clear();
        }
    }
    if (transforms_.empty()) return;
    struct Out {
        NetworkTransform* nt;
        uint64_t exclude;
        NetworkTransform::Sample s;
    };
    std::vector<Out> out;
    if (IsServer()) {
        const double base = FromStampUnits(StampUnits(ServerTime()));
        for (auto& ref : transforms_) {
            NetworkTransform* nt = ref.get();
            if (!nt || !nt->IsSpawned()) continue;
            NetworkTransform::Sample s[2];
            if (nt->HasAuthority()) {
                if (nt->Due(localNow))
                    for (int i = 0, n = nt->NextSamples(base, s); i < n; ++i)
                        out.push_back({nt, kNobody, s[i]});
            } else if (!nt->relay_.empty()) {
                for (auto& r : nt->relay_) out.push_back({nt, nt->OwnerClientId(), r});
                nt->relay_.clear();
            }
        }
        if (out.empty()) return;
        for (auto& [c, p] : peers_) {
            if (p.state != PeerState::Synced) continue;
            NetWriter w;
            w.VarS(StampUnits(base));
            size_t n = 0;
            for (auto& o : out) n += o.exclude != p.clientId;
            if (n == 0) continue;
            w.VarU(n);
            for (auto& o : out) {
                if (o.exclude == p.clientId) continue;
                w.VarU(o.nt->NetworkObjectId());
                o.nt->WriteSample(w, o.s, base);
            }
            Queue(p, Channel::Unreliable, Msg::Transforms, w.buffer());
        }
        return;
    }
    if (!IsAdmittedClient() || peers_.empty()) return;
    const double base = FromStampUnits(StampUnits(EstimatedServerTime()));
    for (auto& ref : transforms_) {
        NetworkTransform* nt = ref.get();
        NetworkTransform::Sample s[2];
        if (nt && nt->HasAuthority() && nt->Due(localNow))
            for (int i = 0, n = nt->NextSamples(base, s); i < n; ++i) out.push_back({nt, kNobody, s[i]});
    }
    if (out.empty()) return;
    NetWriter w;
    w.VarS(StampUnits(base));
    w.VarU(out.size());
    for (auto& o : out) {
        w.VarU(o.nt->NetworkObjectId());
        o.nt->WriteSample(w, o.s, base);
    }
    Queue(peers_.begin()->second, Channel::Unreliable, Msg::Transforms, w.buffer());
}

const char* NetworkManager::HandleTransforms(Peer& p, NetReader& r) {
    const int64_t units = r.VarS();
    const uint64_t n = r.VarU();
    if (r.failed()) return r.error();
    if (n > kMaxSamples) return "too many transform samples";
    const double sent = FromStampUnits(units);
    if (!(std::fabs(sent) < 1e9)) return "stamp out of range";
    // How long this client's poses take to arrive, smoothed; it turns their stamps into server times.
    const double d = ServerTime() - sent;
    if (!p.upstreamKnown) {
        p.upstreamDelay = d;
        p.upstreamKnown = true;
    } else {
        p.upstreamDelay += 0.05 * (d - p.upstreamDelay);
    }
    const char* problem = "";
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t oid = r.VarU();
        const uint8_t header = r.U8();
        const uint64_t bi = (header & 3) == 3 ? r.VarU() : (header & 3);
        if (r.failed()) return r.error();
        bool stale;
        NetworkObject* o = ObjectFor(oid, stale);
        auto* nt = o ? dynamic_cast<NetworkTransform*>(o->Behaviour(bi)) : nullptr;
        NetworkTransform::Sample s;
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
        s.stamp = std::clamp(ownerStamp + p.upstreamDelay, now - 0.5, now + 0.25);
        nt->ApplyOwnerSample(s, ownerStamp);
    }
    if (!r.atEnd()) return "bytes after the samples";
    return problem;
}

const char* NetworkManager::HandleTransformsAtClient(NetReader& r) {
    const int64_t units = r.VarS();
    const uint64_t n = r.VarU();
    if (r.failed()) return r.error();
    if (n > kMaxSamples) return "too many transform samples";
    const double base = FromStampUnits(units);
    const double now = Now(), estimate = EstimatedServerTime();
    const char* problem = "";
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t oid = r.VarU();
        const uint8_t header = r.U8();
        const uint64_t bi = (header & 3) == 3 ? r.VarU() : (header & 3);
        if (r.failed()) return r.error();
        NetworkObject* o = GetSpawnedObject(oid);
        auto* nt = o ? dynamic_cast<NetworkTransform*>(o->Behaviour(bi)) : nullptr;
        NetworkTransform::Sample s;
        if (!NetworkTransform::ReadSample(r, header, nt, base, s)) return r.error();
        if (!o) continue;
        if (!nt) {
            problem = "not a transform";
            continue;
        }
        if (nt->HasAuthority()) continue;
        lateness_.emplace_back(now, estimate - s.stamp);
        if (lateness_.size() > 512) lateness_.erase(lateness_.begin());
        nt->Receive(s);
    }
    if (!r.atEnd()) return "bytes after the samples";
    return problem;
}

// ---------------------------------------------------------------- variables and RPCs

void NetworkManager::BroadcastVariable(NetworkVariableBase& v, uint64_t except) {
    NetworkObject* o = v.behaviour().networkObject();
    if (!o || !o->spawned_) return;
    NetWriter w;
    w.VarU(o->networkObjectId_);
    w.VarU(v.behaviour().behaviourIndex_);
    w.VarU(v.index());
    v.WriteValue(w);
    for (auto& [c, p] : peers_)
        if (p.state == PeerState::Synced && p.clientId != except && v.CanClientRead(p.clientId))
            Queue(p, Channel::Reliable, Msg::VarChange, w.buffer());
}

void NetworkManager::VariableChanged(NetworkVariableBase& v) {
    if (IsServer()) {
        BroadcastVariable(v, kNobody);
        return;
    }
    if (!IsAdmittedClient() || peers_.empty()) return;
    NetworkObject* o = v.behaviour().networkObject();
    NetWriter w;
    w.VarU(o->networkObjectId_);
    w.VarU(v.behaviour().behaviourIndex_);
    w.VarU(v.index());
    v.WriteValue(w);
    Queue(peers_.begin()->second, Channel::Reliable, Msg::VarWrite, w.buffer());
}

void NetworkManager::SendServerRpc(RpcBase& rpc, std::span<const uint8_t> args) {
    if (peers_.empty()) return;
    NetWriter w;
    w.VarU(rpc.behaviour().NetworkObjectId());
    w.VarU(rpc.behaviour().behaviourIndex_);
    w.VarU(rpc.index());
    w.Raw(args.data(), args.size());
    Queue(peers_.begin()->second, Channel::Reliable, Msg::ServerRpc, w.buffer());
}

bool NetworkManager::SendClientRpc(RpcBase& rpc, std::span<const uint8_t> args,
                                   const std::vector<uint64_t>* targets) {
    NetWriter w;
    w.VarU(rpc.behaviour().NetworkObjectId());
    w.VarU(rpc.behaviour().behaviourIndex_);
    w.VarU(rpc.index());
    w.Raw(args.data(), args.size());
    auto wanted = [&](uint64_t id) {
        return !targets || std::find(targets->begin(), targets->end(), id) != targets->end();
    };
    for (auto& [c, p] : peers_)
        if (p.state == PeerState::Synced && wanted(p.clientId))
            Queue(p, Channel::Reliable, Msg::ClientRpc, w.buffer());
    return IsHost() && wanted(0);
}

}  // namespace platform
