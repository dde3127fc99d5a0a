#pragma once
// The real transport: ENet over UDP, channel 0 reliable-ordered, channel 1 unreliable-sequenced.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/net/transport.h"

struct _ENetHost;
struct _ENetPeer;

namespace platform {

class UdpTransport : public Transport {
public:
    UdpTransport();
    ~UdpTransport() override;

    bool Listen() override;
    bool Connect() override;
    void Send(ConnectionId c, Channel ch, std::span<const uint8_t> data) override;
    bool Poll(TransportEvent& out) override;
    void Flush() override;
    void Disconnect(ConnectionId c) override;
    void Drop(ConnectionId c) override;
    std::string RemoteHost(ConnectionId c) const override;
    std::string RemoteAddress(ConnectionId c) const override;
    void Shutdown() override;
    bool closing() const override { return !closing_.empty(); }
    double RoundTripTime(ConnectionId c) const override;
    TransportStats stats() const override;

    // The port actually bound (useful after listening on port 0).
    uint16_t boundPort() const { return boundPort_; }
    // How long Shutdown waits for peers to acknowledge before dropping them (seconds).
    double closeGrace = 3.0;

private:
    struct Closing {
        _ENetHost* host;
        std::chrono::steady_clock::time_point deadline;
    };
    bool PollHost(_ENetHost* host, bool closingHost, TransportEvent& out, bool io);
    void CountStats(_ENetHost* host) const;
    void SetTimeout(_ENetPeer* peer) const;
    void Destroy(_ENetHost* host);

    _ENetHost* host_ = nullptr;
    bool listening_ = false;
    // True while a drain of the main host's events is under way (its socket was read once).
    bool serviced_ = false;
    std::vector<Closing> closing_;
    std::map<ConnectionId, _ENetPeer*> peers_;
    ConnectionId nextConn_ = 1;
    uint16_t boundPort_ = 0;
    mutable TransportStats stats_;
    mutable std::map<_ENetHost*, std::pair<uint32_t, uint32_t>> seenBytes_;
};

}  // namespace platform
