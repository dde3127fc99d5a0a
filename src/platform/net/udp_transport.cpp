/*
 * Carries the two channels of Transport over ENet. Listen or Connect creates host_, and Poll then
 * turns ENet's events into TransportEvents, one per call. peers_ maps a connection id to its ENet
 * peer, and the peer's data pointer holds the id for the way back. Shutdown moves a host with
 * connected peers to closing_, where Poll serves it until they are gone or its deadline passes,
 * and host_ is free for a new start. peers_ holds the peers of all these hosts, so loops over it
 * compare p->host. Call Poll until it returns false: closing hosts get their turn only once host_
 * has no more events.
 */
#include "platform/net/udp_transport.h"

#include <enet/enet.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// What a disconnect's data word says about why.
constexpr enet_uint32 kByeClosed = 2;
// Zero stays unused because ENet reports 0 when a peer times out; PollHost reads any value other
// than these two as a timeout.
constexpr enet_uint32 kByeFull = 1;

// ENet needs one initialisation per process, however many transports exist; the exit handler is
// registered only if that worked.
void InitEnet() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() == 0) std::atexit(enet_deinitialize);
    });
}

// The id is stored in the pointer value itself, so nothing is owned. Ids start at 1, so a null
// pointer, read as 0, means the peer belongs to no connection.
ConnectionId IdOf(ENetPeer* p) {
    return static_cast<ConnectionId>(reinterpret_cast<uintptr_t>(p->data));
}

// No message of ours comes near this; ENet drops a peer's bigger packets itself.
constexpr size_t kMaxPacket = 1 << 20;
constexpr size_t kMaxWaiting = 4 << 20;

// A new host starts with ENet's own limits, so this must follow each creation.
void Limit(ENetHost* host) {
    host->maximumPacketSize = kMaxPacket;
    host->maximumWaitingData = kMaxWaiting;
}

}  // namespace

UdpTransport::UdpTransport() {
    InitEnet();
}

UdpTransport::~UdpTransport() {
    // Last chance for queued packets and goodbyes to leave.
    if (host_) {
        // Peers of closing hosts were already told by Shutdown. Nothing waits here: whatever would
        // need a resend is lost with the host.
        for (auto& [id, p] : peers_)
            if (p->host == host_) enet_peer_disconnect_later(p, kByeClosed);
        enet_host_flush(host_);
        enet_host_destroy(host_);
    }
    for (auto& c : closing_) {
        enet_host_flush(c.host);
        enet_host_destroy(c.host);
    }
}

// Equal minimum and maximum make the time alone decide, not ENet's count of resends: a timeout of
// 10 gives 10000 ms. The floor of 0.1 also keeps the value from being 0, which ENet would replace
// with its default. Resetting a peer restores the defaults, so each connection needs this call.
void UdpTransport::SetTimeout(ENetPeer* peer) const {
    auto ms = static_cast<enet_uint32>(std::max(0.1, timeout) * 1000);
    enet_peer_timeout(peer, 0, ms, ms);
}

bool UdpTransport::Listen() {
    error_.clear();
    if (host_) {
        error_ = "already started";
        return false;
    }
    ENetAddress addr{};
    if (connectionData.address.empty() || connectionData.address == "0.0.0.0") {
        addr.host = ENET_HOST_ANY;
    } else if (enet_address_set_host_ip(&addr, connectionData.address.c_str()) != 0 &&
               enet_address_set_host(&addr, connectionData.address.c_str()) != 0) {
        error_ = "cannot resolve listen address \"" + connectionData.address + "\"";
        return false;
    }
    addr.port = connectionData.port;
    // One slot more than the limit, so an extra client can be told it was refused.
    host_ = enet_host_create(&addr, static_cast<size_t>(std::max(1, maxConnections)) + 1, 2, 0, 0);
    if (!host_) {
        error_ = "cannot listen on " + connectionData.address + ":" + std::to_string(connectionData.port) +
                 " (address in use or not available)";
        return false;
    }
    Limit(host_);
    ENetAddress bound{};
    boundPort_ = enet_socket_get_address(host_->socket, &bound) == 0 ? bound.port : connectionData.port;
    // Port 0 asked for any free port: from now on the one taken is what is listened on and logged.
    connectionData.port = boundPort_;
    listening_ = true;
    return true;
}

