/*
 * Simulates an unreliable network inside one process. Transports hand packets to a shared
 * SimNetwork, which draws loss, delay and duplication from a seeded random source and puts timed
 * items in the receiver's inbox; Poll turns those that are due by now_ into events. Each link
 * holds two directions, while each end keeps its own table of connections. A connection goes
 * through ConnectRequest, Accept or Refuse, Data, and a Close answered by a Close, with TimedOut
 * items ending it when no answer comes. The network must outlive its transports, whose destructors
 * call it.
 */
#include "platform/net/sim_transport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace platform {

namespace {
// Carried as the single data byte of a TimedOut item, so that Poll can tell whether the timer
// still matters when it fires.
enum TimeoutPurpose : uint8_t { kConnecting = 0, kClosing = 1, kSilent = 2 };
}

// ---------------------------------------------------------------- conditions

std::optional<SimConditions> SimConditions::Parse(const std::vector<std::string>& args, std::string& error) {
    // Arguments that match no option are skipped, so a whole program command line can be passed.
    // When an option is repeated, the last value wins.
    SimConditions c;
    struct Option {
        const char* name;
        double SimConditions::*field;
        double scale;  // milliseconds to seconds, or 1 for a chance
        bool chance;
    };
    // "-latency 50" is stored as 50 * 0.001 = 0.05 seconds, while "-loss 0.1" stays 0.1.
    const Option options[] = {{"-latency", &SimConditions::latency, 0.001, false},
                              {"-jitter", &SimConditions::jitter, 0.001, false},
                              {"-loss", &SimConditions::loss, 1, true},
                              {"-dup", &SimConditions::duplicate, 1, true},
                              {"-reorder", &SimConditions::reorder, 1, true}};
    for (size_t i = 0; i < args.size(); ++i) {
        for (const Option& o : options) {
            if (args[i] != o.name) continue;
            if (i + 1 >= args.size()) {
                error = std::string("option ") + o.name + " needs a value";
                return std::nullopt;
            }
            const std::string& text = args[i + 1];
            double v = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            // The number must use up the whole text, so "50ms" is refused. from_chars accepts
            // "inf" and "nan", hence the finite test.
            if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0 ||
                (o.chance && v > 1)) {
                error = std::string("option ") + o.name + ": bad value \"" + text + "\" (expected " +
                        (o.chance ? "a fraction between 0 and 1" : "milliseconds, 0 or more") + ")";
                return std::nullopt;
            }
            c.*(o.field) = v * o.scale;
            // Steps over the value. The option loop goes on with it, but text that parsed as a
            // number equals no option name.
            ++i;
        }
    }
    return c;
}

// Splits on whitespace alone; quotes have no special meaning.
std::optional<SimConditions> SimConditions::Parse(std::string_view commandLine, std::string& error) {
    std::vector<std::string> args;
    std::istringstream in{std::string(commandLine)};
    for (std::string a; in >> a;) args.push_back(a);
    return Parse(args, error);
}

// ---------------------------------------------------------------- network

SimNetwork::SimNetwork(uint64_t seed) : random_(seed) {}

SimNetwork::~SimNetwork() = default;

// Changes the links that exist and the defaults that Connect copies into later ones. Items already
// scheduled keep their arrival times.
void SimNetwork::SetConditions(const SimConditions& up, const SimConditions& down) {
    defaultUp_ = up;
    defaultDown_ = down;
    for (auto& l : links_) {
        l.up.conditions = up;
        l.down.conditions = down;
    }
}

// Reaches the client's present links but not the defaults, so a later Connect by the same client
// starts from the defaults again.
void SimNetwork::SetConditions(SimTransport& client, const SimConditions& up, const SimConditions& down) {
    for (auto& l : links_)
        if (l.client == &client) {
            l.up.conditions = up;
            l.down.conditions = down;
        }
}

void SimNetwork::Cut(SimTransport& client) {
    for (int i = 0; i < static_cast<int>(links_.size()); ++i)
        if (links_[i].client == &client && !links_[i].closed && !links_[i].cut) Sever(i);
}

