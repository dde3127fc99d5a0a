/*
 * Builds client packets byte by byte, a few well formed and the rest malformed or forbidden, and
 * drives a transport directly to exchange them with a server. A call or variable write starts with
 * a member header, takes its arguments in order and is then framed with its message kind. The
 * table pairs each bad packet with the channel to send it on and the warning expected for it. The
 * peer has to be pumped until it is connected before it sends, because pumping fills in the
 * connection id; it also splits incoming packets into the messages searched later.
 */
#include "bad_messages.h"

#include <cmath>
#include <limits>

#include "platform/net/serialization.h"

namespace nettest {

using namespace platform;
using wire::Msg;

namespace {

// A call or a variable write: the member header, arguments to be appended.
NetWriter Call(uint64_t object, uint64_t behaviour, uint64_t index) {
    NetWriter w;
    wire::Write(w, wire::MemberHeader{object, behaviour, index});
    return w;
}

std::vector<uint8_t> Framed(Msg kind, NetWriter body) {
    std::vector<uint8_t> out;
    wire::Frame(out, kind, body.buffer());
    return out;
}

// MixServerRpc(Colour, double, Vec3, bool, int64) with a chosen colour and bool byte.
NetWriter Mix(uint64_t object, int64_t colour, uint8_t boolByte) {
    NetWriter w = Call(object, 0, 2);
    w.VarS(colour);
    w.F64(1);
    for (int i = 0; i < 3; ++i) w.F32(0);
    // Written as a byte and not as a bool, so that a caller can put 2 on the wire; a C++ bool
    // would turn it into 1.
    w.U8(boolByte);
    w.VarS(0);
    return w;
}

}  // namespace

std::vector<uint8_t> FirePacket(uint64_t object) {
    NetWriter w = Call(object, 0, 0);
    // Member 0 takes exactly five floats; the cut-short case below sends one of them and the
    // extra-bytes case adds a byte after all five.
    for (int i = 0; i < 5; ++i) w.F32(1);
    return Framed(Msg::ServerRpc, w);
}

std::vector<uint8_t> OpenPacket(uint64_t object, const std::string& text) {
    NetWriter w = Call(object, 0, 1);
    w.Str(text);
    return Framed(Msg::ServerRpc, w);
}

std::vector<BadMessage> BadMessages(uint64_t mine, uint64_t theirs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Channel R = Channel::Reliable;
    std::vector<BadMessage> out;
    // Written by hand, because framing would put in the true length: this one promises 50 bytes
    // and only 3 follow.
    out.push_back({"truncated framing", {2, 50, 1, 2, 3}, R, "length past the end"});
    out.push_back({"unknown kind", Framed(static_cast<Msg>(99), {}), R, "not a message a client may send"});
    out.push_back({"server-only kind", Framed(Msg::Spawn, {}), R, "not a message a client may send"});
    {
        // The packet itself is valid; it is wrong only on a connection that has already said
        // hello, so send it after the handshake.
        std::vector<uint8_t> hello;
        wire::Frame(hello, wire::Hello{.payload = {1}});
        out.push_back({"second hello", hello, R, "a second hello"});
    }
    // This and the next three carry a header and no arguments, so the expected warning has to come
    // from the header check, before any argument is read.
    out.push_back({"unknown object", Framed(Msg::ServerRpc, Call(999, 0, 1)), R, "unknown object"});
    out.push_back({"unknown behaviour", Framed(Msg::ServerRpc, Call(mine, 7, 1)), R, "unknown behaviour"});
    out.push_back({"unknown rpc", Framed(Msg::ServerRpc, Call(mine, 0, 9)), R, "unknown rpc"});
    out.push_back(
        {"client rpc sent to the server", Framed(Msg::ServerRpc, Call(mine, 0, 4)), R, "not a server rpc"});
    // Colour 5 goes with a good bool here, and the next case has colour 1 with bool byte 2, so
    // each has one bad argument.
    out.push_back({"enumeration out of range", Framed(Msg::ServerRpc, Mix(mine, 5, 1)), R,
                   "enumeration value out of range"});
    out.push_back({"bool out of range", Framed(Msg::ServerRpc, Mix(mine, 1, 2)), R, "bool out of range"});
    {
        NetWriter w = Call(mine, 0, 1);
        w.Str(std::string(257, 'a'));
        out.push_back(
            {"string over its limit", Framed(Msg::ServerRpc, w), R, "string over its length limit"});
    }
    {
        NetWriter w = Call(mine, 0, 1);
        w.Str("\xff\xfe");
        out.push_back({"string not UTF-8", Framed(Msg::ServerRpc, w), R, "string is not UTF-8"});
    }
    {
        NetWriter w = Call(mine, 0, 0);
        // The NaN takes the first place and four zeros fill the rest, so the count is right and
        // only the value is at fault.
        w.F32(nan);
        for (int i = 0; i < 4; ++i) w.F32(0);
        out.push_back({"float not finite", Framed(Msg::ServerRpc, w), R, "float not finite"});
    }
    {
        NetWriter w = Call(mine, 0, 0);
        w.F32(1);
        out.push_back({"arguments cut short", Framed(Msg::ServerRpc, w), R, "message truncated"});
    }
    {
        NetWriter w = Call(mine, 0, 0);
        for (int i = 0; i < 5; ++i) w.F32(1);
        w.U8(0);
        out.push_back({"extra argument bytes", Framed(Msg::ServerRpc, w), R, "more arguments than declared"});
    }
    {
        // The message kind decides what an index refers to: 0 is a call in a ServerRpc but a
        // variable in a VarWrite.
        NetWriter w = Call(mine, 0, 0);
        w.VarS(1000);
        out.push_back({"write of a server variable", Framed(Msg::VarWrite, w), R,
                       "a write of a variable it may not write"});
    }
    {
        NetWriter w = Call(theirs, 0, 6);
        w.Str("hijack");
        out.push_back({"write of another client's owner variable", Framed(Msg::VarWrite, w), R,
                       "a write of a variable it may not write"});
    }
    // The same bytes as the client rpc case above; the different warning requires the channel to
    // be checked before the rpc is looked up.
    out.push_back({"reliable message on the unreliable channel", Framed(Msg::ServerRpc, Call(mine, 0, 4)),
                   Channel::Unreliable, "message on the wrong channel"});
    // Poses: a header (stamp, number, one sample and the reference), then the sample (object,
    // header, what its flags say follows).
    struct Pose {
        const char* name;
        uint8_t reference;
        std::vector<uint8_t> sample;
        const char* why;
    };
    const Pose poses[] = {
        {"poses with a baseline from a client", 2, {4, 0, 0}, "a baseline in a client's poses"},
        {"a delta pose from a client", 1, {4 | 16, 2, 2}, "a delta with nothing to take it against"},
        {"a pose flag nobody knows", 0, {4 | 128, 128, 0, 0}, "unknown pose flags"},
        {"a z without a position", 0, {8 | 128, 4, 0, 0}, "a z without a position"},
    };
    for (const Pose& p : poses) {
        NetWriter w;
        w.VarS(0);
        w.U8(0);
        // The low five bits hold the reference and the bits above them the sample count, so one
        // sample with reference 2 is written as 34.
        w.VarU(1 << 5 | p.reference);
        w.VarU(mine);
        w.Raw(p.sample.data(), p.sample.size());
        out.push_back({p.name, Framed(Msg::Transforms, w), Channel::Unreliable, p.why});
    }
    return out;
}

void RawPeer::Pump() {
    TransportEvent ev;
    while (t->Poll(ev)) {
        if (ev.kind == TransportEvent::Kind::Connected) {
            conn = ev.connection;
            connected = true;
        } else if (ev.kind == TransportEvent::Kind::Disconnected) {
            closed = true;
        } else {
            NetReader r(ev.data);
            // One packet can hold several frames, so this reads on until the data ends or a read
            // fails.
            while (!r.atEnd() && r.ok()) {
                uint8_t k = r.U8();
                auto body = r.Bytes(ev.data.size());
                if (k == static_cast<uint8_t>(Msg::Welcome)) {
                    NetReader w(body);
                    wire::Welcome welcome;
                    if (wire::Read(w, welcome)) clientId = welcome.clientId;
                }
                // Copied, so that the stored message does not depend on the event's data once the
                // next Poll refills it.
                messages.emplace_back(k, std::vector<uint8_t>(body.begin(), body.end()));
            }
        }
    }
}

void RawPeer::SendRaw(const std::vector<uint8_t>& bytes, Channel ch) {
    t->Send(conn, ch, bytes);
    t->Flush();
}

void RawPeer::Send(Msg kind, std::vector<uint8_t> body, Channel ch) {
    std::vector<uint8_t> out;
    wire::Frame(out, kind, body);
    SendRaw(out, ch);
}

void RawPeer::Hello(size_t payloadSize) {
    Send(Msg::Hello, wire::Body(wire::Hello{.payload = std::vector<uint8_t>(payloadSize, 'x')}));
}

bool RawPeer::Got(Msg kind) const {
    // Nothing here removes stored messages, so once a kind has arrived this stays true.
    for (auto& [k, b] : messages)
        if (k == static_cast<uint8_t>(kind)) return true;
    return false;
}

}  // namespace nettest
