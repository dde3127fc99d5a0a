#pragma once
// The wire messages. A packet is a run of messages, each [kind u8][length varint][body], so a bad
// message can be dropped without losing the ones around it. Each body is a struct here with one
// Serialize function that writes, reads (checked: a failure sets the reader's flag and reason) and
// measures it, so sender, receiver, tests and fuzzer cannot drift apart.
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/vec.h"
#include "platform/net/serialization.h"

namespace platform::wire {

inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr size_t kMaxPayload = 1024;
// Longest template or scene path in a spawn.
inline constexpr uint32_t kMaxPathLength = 1024;
// Most variables or spawn states in one spawn, and most samples in one transforms message.
inline constexpr uint64_t kMaxEntries = 65535;
inline constexpr uint64_t kMaxSamples = 4096;

enum class Msg : uint8_t {
    // client to server
    Hello = 1,      // Hello
    ServerRpc = 2,  // MemberHeader, arguments
    VarWrite = 3,   // MemberHeader, value (variables the client may write)
    // server to client
    Welcome = 16,    // Welcome
    Spawn = 17,      // SpawnHeader, SpawnValue..., SpawnState...
    Despawn = 18,    // Despawn
    VarChange = 19,  // MemberHeader, value
    ClientRpc = 20,  // MemberHeader, arguments
    Ownership = 21,  // Ownership
    Synced = 22,     // Synced: the late-join snapshot is complete, the client is connected
    // unreliable, both directions
    Transforms = 32,  // TransformsHeader, then per sample the object id and NetworkTransform's sample
    ClockPing = 33,   // ClockPing
    ClockPong = 34,   // ClockPong
};

inline const char* MsgName(uint8_t kind) {
    switch (static_cast<Msg>(kind)) {
        case Msg::Hello:
            return "Hello";
        case Msg::ServerRpc:
            return "ServerRpc";
        case Msg::VarWrite:
            return "VarWrite";
        case Msg::Welcome:
            return "Welcome";
        case Msg::Spawn:
            return "Spawn";
        case Msg::Despawn:
            return "Despawn";
        case Msg::VarChange:
            return "VarChange";
        case Msg::ClientRpc:
            return "ClientRpc";
        case Msg::Ownership:
            return "Ownership";
        case Msg::Synced:
            return "Synced";
        case Msg::Transforms:
            return "Transforms";
        case Msg::ClockPing:
            return "ClockPing";
        case Msg::ClockPong:
            return "ClockPong";
    }
    return "unknown";
}

// Transform snapshots and clock samples travel unreliably; everything else reliably.
inline bool IsUnreliableKind(uint8_t kind) {
    return kind == static_cast<uint8_t>(Msg::Transforms) || kind == static_cast<uint8_t>(Msg::ClockPing) ||
           kind == static_cast<uint8_t>(Msg::ClockPong);
}
inline bool IsKnownKind(uint8_t kind) {
    return std::string_view(MsgName(kind)) != "unknown";
}

// Appends one framed message.
inline void Frame(std::vector<uint8_t>& out, Msg kind, std::span<const uint8_t> body) {
    NetWriter w(out);
    w.U8(static_cast<uint8_t>(kind));
    w.VarU(body.size());
    w.Raw(body.data(), body.size());
}

// ---------------------------------------------------------------- the three streams

class WriteStream {
public:
    static constexpr bool kReading = false;
    explicit WriteStream(NetWriter& w) : w_(w) {}
    bool ok() const { return true; }
    void Fail(const char*) {}
    size_t remaining() const { return std::numeric_limits<size_t>::max(); }
    void U8(uint8_t& v) { w_.U8(v); }
    void U16(uint16_t& v) { w_.U16(v); }
    void Bool(bool& v) { w_.Bool(v); }
    void VarU(uint64_t& v) { w_.VarU(v); }
    void VarS(int64_t& v) { w_.VarS(v); }
    void F32(float& v) { w_.F32(v); }
    void F64(double& v) { w_.F64(v); }
    void Vec3(common::Vec3& v) { NetCodec<common::Vec3>::Write(w_, v); }
    void Str(std::string& v, uint32_t) { w_.Str(v); }
    void Bytes(std::vector<uint8_t>& v, size_t) { w_.Bytes(v); }
    // `v` without a length (the message gave it before).
    void Raw(std::vector<uint8_t>& v, uint64_t, const char*) { w_.Raw(v.data(), v.size()); }
    void End(const char*) {}

private:
    NetWriter& w_;
};

// Reading never throws; floats must be finite, strings well formed and within their limits.
class ReadStream {
public:
    static constexpr bool kReading = true;
    explicit ReadStream(NetReader& r) : r_(r) {}
    bool ok() const { return r_.ok(); }
    void Fail(const char* why) { r_.Fail(why); }
    size_t remaining() const { return r_.remaining(); }
    void U8(uint8_t& v) { v = r_.U8(); }
    void U16(uint16_t& v) { v = r_.U16(); }
    void Bool(bool& v) { v = r_.Bool(); }
    void VarU(uint64_t& v) { v = r_.VarU(); }
    void VarS(int64_t& v) { v = r_.VarS(); }
    void F32(float& v) { v = r_.FiniteF32(); }
    void F64(double& v) { v = r_.FiniteF64(); }
    void Vec3(common::Vec3& v) { NetCodec<common::Vec3>::Read(r_, v, NetLimits{}); }
    void Str(std::string& v, uint32_t maxUnits) { v = r_.Str(maxUnits); }
    void Bytes(std::vector<uint8_t>& v, size_t limit) {
        auto b = r_.Bytes(limit);
        v.assign(b.begin(), b.end());
    }
    void Raw(std::vector<uint8_t>& v, uint64_t n, const char* pastEnd) {
        if (r_.failed()) return;
        if (n > r_.remaining()) {
            r_.Fail(pastEnd);
            return;
        }
        v.resize(static_cast<size_t>(n));
        r_.Raw(v.data(), v.size());
    }
    // A message that must end here.
    void End(const char* why) {
        if (r_.ok() && !r_.atEnd()) r_.Fail(why);
    }

private:
    NetReader& r_;
};

class MeasureStream {
public:
    static constexpr bool kReading = false;
    size_t bytes = 0;
    bool ok() const { return true; }
    void Fail(const char*) {}
    size_t remaining() const { return std::numeric_limits<size_t>::max(); }
    void U8(uint8_t&) { bytes += 1; }
    void U16(uint16_t&) { bytes += 2; }
    void Bool(bool&) { bytes += 1; }
    void VarU(uint64_t& v) { bytes += VarLength(v); }
    void VarS(int64_t& v) {
        bytes += VarLength((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
    }
    void F32(float&) { bytes += 4; }
    void F64(double&) { bytes += 8; }
    void Vec3(common::Vec3&) { bytes += 12; }
    void Str(std::string& v, uint32_t) { bytes += VarLength(v.size()) + v.size(); }
    void Bytes(std::vector<uint8_t>& v, size_t) { bytes += VarLength(v.size()) + v.size(); }
    void Raw(std::vector<uint8_t>& v, uint64_t, const char*) { bytes += v.size(); }
    void End(const char*) {}
    static size_t VarLength(uint64_t v) {
        size_t n = 1;
        for (; v >= 0x80; v >>= 7) ++n;
        return n;
    }
};

// Writing and measuring do not change the message; Serialize is one function for all three.
template <typename M>
void Write(NetWriter& w, const M& m) {
    WriteStream s(w);
    const_cast<M&>(m).Serialize(s);
}
template <typename M>
std::vector<uint8_t> Body(const M& m) {
    NetWriter w;
    Write(w, m);
    return w.Take();
}
template <typename M>
bool Read(NetReader& r, M& m) {
    ReadStream s(r);
    m.Serialize(s);
    return r.ok();
}
template <typename M>
size_t Measure(const M& m) {
    MeasureStream s;
    const_cast<M&>(m).Serialize(s);
    return s.bytes;
}
// Appends a message that has a kind of its own, framed.
template <typename M>
void Frame(std::vector<uint8_t>& out, const M& m) {
    Frame(out, M::kKind, Body(m));
}

// ---------------------------------------------------------------- the messages

// The client's first message: its protocol and its connection payload for the approval.
struct Hello {
    static constexpr Msg kKind = Msg::Hello;
    uint16_t protocol = kProtocolVersion;
    std::vector<uint8_t> payload;
    // Read: the payload length the sender declared. Over kMaxPayload, or from another protocol
    // (which may lay out the rest differently), nothing more is read: the hello is refused as it is.
    uint64_t declaredSize = 0;

    template <typename S>
    void Serialize(S& s) {
        s.U16(protocol);
        uint64_t n = S::kReading ? 0 : payload.size();
        s.VarU(n);
        if constexpr (S::kReading) {
            declaredSize = n;
            if (!s.ok() || n > kMaxPayload || protocol != kProtocolVersion) return;
        }
        s.Raw(payload, n, "payload past the end");
        s.End("bytes after the payload");
    }
};

// The server's answer to an admitted hello.
struct Welcome {
    static constexpr Msg kKind = Msg::Welcome;
    uint64_t clientId = 0;
    double serverTime = 0;
    float tickRate = 0;

    template <typename S>
    void Serialize(S& s) {
        s.VarU(clientId);
        s.F64(serverTime);
        s.F32(tickRate);
        s.End("bytes after the welcome");
    }
};

struct Synced {
    static constexpr Msg kKind = Msg::Synced;
    template <typename S>
    void Serialize(S& s) {
        s.End("bytes after the snapshot end");
    }
};

// Spawn flags.
inline constexpr uint8_t kSpawnScene = 1, kSpawnPlayer = 2, kSpawnDestroyWithScene = 4, kSpawnParent = 8;
// The receiver may not know where the object is yet: no position or rotation travels, and it keeps the
// object out of its world's view until the object's first whole pose arrives.
inline constexpr uint8_t kSpawnPoseWithheld = 128;
inline constexpr uint8_t kSpawnFlagsMask = 15 | kSpawnPoseWithheld;
// Which parts of the spawn pose travel; the rest is the usual value (z 0, rotation 0, scale 1). Set
// by the writer from the pose itself.
inline constexpr uint8_t kSpawnPoseZ = 16, kSpawnPoseRotation = 32, kSpawnPoseScale = 64;
inline constexpr uint8_t kSpawnPoseMask = kSpawnPoseZ | kSpawnPoseRotation | kSpawnPoseScale;
// Most template and scene paths a connection's path table holds; past it paths travel whole each time.
inline constexpr uint64_t kMaxSpawnPaths = 4096;

// What a spawn says about the object itself; its variables and spawn states follow.
struct SpawnHeader {
    static constexpr Msg kKind = Msg::Spawn;
    uint64_t objectId = 0;
    uint8_t flags = 0;
    // The path's entry in the connection's path table (1 on), or 0: the path follows, and becomes the
    // table's next entry while it has room. Reading an entry leaves `path` empty for the caller to fill.
    uint64_t pathRef = 0;
    // The scene of a scene object, else the template to instantiate.
    std::string path;
    // Scene objects: which one of the scene's network objects, in claim order.
    uint64_t sceneOrdinal = 0;
    uint64_t owner = 0;
    // With kSpawnParent: the network object it sits under; the pose is then local.
    uint64_t parentId = 0;
    common::Vec3 position, scale{1, 1, 1};
    float rotation = 0;

    bool scene() const { return flags & kSpawnScene; }
    bool parented() const { return flags & kSpawnParent; }
    bool poseWithheld() const { return flags & kSpawnPoseWithheld; }

    template <typename S>
    void Serialize(S& s) {
        s.VarU(objectId);
        // Compared bit for bit: a -0 or any other value the usual one does not equal exactly travels.
        auto differs = [](float a, float b) {
            return std::bit_cast<uint32_t>(a) != std::bit_cast<uint32_t>(b);
        };
        uint8_t wire = flags;
        if constexpr (!S::kReading) {
            wire = static_cast<uint8_t>(flags & ~kSpawnPoseMask);
            if (!poseWithheld() && differs(position.z, 0)) wire |= kSpawnPoseZ;
            if (!poseWithheld() && differs(rotation, 0)) wire |= kSpawnPoseRotation;
            if (differs(scale.x, 1) || differs(scale.y, 1) || differs(scale.z, 1)) wire |= kSpawnPoseScale;
        }
        s.U8(wire);
        if constexpr (S::kReading) {
            if (!s.ok() || (wire & ~(kSpawnFlagsMask | kSpawnPoseMask))) return s.Fail("unknown spawn flags");
            flags = wire & kSpawnFlagsMask;
            position = {0, 0, 0};
            rotation = 0;
            scale = {1, 1, 1};
            if (poseWithheld() && (wire & (kSpawnPoseZ | kSpawnPoseRotation)))
                return s.Fail("a pose part in a spawn without a pose");
        }
        s.VarU(pathRef);
        if (pathRef == 0) s.Str(path, kMaxPathLength);
        if (scene()) s.VarU(sceneOrdinal);
        s.VarU(owner);
        if (parented()) s.VarU(parentId);
        if (!poseWithheld()) {
            s.F32(position.x);
            s.F32(position.y);
        }
        if (wire & kSpawnPoseZ) s.F32(position.z);
        if (wire & kSpawnPoseRotation) s.F32(rotation);
        if (wire & kSpawnPoseScale) s.Vec3(scale);
    }
};

// How many entries of a spawn's list follow.
struct SpawnCount {
    uint64_t count = 0;
    template <typename S>
    void Serialize(S& s) {
        s.VarU(count);
    }
};

// One variable of a spawn; its value follows, read by the receiver's own copy of the variable.
struct SpawnValue {
    uint64_t behaviour = 0, variable = 0;
    template <typename S>
    void Serialize(S& s) {
        s.VarU(behaviour);
        s.VarU(variable);
    }
};

// A behaviour's own spawn state (NetworkBehaviour::WriteSpawnData), as bytes.
struct SpawnState {
    uint64_t behaviour = 0;
    std::vector<uint8_t> bytes;
    template <typename S>
    void Serialize(S& s) {
        s.VarU(behaviour);
        s.Bytes(bytes, s.remaining());
    }
};

struct Despawn {
    static constexpr Msg kKind = Msg::Despawn;
    uint64_t objectId = 0;
    // Whether receivers destroy the object (otherwise only a scene object stays).
    bool destroy = true;

    template <typename S>
    void Serialize(S& s) {
        s.VarU(objectId);
        s.Bool(destroy);
        s.End("bytes after the despawn");
    }
};

struct Ownership {
    static constexpr Msg kKind = Msg::Ownership;
    uint64_t objectId = 0, owner = 0;

    template <typename S>
    void Serialize(S& s) {
        s.VarU(objectId);
        s.VarU(owner);
        s.End("bytes after the owner");
    }
};

// Which object, behaviour (its index among the object's network behaviours) and member (variable
// or RPC index) a variable change or an RPC is for; the value or the arguments follow.
struct MemberHeader {
    uint64_t objectId = 0, behaviour = 0, member = 0;

    template <typename S>
    void Serialize(S& s) {
        s.VarU(objectId);
        s.VarU(behaviour);
        s.VarU(member);
    }
};

// A client's clock sample request: its own clock in stamp units (tenths of milliseconds), and the
// newest transforms message it received (its number plus one; 0: none yet), which a client that
// sends no poses of its own acknowledges this way.
struct ClockPing {
    static constexpr Msg kKind = Msg::ClockPing;
    uint64_t clientStamp = 0;
    uint64_t received = 0;

    template <typename S>
    void Serialize(S& s) {
        s.VarU(clientStamp);
        s.VarU(received);
        if (s.ok() && received > 256) s.Fail("acknowledged message out of range");
        s.End("bytes after the clock sample");
    }
};

// The server's answer: the echoed client stamp and the server clock as it left, in stamp units.
struct ClockPong {
    static constexpr Msg kKind = Msg::ClockPong;
    uint64_t clientStamp = 0;
    int64_t serverStamp = 0;

    template <typename S>
    void Serialize(S& s) {
        s.VarU(clientStamp);
        s.VarS(serverStamp);
        s.End("bytes after the clock sample");
    }
};

// Most messages back a transforms message's baseline may be.
inline constexpr uint32_t kMaxBaselineAge = 31;

// The start of a transforms message: the stamp the samples are relative to (stamp units), the
// message's number, how many samples follow and a reference. From the server the number counts the
// connection's transforms messages (mod 256) and the reference is how many messages back the
// baseline is that delta samples are taken against (0: none); from a client the number is the newest
// message it received from the server and the reference 1 (0: it has received none yet).
struct TransformsHeader {
    static constexpr Msg kKind = Msg::Transforms;
    int64_t stamp = 0;
    uint64_t count = 0;
    uint8_t number = 0;
    uint8_t reference = 0;

    template <typename S>
    void Serialize(S& s) {
        s.VarS(stamp);
        s.U8(number);
        // The count and the reference share a varint: most messages hold a few samples, one byte.
        uint64_t packed = (count << 5) | (reference & kMaxBaselineAge);
        s.VarU(packed);
        if constexpr (S::kReading) {
            count = packed >> 5;
            reference = static_cast<uint8_t>(packed & kMaxBaselineAge);
        }
        if (s.ok() && count > kMaxSamples) s.Fail("too many transform samples");
    }
};

// The object ids of a transforms message's samples: the first whole, each next one as the signed
// difference from the one before. Samples come mostly in spawn order, so most take one byte where a
// match's ids have long outgrown one.
class SampleIds {
public:
    void Write(NetWriter& w, uint64_t id) {
        if (started_)
            w.VarS(static_cast<int64_t>(id - last_));
        else
            w.VarU(id);
        started_ = true;
        last_ = id;
    }
    // A difference that leads nowhere gives an id no object has, which the caller refuses as unknown.
    uint64_t Read(NetReader& r) {
        last_ = started_ ? last_ + static_cast<uint64_t>(r.VarS()) : r.VarU();
        started_ = true;
        return last_;
    }

private:
    uint64_t last_ = 0;
    bool started_ = false;
};

}  // namespace platform::wire