// Breaks a link without telling either end: Post and Poll discard its traffic from now on, and
// each end learns of it through a TimedOut item after its own timeout. In such items the
// channelSeq field carries the connection id, not a packet number. The server is skipped until it
// has accepted, because it has no connection to end before that.
void SimNetwork::Sever(int link) {
    Link& l = links_[link];
    l.cut = true;
    if (l.client && !l.clientGone)
        Schedule({now_ + l.client->timeout,
                  nextSeq_++,
                  link,
                  false,
                  Kind::TimedOut,
                  Channel::Reliable,
                  l.clientConn,
                  {kSilent}});
    if (l.server && !l.serverGone && l.serverConn)
        Schedule({now_ + l.server->timeout,
                  nextSeq_++,
                  link,
                  true,
                  Kind::TimedOut,
                  Channel::Reliable,
                  l.serverConn,
                  {kSilent}});
}

void SimNetwork::Outage(SimTransport& client, double seconds) {
    for (int i = 0; i < static_cast<int>(links_.size()); ++i) {
        Link& l = links_[i];
        if (l.client != &client || l.closed || l.cut) continue;
        double shortest = client.timeout;
        if (l.server) shortest = std::min(shortest, l.server->timeout);
        // An outage as long as the shorter of the two timeouts would end the connection anyway, so
        // it becomes a permanent cut. With timeouts of 10 and 5 seconds, 5 seconds severs and 4
        // only delays or loses traffic. Overlapping outages keep the later end.
        if (seconds >= shortest)
            Sever(i);
        else
            l.outageUntil = std::max(l.outageUntil, now_ + std::max(0.0, seconds));
    }
}

SimTransport* SimNetwork::Listener(uint16_t port) const {
    auto it = listeners_.find(port);
    return it == listeners_.end() ? nullptr : it->second;
}

double SimNetwork::Delay(const SimConditions& c) {
    double d = c.latency;
    if (c.jitter > 0) d += c.jitter * (2.0 * random_.Value() - 1.0);
    return std::max(0.0, d);
}

// The gone flags must be tested before the inbox is touched, since the link keeps its pointer to
// an endpoint after that endpoint is destroyed.
void SimNetwork::Schedule(Item item) {
    Link& l = links_[item.link];
    SimTransport* dest = item.toServer ? l.server : l.client;
    bool gone = item.toServer ? l.serverGone : l.clientGone;
    if (!dest || gone) return;
    dest->inbox_.push(std::move(item));
}

// Decides the fate of one packet at the moment it is sent; nothing is drawn again on arrival.
// Unreliable data can be lost, doubled or late, while everything else, handshake and close
// included, takes the reliable path below.
void SimNetwork::Post(int link, bool toServer, Kind kind, Channel ch, std::vector<uint8_t> data) {
    Link& l = links_[link];
    if (l.cut || l.closed) return;
    Direction& d = toServer ? l.up : l.down;
    const SimConditions& c = d.conditions;
    const bool out = now_ < l.outageUntil;
    if (kind == Kind::Data && ch == Channel::Unreliable) {
        // Numbered before any loss, so lost packets leave gaps. The receiver uses the number to
        // discard stale and repeated packets.
        uint64_t seq = ++d.unreliableSent;
        if (out) return;
        if (c.loss > 0 && random_.Value() < c.loss) return;
        double t = now_ + Delay(c);
        if (c.reorder > 0 && random_.Value() < c.reorder) t += c.reorderDelay;
        bool dup = c.duplicate > 0 && random_.Value() < c.duplicate;
        // The copy has the same number but its own delay, so whichever arrives first is delivered.
        // It is scheduled first because the next line moves the data away.
        if (dup) Schedule({now_ + Delay(c), nextSeq_++, link, toServer, kind, ch, seq, data});
        Schedule({t, nextSeq_++, link, toServer, kind, ch, seq, std::move(data)});
        return;
    }
    // Reliable: every lost attempt costs a retransmission timeout; order is kept per direction.
    double t = now_ + Delay(c);
    // For latency 0.05 and jitter 0.01 this is 2 * 0.06 + 0.03 = 0.15 seconds; a perfect link gets
    // the floor of 0.05.
    double rto = std::max(0.05, 2 * (c.latency + c.jitter) + 0.03);
    if (c.reliableCanFail) {
        SimTransport* sender = toServer ? l.client : l.server;
        const double patience = sender ? sender->timeout : 10.0;
        double waited = 0;
        // The wait doubles with each loss: from 0.15 the total goes 0.15, 0.45, 1.05. Once it
        // reaches the sender's timeout the link is severed and the message is lost. The doubling
        // also ends the loop when loss is 1.
        while (c.loss > 0 && random_.Value() < c.loss) {
            waited += rto;
            rto *= 2;
            if (waited >= patience) {
                Sever(link);
                return;
            }
        }
        t += waited;
    } else {
        // Here a reliable message always gets through: the cap of 30 attempts ends the loop even
        // with a loss of 1, which at 0.15 seconds each adds 4.5 seconds.
        for (int attempt = 0; c.loss > 0 && attempt < 30 && random_.Value() < c.loss; ++attempt) t += rto;
    }
    // Resent until the outage is over.
    if (out) t = std::max(t, l.outageUntil + c.latency);
    // A message may not be due before the previous reliable one in its direction, so one
    // retransmission holds up those behind it. Unreliable packets ignore this and may overtake.
    t = std::max(t, d.lastReliable);
    d.lastReliable = t;
    Schedule({t, nextSeq_++, link, toServer, kind, ch, 0, std::move(data)});
}

