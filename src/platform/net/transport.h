#pragma once
// What the networking layer needs from a transport: connections, a reliable-ordered channel and an
// unreliable-sequenced one, connect and disconnect events, all polled from the main loop. Two
// implementations: UdpTransport (ENet) and SimTransport (in-process, simulated conditions).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A transport-level connection handle (not a client id).
using ConnectionId = uint32_t;

enum class Channel : uint8_t {
    // Arrives exactly once and in send order per connection.
    Reliable = 0,
    // May be lost; never delivered twice nor after a newer packet of the same channel.
    Unreliable = 1,
};

enum class DisconnectReason : uint8_t {
    // The other side closed the connection (after delivering what it had queued), or we did.
    Closed,
    // Nothing heard for the timeout, or the connection attempt found nobody.
    Timeout,
    // The listener is full.
    Refused,
};

struct TransportEvent {
    enum class Kind : uint8_t { Connected, Disconnected, Data } kind = Kind::Data;
    ConnectionId connection = 0;
    Channel channel = Channel::Reliable;
    DisconnectReason reason = DisconnectReason::Closed;
    std::vector<uint8_t> data;
};

// The address and port a server listens on or a client connects to.
struct ConnectionData {
    std::string address = "127.0.0.1";
    uint16_t port = 7777;
};

struct TransportStats {
    uint64_t packetsSent = 0, packetsReceived = 0;
    // Bytes handed to the wire and taken from it, including the transport's own headers.
    uint64_t bytesSent = 0, bytesReceived = 0;
};

class Transport {
public:
    virtual ~Transport() = default;

    ConnectionData connectionData;
    // Most connections a listener accepts; more are refused.
    int maxConnections = 64;
    // A connection silent for this long is dropped (seconds).
    double timeout = 10.0;

    // Starts listening on connectionData; false (with `error()` set) when it cannot.
    virtual bool Listen() = 0;
    // Starts connecting to connectionData; the outcome arrives as a Connected or Disconnected event.
    virtual bool Connect() = 0;
    virtual void Send(ConnectionId c, Channel ch, std::span<const uint8_t> data) = 0;
    // The next event, if any; never blocks.
    virtual bool Poll(TransportEvent& out) = 0;
    // Pushes queued packets to the wire now.
    virtual void Flush() = 0;
    // Closes a connection after what is queued for it has been delivered.
    virtual void Disconnect(ConnectionId c) = 0;
    // Closes a connection at once, dropping what is queued, so its slot is free for the next one.
    // No Disconnected event follows here; the other side hears a close.
    virtual void Drop(ConnectionId c) { Disconnect(c); }
    // Where a connection comes from: the host alone (limits per source) and host and port (logs).
    virtual std::string RemoteHost(ConnectionId) const { return ""; }
    virtual std::string RemoteAddress(ConnectionId c) const { return RemoteHost(c); }
    // Closes every connection gracefully and stops listening or connecting. Queued data is still
    // delivered; Poll keeps servicing the closing connections.
    virtual void Shutdown() = 0;
    // True while connections started by Shutdown are still closing.
    virtual bool closing() const { return false; }
    // Round-trip estimate of a connection, in seconds (0 when unknown).
    virtual double RoundTripTime(ConnectionId) const { return 0; }
    virtual TransportStats stats() const = 0;
    const std::string& error() const { return error_; }

protected:
    std::string error_;
};

}  // namespace platform