bool UdpTransport::Connect() {
    error_.clear();
    if (host_) {
        error_ = "already started";
        return false;
    }
    ENetAddress addr{};
    if (enet_address_set_host(&addr, connectionData.address.c_str()) != 0) {
        error_ = "cannot resolve \"" + connectionData.address + "\"";
        return false;
    }
    addr.port = connectionData.port;
    // Without an address the host takes no incoming connections; the one peer slot is for the
    // server.
    host_ = enet_host_create(nullptr, 1, 2, 0, 0);
    if (!host_) {
        error_ = "cannot create a UDP socket";
        return false;
    }
    Limit(host_);
    ENetPeer* peer = enet_host_connect(host_, &addr, 2, 0);
    if (!peer) {
        // host_ must be null again, or a later Connect would be turned away as already started.
        enet_host_destroy(host_);
        host_ = nullptr;
        error_ = "cannot start connecting";
        return false;
    }
    SetTimeout(peer);
    // The id exists before the handshake ends. Until then Send drops data for it, and the
    // Connected event finds it through peer->data.
    ConnectionId id = nextConn_++;
    peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
    peers_[id] = peer;
    listening_ = false;
    return true;
}

void UdpTransport::Send(ConnectionId c, Channel ch, std::span<const uint8_t> data) {
    auto it = peers_.find(c);
    if (it == peers_.end() || it->second->state != ENET_PEER_STATE_CONNECTED) return;
    ENetPacket* p =
        enet_packet_create(data.data(), data.size(), ch == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!p) return;
    // On success ENet owns the packet. On failure, for example above kMaxPacket, it is still ours
    // to free unless something holds a reference.
    if (enet_peer_send(it->second, static_cast<enet_uint8>(ch), p) != 0 && p->referenceCount == 0)
        enet_packet_destroy(p);
}

void UdpTransport::Flush() {
    // Makes the next Poll read the socket again, even if the current drain is not finished.
    serviced_ = false;
    if (host_) enet_host_flush(host_);
    for (auto& c : closing_) enet_host_flush(c.host);
}

void UdpTransport::Disconnect(ConnectionId c) {
    auto it = peers_.find(c);
    if (it == peers_.end()) return;
    // A connected peer keeps its entry until its disconnect event reaches PollHost. Any other,
    // such as one still connecting, is reset; ENet raises no event for that, so the entry goes
    // here and the caller hears nothing more.
    if (it->second->state == ENET_PEER_STATE_CONNECTED) {
        enet_peer_disconnect_later(it->second, kByeClosed);
    } else {
        enet_peer_reset(it->second);
        peers_.erase(it);
    }
}

void UdpTransport::Drop(ConnectionId c) {
    auto it = peers_.find(c);
    if (it == peers_.end()) return;
    // ENet sends the goodbye and resets the peer without raising an event, so the entry must be
    // removed here. Null data makes the freed slot read as id 0.
    it->second->data = nullptr;
    enet_peer_disconnect_now(it->second, kByeClosed);
    peers_.erase(it);
}

std::string UdpTransport::RemoteHost(ConnectionId c) const {
    auto it = peers_.find(c);
    if (it == peers_.end()) return "";
    char ip[64] = {};
    if (enet_address_get_host_ip(&it->second->address, ip, sizeof ip) != 0) return "";
    return ip;
}

std::string UdpTransport::RemoteAddress(ConnectionId c) const {
    auto it = peers_.find(c);
    if (it == peers_.end()) return "";
    return RemoteHost(c) + ":" + std::to_string(it->second->address.port);
}

void UdpTransport::Shutdown() {
    if (!host_) return;
    bool anyone = false;
    for (auto it = peers_.begin(); it != peers_.end();) {
        ENetPeer* p = it->second;
        if (p->host != host_) {
            ++it;
            continue;
        }
        if (p->state == ENET_PEER_STATE_CONNECTED) {
            enet_peer_disconnect_later(p, kByeClosed);
            anyone = true;
            ++it;
        } else {
            enet_peer_reset(p);
            it = peers_.erase(it);
        }
    }
    if (anyone) {
        auto grace = std::chrono::milliseconds(static_cast<int64_t>(closeGrace * 1000));
        // Connected peers keep their entries, so Poll can still hand out their last data and
        // disconnects. With closeGrace 3.0 they get 3000 ms.
        closing_.push_back({host_, std::chrono::steady_clock::now() + grace});
        enet_host_flush(host_);
    } else {
        Destroy(host_);
    }
    host_ = nullptr;
    listening_ = false;
}

// The peers live in memory owned by the host, so the counters and each p->host must be read before
// it is destroyed. Connections still listed end without a Disconnected event.
void UdpTransport::Destroy(ENetHost* host) {
    CountStats(host);
    for (auto it = peers_.begin(); it != peers_.end();)
        it = it->second->host == host ? peers_.erase(it) : std::next(it);
    enet_host_destroy(host);
}

