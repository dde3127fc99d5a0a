#pragma once
// Malformed and forbidden client messages, as raw packets, with the warning each must produce; and a
// hand-driven endpoint that speaks the wire format directly. Shared by the simulated-network and the
// real-UDP tests.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/messages.h"
#include "platform/net/transport.h"

namespace nettest {

struct BadMessage {
    const char* name;
    std::vector<uint8_t> packet;
    platform::Channel channel;
    const char* warning;
};

// `mine`: a probe owned by the sender; `theirs`: a probe owned by another client (see probe.h).
std::vector<BadMessage> BadMessages(uint64_t mine, uint64_t theirs);

// A well-formed FireServerRpc / OpenServerRpc call on a probe.
std::vector<uint8_t> FirePacket(uint64_t object);
std::vector<uint8_t> OpenPacket(uint64_t object, const std::string& text);

class RawPeer {
public:
    explicit RawPeer(std::unique_ptr<platform::Transport> transport) : t(std::move(transport)) {}
    std::unique_ptr<platform::Transport> t;
    platform::ConnectionId conn = 0;
    bool connected = false, closed = false;
    uint64_t clientId = 0;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> messages;

    void Pump();
    void SendRaw(const std::vector<uint8_t>& bytes, platform::Channel ch = platform::Channel::Reliable);
    void Send(platform::wire::Msg kind, std::vector<uint8_t> body,
              platform::Channel ch = platform::Channel::Reliable);
    void Hello(size_t payloadSize = 3);
    bool Got(platform::wire::Msg kind) const;
};

}  // namespace nettest
