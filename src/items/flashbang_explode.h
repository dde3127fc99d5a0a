#pragma once
// The flash grenade's burst. Nothing happens on a dedicated server: each client shows the flash and
// blinds the one character its view is bound to, by distance, line of sight and where it faces.
#include "common/curve.h"
#include "platform/anim/curve_codec.h"
#include "platform/core/field_codec.h"
#include "platform/core/registry.h"
#include "platform/net/network_behaviour.h"
#include "platform/physics/physics_types.h"

namespace items {

class FlashbangExplode : public platform::NetworkBehaviour {
public:
    platform::TemplateRef flashEffectPrefab;
    bool flashOnAwake = true;
    float flashRange = 10;
    float degreeCoefficient = 0;
    float ghostEffectProportion = 0;
    float tinnitusEffectProportion = 0;
    // x = distance over flashRange (0..1), y = factor.
    common::Curve degreeByDistanceCurve;
    // x = angle between the view and the flash over 180 (0 looking at it, 1 back turned), y = factor.
    common::Curve degreeByAngleCurve;
    platform::ContactFilter2D playerAndWallContactFilter;
    // A blinding value at or above this also rings the ears.
    float minDegreeCauseTinnitus = 0;

    // Clients (the host included): flash now.
    void Explode();

    void Start() override;
    static void Describe(platform::TypeBuilder<FlashbangExplode>& t);
};

}  // namespace items
