#pragma once
// The explosive grenade's blast. On the server it hurts every character in range that it can see,
// by a damage curve over distance, naming the thrower and "hegrenade"; every client shows the blast.
#include "common/curve.h"
#include "platform/anim/curve_codec.h"
#include "platform/core/field_codec.h"
#include "platform/core/registry.h"
#include "platform/net/rpc.h"
#include "platform/physics/physics_types.h"

namespace items {

class HegerenadeExplode : public platform::NetworkBehaviour {
public:
    platform::TemplateRef explodeEffectPrefab;
    // Detonate as soon as the object starts on the server (nothing else calls Explode).
    bool explodeOnAwake = false;
    float explodeRange = 0;
    // x = distance over explodeRange (0..1), y = damage.
    common::Curve damageCurve;
    // What the blast area collects, and what can block it or be reached by it.
    platform::ContactFilter2D playerContactFilter;
    platform::ContactFilter2D playerAndWallContactFilter;

    platform::ClientRpc<> ExplodeEffectClientRpc{this, "ExplodeEffectClientRpc",
                                                 &HegerenadeExplode::OnExplodeEffect};

    // Server: detonate now.
    void Explode();

    void Start() override;
    static void Describe(platform::TypeBuilder<HegerenadeExplode>& t);

private:
    void OnExplodeEffect();
};

}  // namespace items
