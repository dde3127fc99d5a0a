#pragma once
// The smoke grenade's cloud. When it starts on the server it puts out, once, every fire cell within
// range (and with each, every cell that spread from it); clients hear it if anything was put out.
// Fire starting later inside the cloud is stopped by the fire's own smoke test against the cloud's
// collider.
#include <cstdint>

#include "platform/core/field_codec.h"
#include "platform/core/registry.h"
#include "platform/net/rpc.h"
#include "platform/physics/physics_types.h"

namespace items {

class Smoke : public platform::NetworkBehaviour {
public:
    platform::TemplateRef extinguishSoundPlayerPrefab;
    // The most fire colliders handled.
    int32_t bufferArraySize = 128;
    float extinguishRange = 3;
    platform::ContactFilter2D fireContactFilter;

    platform::ClientRpc<> ExtinguishSoundPlayClientRpc{this, "ExtinguishSoundPlayClientRpc",
                                                       &Smoke::OnExtinguishSound};

    void Start() override;
    static void Describe(platform::TypeBuilder<Smoke>& t);

private:
    void OnExtinguishSound();
};

}  // namespace items
