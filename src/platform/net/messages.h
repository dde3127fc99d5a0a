#pragma once
// Message kinds on the wire. A packet is a run of messages, each [kind u8][length varint][body], so
// a bad message can be dropped without losing the ones around it.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/net/serialization.h"

namespace platform::wire {

inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr size_t kMaxPayload = 1024;

enum class Msg : uint8_t {
    // client to server
    Hello = 1,      // protocol u16, payload bytes
    ServerRpc = 2,  // object, behaviour, rpc, arguments
    VarWrite = 3,   // object, behaviour, variable, value (variables the client may write)
    // server to client
    Welcome = 16,    // client id, server time f64, tick rate f32
    Spawn = 17,      // see NetworkManager::WriteSpawn
    Despawn = 18,    // object, destroy bool
    VarChange = 19,  // object, behaviour, variable, value
    ClientRpc = 20,  // object, behaviour, rpc, arguments
    Ownership = 21,  // object, owner
    Synced = 22,     // the late-join snapshot is complete: the client is connected
    // unreliable, both directions
    Transforms = 32,
    ClockPing = 33,  // client time f64
    ClockPong = 34,  // echoed client time f64, server time f64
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

// Spawn flags.
inline constexpr uint8_t kSpawnScene = 1, kSpawnPlayer = 2, kSpawnDestroyWithScene = 4, kSpawnParent = 8;
inline constexpr uint8_t kSpawnFlagsMask = 15;

}  // namespace platform::wire