int SimNetwork::Register(SimTransport*) {
    return 0;
}

// Called from the transport's destructor. Listeners are matched by pointer, not by port, and links
// stay in place because connections refer to them by index.
void SimNetwork::Unregister(SimTransport* t) {
    for (auto it = listeners_.begin(); it != listeners_.end();)
        it = it->second == t ? listeners_.erase(it) : std::next(it);
    for (int i = 0; i < static_cast<int>(links_.size()); ++i) {
        Link& l = links_[i];
        if (l.client != t && l.server != t) continue;
        bool isClient = l.client == t;
        (isClient ? l.clientGone : l.serverGone) = true;
        // The gone flag above is set even for finished links, so that later lookups do not follow
        // the dead pointer. Only live links need a timer for the other end.
        if (l.closed || l.cut) continue;
        // The other end hears nothing more and times out.
        l.cut = true;
        SimTransport* other = isClient ? l.server : l.client;
        ConnectionId oc = isClient ? l.serverConn : l.clientConn;
        if (other && oc && !(isClient ? l.serverGone : l.clientGone))
            Schedule({now_ + other->timeout,
                      nextSeq_++,
                      i,
                      isClient,
                      Kind::TimedOut,
                      Channel::Reliable,
                      oc,
                      {kSilent}});
    }
}

// ---------------------------------------------------------------- endpoint

SimTransport::SimTransport(SimNetwork& network) : network_(network) {
    network_.Register(this);
    // The counter fills the last three parts of the address, so 258 gives 0, 1 and 2.
    const uint32_t n = network_.nextAddress_++;
    address = "10." + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) + "." +
              std::to_string(n & 255);
}

SimTransport::~SimTransport() {
    network_.Unregister(this);
}

// Succeeds without effect when already listening. A port belongs to one transport of the network
// at a time, and a clash leaves the reason in error_.
bool SimTransport::Listen() {
    error_.clear();
    if (listening_) return true;
    if (network_.Listener(connectionData.port)) {
        error_ = "port " + std::to_string(connectionData.port) + " is already in use";
        return false;
    }
    network_.listeners_[connectionData.port] = this;
    listening_ = true;
    return true;
}

// Starts an attempt and returns true even when nobody listens; the outcome arrives through Poll.
// The listener is looked up once, here, so a server that starts listening later is not found by
// this attempt.
bool SimTransport::Connect() {
    error_.clear();
    int link = static_cast<int>(network_.links_.size());
    SimNetwork::Link l;
    l.client = this;
    l.server = network_.Listener(connectionData.port);
    l.up.conditions = network_.defaultUp_;
    l.down.conditions = network_.defaultDown_;
    l.clientConn = nextConn_++;
    network_.links_.push_back(l);
    conns_[l.clientConn] = Conn{link};
    stats_.packetsSent++;
    stats_.bytesSent += network_.headerBytes;
    if (l.server) network_.Post(link, true, SimNetwork::Kind::ConnectRequest, Channel::Reliable, {});
    // Runs out as a Timeout disconnect unless the connection is open by then; with no listener
    // this is the only item scheduled.
    network_.Schedule({network_.now_ + timeout,
                       network_.nextSeq_++,
                       link,
                       false,
                       SimNetwork::Kind::TimedOut,
                       Channel::Reliable,
                       l.clientConn,
                       {kConnecting}});
    return true;
}

SimTransport::Conn* SimTransport::Find(ConnectionId c) {
    auto it = conns_.find(c);
    return it == conns_.end() ? nullptr : &it->second;
}
const SimTransport::Conn* SimTransport::Find(ConnectionId c) const {
    auto it = conns_.find(c);
    return it == conns_.end() ? nullptr : &it->second;
}

