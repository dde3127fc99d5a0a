#pragma once
// An in-process network for tests and the match simulator: endpoints exchange packets through a
// SimNetwork whose clock the caller advances, with latency, jitter, loss, duplication and reordering
// per direction, all drawn from one seeded generator (the same calls give the same run). Reliable
// traffic arrives exactly once and in order (a lost packet is "retransmitted": it arrives later),
// unless the conditions let it fail or an outage outlasts the timeout: then the link ends and both
// sides time out, as ENet's do. Unreliable traffic is sequenced like ENet's (older packets than one
// delivered are dropped).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "common/random.h"
#include "platform/net/transport.h"

namespace platform {

// The conditions of one direction of a link. Times in seconds, chances in [0, 1].
struct SimConditions {
    double latency = 0;
    // Each packet's delay varies uniformly by up to ± this much.
    double jitter = 0;
    double loss = 0;
    double duplicate = 0;
    // Chance that a packet is held back by `reorderDelay` more, letting later ones overtake it.
    double reorder = 0;
    double reorderDelay = 0.03;
    // Off: a lost reliable packet is only late (at most 30 resends). On: each resend waits twice as
    // long as the one before, and a packet still lost after the sender's timeout ends the link.
    bool reliableCanFail = false;

    // Reads "-latency 80 -jitter 10 -loss 0.01 -dup 0 -reorder 0" (milliseconds and fractions;
    // unknown options are ignored so a whole command line can be passed). On a bad value returns
    // nothing and sets `error` to a message naming the option and the value.
    static std::optional<SimConditions> Parse(const std::vector<std::string>& args, std::string& error);
    static std::optional<SimConditions> Parse(std::string_view commandLine, std::string& error);
};

class SimTransport;

// Must outlive its endpoints.
class SimNetwork {
public:
    explicit SimNetwork(uint64_t seed = 1);
    ~SimNetwork();
    SimNetwork(const SimNetwork&) = delete;
    SimNetwork& operator=(const SimNetwork&) = delete;

    double now() const { return now_; }
    void Advance(double dt) { now_ += dt > 0 ? dt : 0; }

    // Conditions of new links and, from now on, of every existing link, in both directions.
    void SetConditions(const SimConditions& both) { SetConditions(both, both); }
    // `up` is client to server, `down` server to client.
    void SetConditions(const SimConditions& up, const SimConditions& down);
    // Conditions of the links of one client endpoint.
    void SetConditions(SimTransport& client, const SimConditions& up, const SimConditions& down);
    // The client's links go silent: nothing more passes, and both ends time out.
    void Cut(SimTransport& client);
    // Nothing passes the client's links for `seconds`: unreliable packets sent meanwhile are lost,
    // reliable ones arrive after it. An outage as long as either end's timeout ends the link (Cut).
    void Outage(SimTransport& client, double seconds);

    // Modelled transport header per packet, counted in the byte statistics (ENet's is about 12).
    int headerBytes = 12;

private:
    friend class SimTransport;
    enum class Kind : uint8_t { Data, ConnectRequest, Accept, Refuse, Close, TimedOut };
    struct Item {
        double time;
        uint64_t seq;
        int link;
        bool toServer;
        Kind kind;
        Channel channel;
        uint64_t channelSeq;
        std::vector<uint8_t> data;
    };
    struct Later {
        bool operator()(const Item& a, const Item& b) const {
            return a.time != b.time ? a.time > b.time : a.seq > b.seq;
        }
    };
    struct Direction {
        SimConditions conditions;
        double lastReliable = 0;
        uint64_t unreliableSent = 0, unreliableDelivered = 0;
    };
    struct Link {
        SimTransport* client = nullptr;
        SimTransport* server = nullptr;
        ConnectionId clientConn = 0, serverConn = 0;
        Direction up, down;
        bool accepted = false, closed = false, cut = false;
        double outageUntil = 0;
        bool clientGone = false, serverGone = false;
    };

    int Register(SimTransport* t);
    // Ends a link: nothing more passes, each end times out after its own timeout.
    void Sever(int link);
    void Unregister(SimTransport* t);
    void Post(int link, bool toServer, Kind kind, Channel ch, std::vector<uint8_t> data);
    void Schedule(Item item);
    SimTransport* Listener(uint16_t port) const;
    double Delay(const SimConditions& c);

    double now_ = 0;
    uint64_t nextSeq_ = 1;
    uint32_t nextAddress_ = 1;
    common::Random random_;
    SimConditions defaultUp_, defaultDown_;
    std::vector<Link> links_;
    std::map<uint16_t, SimTransport*> listeners_;
};

class SimTransport : public Transport {
public:
    explicit SimTransport(SimNetwork& network);
    ~SimTransport() override;

    bool Listen() override;
    bool Connect() override;
    void Send(ConnectionId c, Channel ch, std::span<const uint8_t> data) override;
    bool Poll(TransportEvent& out) override;
    void Flush() override {}
    void Disconnect(ConnectionId c) override;
    void Drop(ConnectionId c) override;
    std::string RemoteHost(ConnectionId c) const override;
    std::string RemoteAddress(ConnectionId c) const override;
    void Shutdown() override;
    bool closing() const override;
    double RoundTripTime(ConnectionId c) const override;
    TransportStats stats() const override { return stats_; }

    SimNetwork& network() { return network_; }
    // The address this endpoint's connections come from, as a listener sees it; distinct per
    // endpoint unless a test gives several the same one.
    std::string address;

private:
    friend class SimNetwork;
    struct Conn {
        int link;
        bool open = false;
        bool closing = false;
    };
    void Receive(SimNetwork::Item item);
    Conn* Find(ConnectionId c);
    const Conn* Find(ConnectionId c) const;

    SimNetwork& network_;
    bool listening_ = false;
    ConnectionId nextConn_ = 1;
    std::map<ConnectionId, Conn> conns_;
    std::priority_queue<SimNetwork::Item, std::vector<SimNetwork::Item>, SimNetwork::Later> inbox_;
    TransportStats stats_;
};

}  // namespace platform
