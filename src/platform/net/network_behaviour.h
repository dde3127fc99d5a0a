#pragma once
// The base of every networked component: role and owner flags, spawn and despawn hooks, and the
// replicated variables and RPCs it declares as members (network_variable.h, rpc.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/net/serialization.h"

namespace platform {

class NetworkBehaviour;
class NetworkManager;
class NetworkObject;

// Logged when a server RPC that requires ownership comes from (or is called by) a non-owner.
inline constexpr const char* kOwnerOnlyRpcMessage =
    "Only the owner can invoke a ServerRpc that requires ownership!";

enum class NetworkVariableReadPermission : uint8_t { Everyone, Owner, Server };
enum class NetworkVariableWritePermission : uint8_t { Server, Owner, Everyone };

// The type-independent part of a NetworkVariable: its place in its behaviour and its permissions.
class NetworkVariableBase {
public:
    NetworkVariableBase(NetworkBehaviour* owner, NetworkVariableReadPermission read,
                        NetworkVariableWritePermission write, NetLimits limits);
    virtual ~NetworkVariableBase() = default;
    NetworkVariableBase(const NetworkVariableBase&) = delete;
    NetworkVariableBase& operator=(const NetworkVariableBase&) = delete;

    NetworkVariableReadPermission readPermission() const { return read_; }
    NetworkVariableWritePermission writePermission() const { return write_; }
    // Whether this peer may write the variable now.
    bool CanWrite() const;
    // Whether the given client may read it (the server always can).
    bool CanClientRead(uint64_t clientId) const;
    NetworkBehaviour& behaviour() const { return *behaviour_; }
    uint16_t index() const { return index_; }
    // A name for log lines: "Type.variable#index".
    std::string DebugName() const;

    virtual void WriteValue(NetWriter& w) const = 0;
    // Reads into a staged value; nothing changes until ApplyStaged.
    virtual bool ReadStaged(NetReader& r) = 0;
    // Stores the staged value, raising the change callback when it differs and `notify` is set.
    virtual void ApplyStaged(bool notify) = 0;

protected:
    // After a permitted local write changed the value: tell the others.
    void Changed();
    // False (and a logged error) when this peer may not write now.
    bool CheckWrite() const;
    NetLimits limits_;

private:
    NetworkBehaviour* behaviour_;
    uint16_t index_;
    NetworkVariableReadPermission read_;
    NetworkVariableWritePermission write_;
};

enum class RpcKind : uint8_t { Server, Client };

// The type-independent part of an RPC declaration.
class RpcBase {
public:
    RpcBase(NetworkBehaviour* owner, const char* name, RpcKind kind, NetLimits limits);
    virtual ~RpcBase() = default;
    RpcBase(const RpcBase&) = delete;
    RpcBase& operator=(const RpcBase&) = delete;

    const std::string& name() const { return name_; }
    RpcKind kind() const { return kind_; }
    uint16_t index() const { return index_; }
    NetworkBehaviour& behaviour() const { return *behaviour_; }
    bool requiresOwnership() const { return requireOwnership_; }

    // Decodes the arguments (all of them checked, nothing left over) and runs the handler;
    // false when the arguments are bad.
    virtual bool Receive(NetReader& r, uint64_t senderClientId) = 0;

protected:
    // Where a server RPC call goes: false when it runs here (the handler is called by the caller),
    // true when `args` were sent to the server (or the call was refused).
    enum class Route { RunHere, Sent, Refused };
    Route RouteServerCall(const std::vector<uint8_t>& args);
    // Sends a client RPC; returns whether the host's own client is a target (then the caller runs it).
    bool SendClientCall(const std::vector<uint8_t>& args, const std::vector<uint64_t>* targets);
    // Logs and drops arguments the receiver would refuse (too long, not finite).
    bool CheckOutgoing(bool ok, const char* why) const;
    uint64_t localClientId() const;
    void RunGuarded(const std::function<void()>& fn) const;

    bool requireOwnership_ = false;
    NetLimits limits_;

private:
    NetworkBehaviour* behaviour_;
    std::string name_;
    RpcKind kind_;
    uint16_t index_;
};

class NetworkBehaviour : public Component {
public:
    // Called on every peer when the object is spawned there (server: at Spawn; client: when the
    // spawn arrives, after the variables hold the server's values), and before it is despawned.
    virtual void OnNetworkSpawn() {}
    virtual void OnNetworkDespawn() {}
    virtual void OnGainedOwnership() {}
    virtual void OnLostOwnership() {}

    bool IsServer() const;
    bool IsClient() const;
    bool IsHost() const;
    bool IsOwner() const;
    bool IsOwnedByServer() const;
    bool IsSpawned() const;
    bool IsLocalPlayer() const;
    uint64_t OwnerClientId() const;
    uint64_t NetworkObjectId() const;
    // The network object this behaviour belongs to (on its object or the nearest parent), or null.
    NetworkObject* networkObject() const;
    NetworkManager& networkManager() const;

    // Extra state a behaviour sends with its object's spawn (transform states); empty by default.
    virtual void WriteSpawnData(NetWriter&) const {}
    virtual bool HasSpawnData() const { return false; }
    virtual bool ReadSpawnData(NetReader&) { return true; }

    const std::vector<NetworkVariableBase*>& networkVariables() const { return variables_; }
    const std::vector<RpcBase*>& rpcs() const { return rpcs_; }
    uint16_t behaviourIndex() const { return behaviourIndex_; }

private:
    friend class NetworkVariableBase;
    friend class RpcBase;
    friend class NetworkObject;
    friend class NetworkManager;
    std::vector<NetworkVariableBase*> variables_;
    std::vector<RpcBase*> rpcs_;
    mutable Ref<NetworkObject> networkObject_;
    // The world's manager lives as long as the world, so it is looked up once: every step asks it
    // through IsServer and the replicated variables.
    mutable NetworkManager* networkManager_ = nullptr;
    uint16_t behaviourIndex_ = 0;
};

}  // namespace platform