// Moves ENet's 32-bit counters into the 64-bit totals and zeroes them, so repeated calls count
// nothing twice: 500 bytes, then 200 more, give 700.
void UdpTransport::CountStats(ENetHost* host) const {
    stats_.bytesSent += host->totalSentData;
    stats_.packetsSent += host->totalSentPackets;
    stats_.bytesReceived += host->totalReceivedData;
    stats_.packetsReceived += host->totalReceivedPackets;
    host->totalSentData = host->totalSentPackets = host->totalReceivedData = host->totalReceivedPackets = 0;
}

TransportStats UdpTransport::stats() const {
    if (host_) CountStats(host_);
    for (auto& c : closing_) CountStats(c.host);
    return stats_;
}

double UdpTransport::RoundTripTime(ConnectionId c) const {
    auto it = peers_.find(c);
    return it == peers_.end() ? 0 : it->second->roundTripTime / 1000.0;
}

// Returns true with `out` filled for one event. Events that concern no known connection are
// consumed, and the loop goes on to the next.
bool UdpTransport::PollHost(ENetHost* host, bool closingHost, TransportEvent& out, bool io) {
    ENetEvent ev;
    // One round of socket work reads every datagram that has arrived; the events it queued are then
    // handed out without touching the socket again, so a drain costs one send, receive and send.
    for (;;) {
        const int got = io ? enet_host_service(host, &ev, 0) : enet_host_check_events(host, &ev);
        io = false;
        if (got <= 0) return false;
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                // A client whose handshake ends after Shutdown must not become a new connection on
                // a host that is going away.
                if (closingHost) {
                    enet_peer_reset(ev.peer);
                    continue;
                }
                if (listening_) {
                    // With maxConnections at 64, the 65th client gets the spare slot and is told
                    // kByeFull. Its null data makes the cases below skip its packets and its
                    // disconnect.
                    size_t connected = 0;
                    for (auto& [id, p] : peers_) connected += p->host == host;
                    if (connected >= static_cast<size_t>(std::max(1, maxConnections))) {
                        ev.peer->data = nullptr;
                        enet_peer_disconnect(ev.peer, kByeFull);
                        continue;
                    }
                    ConnectionId id = nextConn_++;
                    ev.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
                    peers_[id] = ev.peer;
                    SetTimeout(ev.peer);
                    out = {
                        TransportEvent::Kind::Connected, id, Channel::Reliable, DisconnectReason::Closed, {}};
                    return true;
                }
                out = {TransportEvent::Kind::Connected,
                       IdOf(ev.peer),
                       Channel::Reliable,
                       DisconnectReason::Closed,
                       {}};
                return true;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                ConnectionId id = IdOf(ev.peer);
                // The packet became ours with the event, so it must be freed on this path too.
                if (!id || !peers_.count(id)) {
                    enet_packet_destroy(ev.packet);
                    continue;
                }
                out.kind = TransportEvent::Kind::Data;
                out.connection = id;
                out.channel = ev.channelID == 0 ? Channel::Reliable : Channel::Unreliable;
                out.data.assign(ev.packet->data, ev.packet->data + ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
                return true;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                ConnectionId id = IdOf(ev.peer);
                ev.peer->data = nullptr;
                if (!id || !peers_.erase(id)) continue;
                DisconnectReason why = ev.data == kByeFull     ? DisconnectReason::Refused
                                       : ev.data == kByeClosed ? DisconnectReason::Closed
                                                               : DisconnectReason::Timeout;
                out = {TransportEvent::Kind::Disconnected, id, Channel::Reliable, why, {}};
                return true;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
}

bool UdpTransport::Poll(TransportEvent& out) {
    const bool io = !serviced_;
    serviced_ = true;
    // While this returns events, serviced_ stays true and the following polls only take what is
    // already queued.
    if (host_ && PollHost(host_, false, out, io)) return true;
    // Drained: the next poll starts a new round of socket work.
    serviced_ = false;
    auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < closing_.size(); ++i) {
        if (PollHost(closing_[i].host, true, out, true)) return true;
        bool anyone = false;
        for (auto& [id, p] : peers_) anyone |= p->host == closing_[i].host;
        // After the last peer's Disconnected event no entry is left, so a later pass destroys the
        // host here.
        if (!anyone || now >= closing_[i].deadline) {
            Destroy(closing_[i].host);
            closing_.erase(closing_.begin() + static_cast<long>(i));
            // The next host has moved into this index. At 0 the unsigned value wraps around, and
            // the loop's ++i brings it back to 0.
            --i;
        }
    }
    return false;
}

}  // namespace platform