// Data for an unknown, unopened or closing connection is dropped silently and not counted. Wait
// for the Connected event before sending.
void SimTransport::Send(ConnectionId c, Channel ch, std::span<const uint8_t> data) {
    Conn* conn = Find(c);
    if (!conn || !conn->open || conn->closing) return;
    auto& l = network_.links_[conn->link];
    stats_.packetsSent++;
    stats_.bytesSent += data.size() + network_.headerBytes;
    network_.Post(conn->link, l.client == this, SimNetwork::Kind::Data, ch, {data.begin(), data.end()});
}

void SimTransport::Disconnect(ConnectionId c) {
    Conn* conn = Find(c);
    if (!conn || conn->closing) return;
    auto& l = network_.links_[conn->link];
    // An attempt that was never accepted ends at once and produces no event; an Accept still on
    // its way will find no connection.
    if (!conn->open) {
        l.closed = true;
        conns_.erase(c);
        return;
    }
    // The entry stays until the peer's Close comes back, or until the timer below fires. Either
    // way Poll reports Disconnected to this side, and data arriving in between is ignored.
    conn->closing = true;
    network_.Post(conn->link, l.client == this, SimNetwork::Kind::Close, Channel::Reliable, {});
    network_.Schedule({network_.now_ + timeout,
                       network_.nextSeq_++,
                       conn->link,
                       l.client != this,
                       SimNetwork::Kind::TimedOut,
                       Channel::Reliable,
                       c,
                       {kClosing}});
}

// Ends the connection here immediately, without an event or a wait for an answer. The Close must
// be posted before the link is marked closed, as Post refuses closed links; the peer's
// acknowledgement is then discarded by the same rule.
void SimTransport::Drop(ConnectionId c) {
    Conn* conn = Find(c);
    if (!conn) return;
    const int link = conn->link;
    auto& l = network_.links_[link];
    const bool tell = conn->open && !conn->closing;
    conns_.erase(c);
    if (tell) network_.Post(link, l.client == this, SimNetwork::Kind::Close, Channel::Reliable, {});
    l.closed = true;
}

std::string SimTransport::RemoteHost(ConnectionId c) const {
    const Conn* conn = Find(c);
    if (!conn) return "";
    const auto& l = network_.links_[conn->link];
    const SimTransport* other = l.client == this ? l.server : l.client;
    // The other endpoint may already be destroyed, so its flag is checked before its address is
    // read.
    return other && !(l.client == this ? l.serverGone : l.clientGone) ? other->address : "";
}

std::string SimTransport::RemoteAddress(ConnectionId c) const {
    const Conn* conn = Find(c);
    if (!conn) return "";
    // The link index makes the port part distinct: link 3 gives 50003. When the other end is gone
    // the host part is empty.
    return RemoteHost(c) + ":" + std::to_string(50000 + conn->link);
}

// Starts closing and returns without waiting: keep polling while closing() is true. The listener
// entry is found by connectionData.port, so that must still be the port given to Listen.
void SimTransport::Shutdown() {
    if (listening_) {
        network_.listeners_.erase(connectionData.port);
        listening_ = false;
    }
    // Ids are copied first because Disconnect erases unopened connections from the map being
    // walked.
    std::vector<ConnectionId> ids;
    for (auto& [id, _] : conns_) ids.push_back(id);
    for (ConnectionId id : ids) Disconnect(id);
}

bool SimTransport::closing() const {
    for (auto& [_, c] : conns_)
        if (c.closing) return true;
    return false;
}

// The configured latencies of both directions added, not a measurement: 0.05 up and 0.03 down give
// 0.08, whatever the jitter or loss. An unknown connection gives 0.
double SimTransport::RoundTripTime(ConnectionId c) const {
    const Conn* conn = Find(c);
    if (!conn) return 0;
    auto& l = network_.links_[conn->link];
    return l.up.conditions.latency + l.down.conditions.latency;
}

