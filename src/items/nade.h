#pragma once
// A thrown grenade. The server moves it every physics step along its facing, with the speed of a
// curve over flight time times the throw's normalised force, bounces it off what its contact filter
// admits, scales its sprite by a second curve, and finally replaces it by its detonation object.
// Clients only play its bounce sound, and draw other players' grenades inside the visible area only.
// (The inventory's carried grenade item is another, server-only class.)
#include <cstdint>
#include <string>

#include "character/nade_throw.h"
#include "common/curve.h"
#include "common/vec.h"
#include "platform/anim/curve_codec.h"
#include "platform/audio/audio_source.h"
#include "platform/core/field_codec.h"
#include "platform/core/registry.h"
#include "platform/net/rpc.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_types.h"
#include "platform/physics/rigidbody2d.h"
#include "platform/render/sprite_renderer.h"

namespace items {

class Nade : public platform::NetworkBehaviour, public character::ThrownNade {
public:
    // Set by the thrower from its throw method before the grenade is spawned.
    platform::ContactFilter2D contactFilter;
    common::Curve speedCurve;
    common::Curve sizeCurve;
    // Throw force over the thrower's maximum force; multiplies the speed.
    float force = 1;

    void SetThrowForce(float normalisedForce) override { force = normalisedForce; }
    void SetFlight(const platform::ContactFilter2D& filter, const common::Curve& speed,
                   const common::Curve& size) override {
        contactFilter = filter;
        speedCurve = speed;
        sizeCurve = size;
    }
    void SendItemType(const std::string& itemTypeId) override { SetItemTypeClientRpc(itemTypeId); }

    // Tuning (the grenade template).
    platform::Ref<platform::SpriteRenderer> spriteRenderer;
    platform::TemplateRef instantiateObjectPrefab;
    common::Vec3 generatePositionOffset;
    float minVelocity = 0;
    float timePassedWhenHit = 0;
    // The scene layer of incendiary fire cells.
    int32_t fireLayer = platform::Layers::Fire;
    bool explodeInFire = false;
    float explodeInFireMinVelocity = 0;

    // With where it bounced: a client that has not been told where the grenade is learns it there.
    platform::ClientRpc<common::Vec2> HitSoundPlayClientRpc{this, "HitSoundPlayClientRpc",
                                                            &Nade::OnHitSoundPlay};
    platform::ClientRpc<std::string> SetItemTypeClientRpc{this, "SetItemTypeClientRpc", &Nade::OnSetItemType};

    // Server: the number of fire cells the grenade is inside, and whether it has detonated.
    int32_t fireCount() const { return _fireCount; }
    bool detonated() const { return _detonated; }

    void Awake() override;
    void FixedUpdate() override;
    void OnNetworkSpawn() override;
    void OnTriggerEnter2D(platform::Collider2D& other) override;
    void OnTriggerExit2D(platform::Collider2D& other) override;
    static void Describe(platform::TypeBuilder<Nade>& t);

private:
    void OnHitSoundPlay(const common::Vec2& at);
    void OnSetItemType(const std::string& itemTypeId);
    void Begin();
    void Detonate();
    platform::Transform* SpriteTransform();

    platform::Ref<platform::Collider2D> _collider;
    platform::Ref<platform::Rigidbody2D> _rigidbody;
    platform::Ref<platform::AudioSource> _audioSource;
    double _startTime = 0;
    float _duration = 0;
    common::Vec3 _startSize = common::Vec3::One();
    int32_t _fireCount = 0;
    bool _begun = false;
    bool _detonated = false;
};

}  // namespace items
