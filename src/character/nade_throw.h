#pragma once
// Grenade throwing: the owning client holds a throw, picks its force and releases it with a throw
// method; the server drives the hand animation (mirrored on every client) and, when the animation
// says the grenade has left the hand, creates and spawns the grenade with the method's flight curves
// and raises onThrown (on which the carried grenade leaves the inventory).
#include <cstdint>
#include <string>
#include <vector>

#include "common/curve.h"
#include "platform/anim/animator.h"
#include "platform/anim/curve_codec.h"
#include "platform/core/event.h"
#include "platform/core/field_codec.h"
#include "platform/core/registry.h"
#include "platform/net/network_variable.h"
#include "platform/net/rpc.h"
#include "platform/physics/physics_types.h"

namespace character {

// What the thrower sets on the grenade it creates (the grenade projectile, items::Nade, is one):
// the force and flight before the spawn, the item kind after it (every peer learns it).
class ThrownNade {
public:
    virtual void SetThrowForce(float normalisedForce) = 0;
    virtual void SetFlight(const platform::ContactFilter2D& contactFilter, const common::Curve& speedCurve,
                           const common::Curve& sizeCurve) = 0;
    virtual void SendItemType(const std::string& itemTypeId) = 0;

protected:
    ~ThrownNade() = default;
};

class NadeThrow : public platform::NetworkBehaviour {
public:
    // How a grenade flies when thrown this way; copied into the grenade.
    struct ThrowMethod {
        // What the grenade bounces off.
        platform::ContactFilter2D contactFilter;
        // Seconds since the throw → speed at full force; its last key's time is the flight time.
        common::Curve speedCurve;
        // Seconds since the throw → factor on the grenade sprite's initial scale.
        common::Curve sizeCurve;
    };

    // Set by the grenade kind's Equip.
    platform::TemplateRef nadePrefab;
    float maxForce = 100;
    float minForce = 30;
    // The in-hand object's animator; set by the grenade kind's Equip.
    platform::Ref<platform::Animator> animator;
    std::string pinPullParameterName = "PinPull";
    std::string throwParameterName = "Throw";
    std::string thrownParameterName = "Thrown";
    // Index 0: released with the fire button; 1: with the second fire button.
    std::vector<ThrowMethod> throwMethods;
    platform::Event<float> onThrowForceChange;
    platform::Event<bool> onThrowingChange;
    // Server: after each throw.
    platform::Event<> onThrown;
    // The grenade kind in hand; set by the grenade kind's Equip.
    std::string itemTypeId;

    // The round rules clear it while throwing is not allowed.
    platform::NetworkVariable<bool> canThrow{this, true};

    platform::ServerRpc<> StartThrowServerRpc{this, "StartThrowServerRpc", &NadeThrow::OnStartThrowServer};
    platform::ClientRpc<> StartThrowClientRpc{this, "StartThrowClientRpc", &NadeThrow::OnStartThrowClient};
    platform::ServerRpc<> CancelThrowServerRpc{this, "CancelThrowServerRpc", &NadeThrow::OnCancelThrowServer};
    platform::ClientRpc<> CancelThrowClientRpc{this, "CancelThrowClientRpc", &NadeThrow::OnCancelThrowClient};
    platform::ServerRpc<float, int32_t> ThrowNadeServerRpc{this, "ThrowNadeServerRpc",
                                                           &NadeThrow::OnThrowNadeServer};
    platform::ClientRpc<> ThrowAnimationClientRpc{this, "ThrowAnimationClientRpc",
                                                  &NadeThrow::OnThrowAnimationClient};

    // The owner is holding a throw.
    bool Throwing() const { return _throwing; }
    // Raises onThrowingChange only when the state changes.
    void SetThrowing(bool value);
    // The force the owner has chosen.
    float ThrowForce() const { return _throwForce; }
    // Stores the value clamped to [minForce, maxForce] and always raises onThrowForceChange.
    void SetThrowForce(float value);

    // Owning client (the player controller).
    void StartThrow();
    void ChangeThrowForce(float delta);
    void Throw(int32_t throwMethodIndex);
    void CancelThrow();
    // Called by the grenade kind's Equip and UnEquip on every peer.
    // Server: a client that missed the hand's state (it was out of its interest) gets it as it is now.
    void ResendTo(uint64_t clientId);
    void Enable();
    void Disable();

    // Server: creates, sets up and spawns the grenade of the throw, then raises onThrown.
    void ThrowNade(float force, int32_t throwMethodIndex);
    // Server: the grenade object at the hand with its normalised force, not yet spawned; null when it
    // cannot be created.
    platform::GameObject* GenerateNade(float force);

    void OnNetworkSpawn() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<NadeThrow>& t);

private:
    void OnStartThrowServer();
    void OnStartThrowClient();
    void OnCancelThrowServer();
    void OnCancelThrowClient();
    void OnThrowNadeServer(float force, int32_t throwMethodIndex);
    void OnThrowAnimationClient();
    void OnCanThrowChanged(bool oldValue, bool newValue);
    void ShowHudControls(bool shown);

    bool _throwing = false;
    float _lastThrowForce = 0;
    int32_t _lastThrowMethodIndex = 0;
    float _throwForce = 0;
};

}  // namespace character

// A throw method in data: {"contactFilter": {...}, "speedCurve": curve, "sizeCurve": curve}; the speed
// curve needs at least one key (its last key is the flight time).
template <>
struct platform::FieldCodec<character::NadeThrow::ThrowMethod> {
    static constexpr bool supported = true;
    static const char* Name() { return "throw method"; }
    static void Read(const Json& j, character::NadeThrow::ThrowMethod& out, const LoadContext& ctx);
    static bool FromValue(const Value&, character::NadeThrow::ThrowMethod&) { return false; }
};
