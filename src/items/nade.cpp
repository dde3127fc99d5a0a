/*
 * Runs a thrown grenade's flight on the server and its bounce sound on clients. Each physics step
 * reads the curves at the elapsed time, checks the reasons to detonate, then looks ahead for a
 * surface and sets the body's velocity. The trigger callbacks keep the fire count that one of
 * those checks uses. Flight direction is held only in the object's rotation, so a bounce has to
 * turn the body for the next step to follow it. The item type must reach a client before the first
 * bounce for its sound to have the right clip.
 */
#include "items/nade.h"

#include <algorithm>
#include <array>

#include "items/item_type.h"
#include "items/item_type_loader.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_object.h"
#include "session/sight_interest.h"

namespace items {

using common::Vec2;
using common::Vec3;

void Nade::Awake() {
    _collider = GetComponent<platform::Collider2D>();
    _rigidbody = GetComponent<platform::Rigidbody2D>();
    _audioSource = GetComponent<platform::AudioSource>();
}

platform::Transform* Nade::SpriteTransform() {
    // The sprite sits on its own object so that scaling it leaves the collider alone.
    return spriteRenderer ? &spriteRenderer->transform() : nullptr;
}

// Called from the first server step after spawning, not from Awake, because the thrower supplies
// the curves after the object is created. Reading the last key earlier would give the wrong
// duration.
void Nade::Begin() {
    _begun = true;
    _startTime = world().time();
    _duration = speedCurve.lastKey().time;
    // Each step scales from this stored size, so the size curve's factors do not compound from
    // step to step.
    if (platform::Transform* sprite = SpriteTransform()) _startSize = sprite->localScale();
    if (!_collider || !_rigidbody)
        platform::LogError("Nade on {}: needs a collider and a rigid body to fly; it only counts down",
                           gameObject().name);
}

void Nade::FixedUpdate() {
    // The detonated flag stops a second detonation if another step arrives before the destroyed
    // object is gone.
    if (_detonated || !IsSpawned() || !IsServer()) return;
    if (!_begun) Begin();

    const float t = static_cast<float>(world().time() - _startTime);
    if (platform::Transform* sprite = SpriteTransform())
        sprite->SetLocalScale(_startSize * sizeCurve.Evaluate(t));
    float v = speedCurve.Evaluate(t);
    if (t > _duration) {
        Detonate();
        return;
    }
    v *= force;
    // The force is already applied, so a weak throw ends sooner: a curve speed of 10 at force 0.5
    // gives 5, which detonates at once under a minimum of 6. With a minimum of 0, a grenade at
    // rest waits for the time limit.
    if (v < minVelocity) {
        Detonate();
        return;
    }
    // Fire alone is not enough: a fast grenade passes through it and detonates only once it has
    // slowed below this threshold while still inside a cell.
    if (explodeInFire && _fireCount >= 1 && v < explodeInFireMinVelocity) {
        Detonate();
        return;
    }

    if (!_collider || !_rigidbody) return;
    const Vec2 d = transform().up();
    std::array<platform::RaycastHit2D, 1> hits;
    // Casts exactly as far as this step will travel, for example 0.2 units at speed 10 with a 0.02
    // s step, so a surface is noticed before the body reaches it.
    const int n = _collider->Cast(d, contactFilter, hits, v * world().fixedDeltaTime);
    Vec2 facing = d;
    if (n > 0 && hits[0]) {
        // The mirror image of the incoming direction about the surface.
        const Vec2 normal = hits[0].normal;
        // For example, direction (0.6, -0.8) against normal (0, 1) has a dot product of -0.8 and
        // becomes (0.6, 0.8). A zero-length result is ignored and the old facing stays.
        const Vec2 reflected = (d - normal * (2 * common::Dot(d, normal))).Normalized();
        if (reflected.SqrLength() > 0) facing = reflected;
        _rigidbody->SetRotation(common::UpToRotation(facing));
        // Moving the start back ages the grenade, which advances both curves and shortens the
        // fuse. With a last key at 3 s and a 0.5 s penalty, two bounces make it detonate just
        // after 2 s of real flight.
        _startTime -= timePassedWhenHit;
        session::SightInterest::SendToHearers(*this, HitSoundPlayClientRpc, OwnerClientId(),
                                              transform().position().xy(), false);
    }
    // The speed of this step is the one from before the bounce.
    _rigidbody->SetVelocity(facing * v);
}

void Nade::Detonate() {
    _detonated = true;
    if (_rigidbody) _rigidbody->SetVelocity({0, 0});
    if (instantiateObjectPrefab) {
        // A template that cannot be loaded is only logged, so the grenade is still destroyed
        // below.
        try {
            platform::GameObject& made =
                world().Instantiate(instantiateObjectPrefab, transform().position() + generatePositionOffset,
                                    transform().rotation());
            if (auto* net = made.GetComponent<platform::NetworkObject>()) {
                // The detonation object takes over the grenade's owner, so its effects remain tied
                // to the same client.
                net->SpawnWithOwnership(OwnerClientId());
            } else {
                platform::LogError(
                    "Nade on {}: the detonation object {} has no NetworkObject; it stays on the server",
                    gameObject().name, instantiateObjectPrefab.path);
            }
        } catch (const platform::LoadError& e) {
            platform::LogError("Nade on {}: cannot create the detonation object: {}", gameObject().name,
                               e.what());
        }
    }
    world().Destroy(&gameObject());
}

void Nade::OnTriggerEnter2D(platform::Collider2D& other) {
    if (!IsServer()) return;
    // A count and not a flag, because cells can overlap: after entering two and leaving one, the
    // grenade is still in fire.
    if (other.gameObject().layer == fireLayer) ++_fireCount;
}

void Nade::OnTriggerExit2D(platform::Collider2D& other) {
    if (!IsServer()) return;
    if (other.gameObject().layer == fireLayer) _fireCount = std::max(0, _fireCount - 1);
}

void Nade::OnNetworkSpawn() {
    // Other players' grenades show only where the local character can see; the thrower always sees
    // their own.
    if (IsClient() && !IsOwner() && spriteRenderer)
        spriteRenderer->SetMaskInteraction(platform::SpriteMaskInteraction::VisibleInsideMask);
}

void Nade::OnSetItemType(const std::string& itemTypeId) {
    ItemTypeLoader* loader = ItemTypeLoader::Instance();
    if (!loader) {
        platform::LogError("Nade.SetItemTypeClientRpc: no item catalogue here to look up \"{}\"", itemTypeId);
        return;
    }
    // At throws for an unknown id, whereas a missing catalogue or a wrong kind is logged; in all
    // three cases the clip stays unchanged.
    const ItemType& kind = loader->At(itemTypeId);
    const auto* nadeType = dynamic_cast<const NadeType*>(&kind);
    if (!nadeType) {
        platform::LogError("Nade.SetItemTypeClientRpc: \"{}\" is not a grenade kind", itemTypeId);
        return;
    }
    if (_audioSource) _audioSource->SetClip(nadeType->hitSound);
}

void Nade::OnHitSoundPlay() {
    if (_audioSource) _audioSource->Play();
}

void Nade::Describe(platform::TypeBuilder<Nade>& t) {
    t.Field("contactFilter", &Nade::contactFilter)
        .Field("speedCurve", &Nade::speedCurve)
        .Field("sizeCurve", &Nade::sizeCurve)
        .Field("force", &Nade::force)
        .Field("spriteRenderer", &Nade::spriteRenderer)
        .Field("instantiateObjectPrefab", &Nade::instantiateObjectPrefab)
        .Field("generatePositionOffset", &Nade::generatePositionOffset)
        .Field("minVelocity", &Nade::minVelocity)
        .Field("timePassedWhenHit", &Nade::timePassedWhenHit)
        .Field("fireLayer", &Nade::fireLayer)
        .Field("explodeInFire", &Nade::explodeInFire)
        .Field("explodeInFireMinVelocity", &Nade::explodeInFireMinVelocity);
}

VELKOR_COMPONENT(Nade);

}  // namespace items
