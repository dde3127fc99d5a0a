/*
 * Hands spawning, despawning and ownership changes to the world's NetworkManager, a friend class
 * with access to the private state that the ownership queries read. What is worked out here is the
 * numbering of the networked components below the object, which must come out the same on every
 * peer.
 */
#include "platform/net/network_object.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_behaviour.h"
#include "platform/net/network_manager.h"

namespace platform {

VELKOR_COMPONENT(NetworkObject);

void NetworkObject::Describe(TypeBuilder<NetworkObject>& t) {
    t.Field("dontDestroyWithOwner", &NetworkObject::dontDestroyWithOwner);
}

void NetworkObject::Spawn(bool destroyWithScene) {
    // Client id 0 stands for the server, so a plain spawn is server-owned.
    SpawnWithOwnership(0, destroyWithScene);
}

void NetworkObject::SpawnWithOwnership(uint64_t clientId, bool destroyWithScene) {
    world().Get<NetworkManager>().SpawnObject(*this, clientId, false, destroyWithScene);
}

void NetworkObject::SpawnAsPlayerObject(uint64_t clientId, bool destroyWithScene) {
    world().Get<NetworkManager>().SpawnObject(*this, clientId, true, destroyWithScene);
}

void NetworkObject::Despawn(bool destroy) {
    world().Get<NetworkManager>().DespawnObject(*this, destroy);
}

void NetworkObject::ChangeOwnership(uint64_t clientId) {
    world().Get<NetworkManager>().ChangeOwnership(*this, clientId);
}

void NetworkObject::RemoveOwnership() {
    ChangeOwnership(0);
}

bool NetworkObject::IsOwner() const {
    // ownerClientId_ starts at 0, the server's id, so an unspawned object could otherwise pass as
    // owned there.
    if (!spawned_) return false;
    NetworkManager* m = world().Find<NetworkManager>();
    return m && m->IsListening() && m->LocalClientId() == ownerClientId_;
}

bool NetworkObject::IsLocalPlayer() const {
    return playerObject_ && IsOwner() && world().Get<NetworkManager>().IsClient();
}

// Walks the hierarchy depth first, parents before children, with an explicit stack; clearing first
// restarts the numbering at 0.
void NetworkObject::CollectBehaviours() {
    behaviours_.clear();
    std::vector<GameObject*> stack{&gameObject()};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        // A nested network object numbers its own behaviours.
        if (o != &gameObject() && o->GetComponent<NetworkObject>()) continue;
        for (auto& c : o->components())
            if (auto* b = dynamic_cast<NetworkBehaviour*>(c.get()); b && !o->isDestroyQueued()) {
                // The size before the append is the index, so behaviours_[i] holds the behaviour
                // numbered i.
                b->behaviourIndex_ = static_cast<uint16_t>(behaviours_.size());
                b->networkObject_ = this;
                behaviours_.emplace_back(b);
            }
        auto& ch = o->transform().children();
        // Pushed in reverse so that siblings pop in order: children A, B go on as B, A, and A's
        // whole subtree is numbered before B.
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(&(*it)->gameObject());
    }
}

void NetworkObject::OnDestroy() {
    // Find, with its null test, lets the object be destroyed in a world that has no manager.
    if (NetworkManager* m = world().Find<NetworkManager>()) m->NetworkObjectDestroyed(*this);
}

}  // namespace platform
