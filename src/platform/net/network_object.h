#pragma once
// Marks a template root (or a scene object) as replicated. The server spawns an instance; every
// client instantiates the same template and keeps it in step until it is despawned. Scene-placed
// network objects (the scene's singletons) are spawned with the scene on every peer, matched by
// their order in the scene.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace platform {

class NetworkBehaviour;
class NetworkManager;

class NetworkObject : public Component {
public:
    // Tuning: keep the object when its owner disconnects (the player record).
    bool dontDestroyWithOwner = false;

    // Server only. `destroyWithScene` false keeps a root object across scene loads.
    void Spawn(bool destroyWithScene = false);
    void SpawnWithOwnership(uint64_t clientId, bool destroyWithScene = false);
    void SpawnAsPlayerObject(uint64_t clientId, bool destroyWithScene = false);
    // Server only: removes it on every peer, and destroys it here when asked.
    void Despawn(bool destroy = true);
    void ChangeOwnership(uint64_t clientId);
    void RemoveOwnership();

    uint64_t NetworkObjectId() const { return networkObjectId_; }
    uint64_t OwnerClientId() const { return ownerClientId_; }
    bool IsSpawned() const { return spawned_; }
    bool IsPlayerObject() const { return playerObject_; }
    bool IsSceneObject() const { return sceneObject_; }
    bool DestroyWithScene() const { return destroyWithScene_; }
    bool IsOwner() const;
    bool IsOwnedByServer() const { return ownerClientId_ == 0; }
    bool IsLocalPlayer() const;

    // The networked components of this object and its children (not those under a nested network
    // object), in the order that numbers them on the wire; fixed at spawn.
    const std::vector<Ref<NetworkBehaviour>>& behaviours() const { return behaviours_; }
    NetworkBehaviour* Behaviour(size_t index) const {
        return index < behaviours_.size() ? behaviours_[index].get() : nullptr;
    }

    void OnDestroy() override;
    static void Describe(TypeBuilder<NetworkObject>& t);

private:
    friend class NetworkManager;
    void CollectBehaviours();

    uint64_t networkObjectId_ = 0;
    uint64_t ownerClientId_ = 0;
    bool spawned_ = false;
    bool playerObject_ = false;
    bool sceneObject_ = false;
    bool destroyWithScene_ = true;
    bool despawning_ = false;
    // Scene objects: the scene and the object's place among its network objects.
    std::string scenePath_;
    uint32_t sceneOrdinal_ = 0;
    bool sceneClaimed_ = false;
    std::vector<Ref<NetworkBehaviour>> behaviours_;
};

}  // namespace platform
