/*
 * Gives networked components their role and owner queries, and gives the variables and RPCs
 * declared in them their numbering, permission checks and routing. Variables and RPCs add
 * themselves to the owning behaviour when constructed, and their position in its lists is the
 * index that travels on the wire. A variable write passes CheckWrite before the change and Changed
 * after it, which hands the variable to the NetworkManager. An RPC call is first judged here, and
 * then it runs locally, goes to the manager for sending, or is refused with a log line.
 */
#include "platform/net/network_behaviour.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"

namespace platform {

// ---------------------------------------------------------------- NetworkBehaviour

NetworkObject* NetworkBehaviour::networkObject() const {
    // The cached reference yields null once its object is gone, so the search up the parents then
    // runs again. A search that finds nothing is not remembered either, which lets a behaviour
    // pick up a network object that appears later.
    if (NetworkObject* o = networkObject_.get()) return o;
    networkObject_ = gameObject().GetComponentInParent<NetworkObject>();
    return networkObject_.get();
}

NetworkManager& NetworkBehaviour::networkManager() const {
    if (!networkManager_) networkManager_ = &world().Get<NetworkManager>();
    return *networkManager_;
}

bool NetworkBehaviour::IsServer() const {
    return networkManager().IsServer();
}
bool NetworkBehaviour::IsClient() const {
    return networkManager().IsClient();
}
bool NetworkBehaviour::IsHost() const {
    return networkManager().IsHost();
}
bool NetworkBehaviour::IsOwner() const {
    NetworkObject* o = networkObject();
    return o && o->IsOwner();
}
bool NetworkBehaviour::IsOwnedByServer() const {
    NetworkObject* o = networkObject();
    return o && o->IsOwnedByServer();
}
bool NetworkBehaviour::IsSpawned() const {
    NetworkObject* o = networkObject();
    return o && o->IsSpawned();
}
bool NetworkBehaviour::IsLocalPlayer() const {
    NetworkObject* o = networkObject();
    return o && o->IsLocalPlayer();
}
uint64_t NetworkBehaviour::OwnerClientId() const {
    NetworkObject* o = networkObject();
    // Zero is also the id of the server, so a caller that must tell "owned by the server" from "no
    // network object" asks IsOwnedByServer instead.
    return o ? o->OwnerClientId() : 0;
}
uint64_t NetworkBehaviour::NetworkObjectId() const {
    NetworkObject* o = networkObject();
    return o ? o->NetworkObjectId() : 0;
}

// ---------------------------------------------------------------- variables

NetworkVariableBase::NetworkVariableBase(NetworkBehaviour* owner, NetworkVariableReadPermission read,
                                         NetworkVariableWritePermission write, NetLimits limits)
    : limits_(limits),
      behaviour_(owner),
      index_(static_cast<uint16_t>(owner->variables_.size())),
      read_(read),
      write_(write) {
    // The index was taken from the list's size before this push, so it equals the variable's
    // position. Peers address a variable by that number alone, so they must construct the same
    // variables in the same order.
    owner->variables_.push_back(this);
}

std::string NetworkVariableBase::DebugName() const {
    return behaviour_->typeName() + ".variable#" + std::to_string(index_);
}

bool NetworkVariableBase::CanWrite() const {
    NetworkObject* o = behaviour_->networkObject();
    // Before the spawn every peer may set values: on the server the spawn message carries them as
    // they are at that moment.
    if (!o || !o->IsSpawned()) return true;
    NetworkManager& m = behaviour_->networkManager();
    switch (write_) {
        case NetworkVariableWritePermission::Server:
            return m.IsServer();
        case NetworkVariableWritePermission::Owner:
            return o->OwnerClientId() == m.LocalClientId();
        case NetworkVariableWritePermission::Everyone:
            return true;
    }
    return false;
}

bool NetworkVariableBase::CanClientRead(uint64_t clientId) const {
    switch (read_) {
        case NetworkVariableReadPermission::Everyone:
            return true;
        case NetworkVariableReadPermission::Server:
            // Client id 0 stands for the server, including a host's own client, and it may read
            // under every permission.
            return clientId == 0;
        case NetworkVariableReadPermission::Owner: {
            NetworkObject* o = behaviour_->networkObject();
            return clientId == 0 || (o && o->OwnerClientId() == clientId);
        }
    }
    return false;
}

bool NetworkVariableBase::CheckWrite() const {
    if (CanWrite()) return true;
    World::Scope scope(behaviour_->world());
    LogError("{} on {}: this peer may not write it (write permission: {})", DebugName(),
             behaviour_->gameObject().name,
             write_ == NetworkVariableWritePermission::Server ? "server" : "owner");
    return false;
}

void NetworkVariableBase::Changed() {
    NetworkObject* o = behaviour_->networkObject();
    // A change before the spawn needs no message of its own, because SpawnMessage writes the
    // values current when it is built.
    if (!o || !o->IsSpawned()) return;
    behaviour_->networkManager().VariableChanged(*this);
}

// ---------------------------------------------------------------- RPCs

RpcBase::RpcBase(NetworkBehaviour* owner, const char* name, RpcKind kind, NetLimits limits)
    : limits_(limits),
      behaviour_(owner),
      name_(name),
      kind_(kind),
      index_(static_cast<uint16_t>(owner->rpcs_.size())) {
    owner->rpcs_.push_back(this);
}

uint64_t RpcBase::localClientId() const {
    return behaviour_->networkManager().LocalClientId();
}

// Keeps an exception from a handler inside the RPC that raised it. What is caught is
// std::exception and types derived from it; anything else thrown still leaves this function.
void RpcBase::RunGuarded(const std::function<void()>& fn) const {
    World::Scope scope(behaviour_->world());
    try {
        fn();
    } catch (const std::exception& e) {
        LogError("{}.{} threw: {}", behaviour_->typeName(), name_, e.what());
    }
}

bool RpcBase::CheckOutgoing(bool ok, const char* why) const {
    if (ok) return true;
    World::Scope scope(behaviour_->world());
    LogWarning("{}.{} not sent: {}", behaviour_->typeName(), name_, why);
    return false;
}

RpcBase::Route RpcBase::RouteServerCall(const std::vector<uint8_t>& args) {
    World::Scope scope(behaviour_->world());
    NetworkObject* o = behaviour_->networkObject();
    NetworkManager& m = behaviour_->networkManager();
    if (!o || !o->IsSpawned()) {
        LogWarning("{}.{} called on {}, which is not spawned", behaviour_->typeName(), name_,
                   behaviour_->gameObject().name);
        return Route::Refused;
    }
    // This comes before the RunHere case, so the server too is refused when it calls an ownership
    // RPC on an object that a client owns.
    if (requireOwnership_ && o->OwnerClientId() != m.LocalClientId()) {
        LogError("{}", kOwnerOnlyRpcMessage);
        return Route::Refused;
    }
    // On a server or host the caller runs the handler directly and the encoded arguments are not
    // sent.
    if (m.IsServer()) return Route::RunHere;
    if (!m.IsAdmittedClient()) {
        LogWarning("{}.{} called while not connected", behaviour_->typeName(), name_);
        return Route::Refused;
    }
    m.SendServerRpc(*this, args);
    return Route::Sent;
}

bool RpcBase::SendClientCall(const std::vector<uint8_t>& args, const std::vector<uint64_t>* targets) {
    World::Scope scope(behaviour_->world());
    NetworkObject* o = behaviour_->networkObject();
    NetworkManager& m = behaviour_->networkManager();
    if (!m.IsServer()) {
        LogError("{}.{}: only the server can invoke a ClientRpc", behaviour_->typeName(), name_);
        return false;
    }
    if (!o || !o->IsSpawned()) {
        LogWarning("{}.{} called on {}, which is not spawned", behaviour_->typeName(), name_,
                   behaviour_->gameObject().name);
        return false;
    }
    return m.SendClientRpc(*this, args, targets);
}

}  // namespace platform