// Delivers at most one event per call, so call it until it returns false. Items that lead to no
// event are consumed on the way, and the tiny tolerance keeps rounding in summed times from
// delaying an item that is due.
bool SimTransport::Poll(TransportEvent& out) {
    using Kind = SimNetwork::Kind;
    while (!inbox_.empty() && inbox_.top().time <= network_.now_ + 1e-12) {
        SimNetwork::Item item = inbox_.top();
        inbox_.pop();
        auto& l = network_.links_[item.link];
        bool mine = (l.client == this) != item.toServer;
        if (!mine) continue;
        ConnectionId myConn = item.toServer ? l.serverConn : l.clientConn;
        // Handled before the cut test below, since a severed link still has to report its timeout.
        if (item.kind == Kind::TimedOut) {
            Conn* conn = Find(static_cast<ConnectionId>(item.channelSeq));
            if (!conn) continue;
            uint8_t purpose = item.data.empty() ? uint8_t{kSilent} : item.data[0];
            // Timers are not cancelled, so outdated ones are recognised here: a connect timer
            // means nothing once the connection is open, and a close timer applies only while
            // closing. A silence timer ends the connection in either state.
            if (purpose == kConnecting && conn->open) continue;
            if (purpose == kClosing && !conn->closing) continue;
            ConnectionId id = static_cast<ConnectionId>(item.channelSeq);
            conns_.erase(id);
            l.closed = true;
            out = {TransportEvent::Kind::Disconnected, id, Channel::Reliable, DisconnectReason::Timeout, {}};
            return true;
        }
        if (l.cut) continue;
        switch (item.kind) {
            case Kind::ConnectRequest: {
                // A server that stopped listening gives no answer, which leaves the client to its
                // connect timer.
                if (!listening_) continue;
                int open = 0;
                // Connections that are closing do not take up a place, so a new client can enter
                // before an old one has finished leaving.
                for (auto& [_, c] : conns_) open += c.open && !c.closing;
                stats_.packetsReceived++;
                stats_.bytesReceived += network_.headerBytes;
                if (open >= maxConnections) {
                    stats_.packetsSent++;
                    stats_.bytesSent += network_.headerBytes;
                    network_.Post(item.link, false, Kind::Refuse, Channel::Reliable, {});
                    continue;
                }
                ConnectionId id = nextConn_++;
                l.serverConn = id;
                l.accepted = true;
                // The server side is open before the client hears of it. Reliable data sent right
                // away queues behind the Accept, but unreliable data may overtake it and is then
                // dropped by the client.
                conns_[id] = Conn{item.link, true, false};
                stats_.packetsSent++;
                stats_.bytesSent += network_.headerBytes;
                network_.Post(item.link, false, Kind::Accept, Channel::Reliable, {});
                out = {TransportEvent::Kind::Connected, id, Channel::Reliable, DisconnectReason::Closed, {}};
                return true;
            }
            case Kind::Accept: {
                Conn* conn = Find(myConn);
                // The client may have disconnected while the Accept was on its way.
                if (!conn || conn->open || conn->closing) continue;
                conn->open = true;
                stats_.packetsReceived++;
                stats_.bytesReceived += network_.headerBytes;
                out = {
                    TransportEvent::Kind::Connected, myConn, Channel::Reliable, DisconnectReason::Closed, {}};
                return true;
            }
            case Kind::Refuse: {
                if (!Find(myConn)) continue;
                conns_.erase(myConn);
                l.closed = true;
                out = {TransportEvent::Kind::Disconnected,
                       myConn,
                       Channel::Reliable,
                       DisconnectReason::Refused,
                       {}};
                return true;
            }
            case Kind::Close: {
                Conn* conn = Find(myConn);
                if (!conn) continue;
                // Tells the peer's request from the answer to our own. If both ends close at once,
                // each takes the other's Close as its answer, and both still get their event
                // because Poll does not test the closed flag.
                bool initiatedHere = conn->closing;
                conns_.erase(myConn);
                if (!initiatedHere) {
                    // The acknowledgement lets the other side finish its close.
                    network_.Post(item.link, !item.toServer, Kind::Close, Channel::Reliable, {});
                } else {
                    l.closed = true;
                }
                out = {TransportEvent::Kind::Disconnected,
                       myConn,
                       Channel::Reliable,
                       DisconnectReason::Closed,
                       {}};
                return true;
            }
            case Kind::Data: {
                Conn* conn = Find(myConn);
                if (!conn || !conn->open || conn->closing) continue;
                if (item.channel == Channel::Unreliable) {
                    auto& d = item.toServer ? l.up : l.down;
                    // After packet 5 has been delivered, a late 4 or a second 5 is dropped and 7
                    // passes. Reordering therefore shows up as loss, not as old data.
                    if (item.channelSeq <= d.unreliableDelivered) continue;
                    d.unreliableDelivered = item.channelSeq;
                }
                stats_.packetsReceived++;
                stats_.bytesReceived += item.data.size() + network_.headerBytes;
                out = {TransportEvent::Kind::Data, myConn, item.channel, DisconnectReason::Closed,
                       std::move(item.data)};
                return true;
            }
            case Kind::TimedOut:
                break;
        }
    }
    return false;
}

}  // namespace platform
