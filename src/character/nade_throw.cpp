/*
 * Carries a grenade throw from the owner's controls to a spawned object. The owner changes its
 * local throwing state and force first, then sends a request; the server answers by setting
 * parameters on the hand animator and telling interested clients to mirror them. A throw request
 * makes no grenade yet: the server stores its force and method, and Update creates the grenade
 * when the animation raises the thrown parameter. Cancelling, disabling or losing canThrow ends a
 * held throw through the same CancelThrow.
 */
#include "character/nade_throw.h"

#include <algorithm>

#include "character/hud_controls.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_object.h"
#include "session/sight_interest.h"

namespace character {

using common::Vec3;
using platform::GameObject;

namespace {
// The grenade is made this far towards the viewer, so it is drawn over the characters.
constexpr float kNadeDepthOffset = 3;
}  // namespace

// ---------------------------------------------------------------- local state

void NadeThrow::SetThrowing(bool value) {
    // Listeners hear real changes only, while SetThrowForce below raises its event on every call.
    if (_throwing == value) return;
    _throwing = value;
    onThrowingChange.Raise(value);
}

void NadeThrow::SetThrowForce(float value) {
    if (value > maxForce)
        value = maxForce;
    else if (value < minForce)
        value = minForce;
    _throwForce = value;
    onThrowForceChange.Raise(_throwForce);
}

// Each throw starts at full force, whatever the last one ended with; ChangeThrowForce then adjusts
// it within the limits.
void NadeThrow::StartThrow() {
    if (!enabled() || !canThrow.Value()) return;
    SetThrowForce(maxForce);
    SetThrowing(true);
    StartThrowServerRpc();
}

void NadeThrow::ChangeThrowForce(float delta) {
    if (!_throwing) return;
    SetThrowForce(_throwForce + delta);
}

void NadeThrow::Throw(int32_t throwMethodIndex) {
    if (!_throwing) return;
    // Local state ends before the request and even when the component is disabled, so a held throw
    // cannot stay stuck on the owner.
    SetThrowing(false);
    if (enabled()) ThrowNadeServerRpc(_throwForce, throwMethodIndex);
}

void NadeThrow::CancelThrow() {
    if (!_throwing) return;
    SetThrowing(false);
    if (enabled()) CancelThrowServerRpc();
}

void NadeThrow::ShowHudControls(bool shown) {
    world().Get<HudControls>().Show({HudControl::fireButton, HudControl::cancelArea, HudControl::cancelArea1,
                                     HudControl::secondFireButton},
                                    shown);
}

void NadeThrow::Enable() {
    SetEnabled(true);
    if (!IsOwner()) return;
    // Raises the force event too, so listeners start from the full value.
    SetThrowForce(maxForce);
    ShowHudControls(true);
}

void NadeThrow::Disable() {
    // Must come before CancelThrow, which sends its request only while the component is enabled.
    SetEnabled(false);
    if (!IsOwner()) return;
    // Already disabled: this ends a held throw locally and tells the server nothing.
    CancelThrow();
    ShowHudControls(false);
}

void NadeThrow::OnNetworkSpawn() {
    canThrow.onValueChanged.Add(this, &NadeThrow::OnCanThrowChanged);
}

void NadeThrow::OnCanThrowChanged(bool, bool newValue) {
    // Runs on each peer that has the object spawned, but CancelThrow returns at once where no
    // throw is held, so only the throwing peer sends a request.
    if (!newValue) CancelThrow();
}

// ---------------------------------------------------------------- server

void NadeThrow::OnStartThrowServer() {
    // canThrow is tested again here because the peers' copies can differ while a change is on its
    // way.
    if (!canThrow.Value() || !animator) return;
    animator->SetBool(pinPullParameterName, true);
    session::SightInterest::SendToInterested(*this, StartThrowClientRpc);
}

void NadeThrow::OnCancelThrowServer() {
    // canThrow is not tested: losing it is itself a cause of cancelling, and the pin-pull pose
    // must still be ended.
    if (!animator) return;
    animator->SetBool(pinPullParameterName, false);
    session::SightInterest::SendToInterested(*this, CancelThrowClientRpc);
}

void NadeThrow::OnThrowNadeServer(float force, int32_t throwMethodIndex) {
    if (!animator) return;
    // The negative test comes first, since a negative index cast to size_t would become a huge
    // number.
    if (throwMethodIndex < 0 || static_cast<size_t>(throwMethodIndex) >= throwMethods.size()) {
        platform::LogError("throwMethodIndex out of bounds. {}", throwMethodIndex);
        return;
    }
    // A later request before the animation lets go overwrites the earlier one.
    _lastThrowForce = force;
    _lastThrowMethodIndex = throwMethodIndex;
    animator->SetBool(throwParameterName, true);
    session::SightInterest::SendToInterested(*this, ThrowAnimationClientRpc);
}

// Brings a single client up to date with the hand's current pose, read from the server's animator.
void NadeThrow::ResendTo(uint64_t clientId) {
    if (!enabled() || !animator) return;
    const platform::ClientRpcParams to{{clientId}};
    // The throw is tested first because the pin-pull parameter may still be set during it, and the
    // throw message settles both parameters on the client.
    if (animator->GetBool(throwParameterName))
        ThrowAnimationClientRpc(to);
    else if (animator->GetBool(pinPullParameterName))
        StartThrowClientRpc(to);
}

void NadeThrow::Update() {
    if (!IsServer() || !animator) return;
    // The hand animation raises it as the grenade leaves the hand: one grenade per raise.
    if (!animator->GetBool(thrownParameterName)) return;
    // Lowered before the throw, so an attempt that fails is logged once and not repeated every
    // frame.
    animator->SetBool(thrownParameterName, false);
    ThrowNade(_lastThrowForce, _lastThrowMethodIndex);
}

GameObject* NadeThrow::GenerateNade(float force) {
    if (!nadePrefab) {
        platform::LogError("NadeThrow on {}: no grenade template to throw (nadePrefab)", gameObject().name);
        return nullptr;
    }
    Vec3 at = transform().position();
    // A smaller z is nearer the viewer: a thrower at z 0 gets a grenade at z -3.
    at.z -= kNadeDepthOffset;
    GameObject* made = nullptr;
    try {
        made = &world().Instantiate(nadePrefab, at, 0);
    } catch (const platform::LoadError& e) {
        // A template that cannot be loaded costs this one throw; the error is logged and the
        // caller receives null.
        platform::LogError("NadeThrow on {}: cannot create the grenade: {}", gameObject().name, e.what());
        return nullptr;
    }
    // The grenade takes over the thrower's up direction as its own.
    made->transform().SetUp(transform().up());
    // Passed on as a share of the maximum: force 4 with maxForce 10 gives 0.4. A template without
    // ThrownNade is still returned, and ThrowNade rejects it.
    if (auto* nade = made->GetComponent<ThrownNade>()) nade->SetThrowForce(force / maxForce);
    return made;
}

void NadeThrow::ThrowNade(float force, int32_t throwMethodIndex) {
    // Checked again because the stored index is used later than the request, when the animation
    // releases the grenade.
    if (throwMethodIndex < 0 || static_cast<size_t>(throwMethodIndex) >= throwMethods.size()) {
        platform::LogError("throwMethodIndex out of bounds. {}", throwMethodIndex);
        return;
    }
    // The server's own limit on the force the request carried; std::clamp requires minForce to be
    // no greater than maxForce.
    force = std::clamp(force, minForce, maxForce);
    GameObject* made = GenerateNade(force);
    if (!made) return;
    auto* nade = made->GetComponent<ThrownNade>();
    auto* net = made->GetComponent<platform::NetworkObject>();
    if (!nade || !net) {
        platform::LogError("NadeThrow on {}: the grenade template {} needs a NetworkObject and a Nade",
                           gameObject().name, nadePrefab.path);
        // The instance already exists in the world, so it must be destroyed when it cannot be
        // used.
        world().Destroy(made);
        return;
    }
    const ThrowMethod& method = throwMethods[static_cast<size_t>(throwMethodIndex)];
    // The flight settings are in place before the spawn, so code that runs on spawning can already
    // use them.
    nade->SetFlight(method.contactFilter, method.speedCurve, method.sizeCurve);
    net->SpawnWithOwnership(OwnerClientId());
    nade->SendItemType(itemTypeId);
    // Raised only once a grenade has really been spawned; every failure above returns earlier.
    onThrown.Raise();
}

// ---------------------------------------------------------------- clients mirror the hand

void NadeThrow::OnStartThrowClient() {
    if (animator) animator->SetBool(pinPullParameterName, true);
}

void NadeThrow::OnCancelThrowClient() {
    if (animator) animator->SetBool(pinPullParameterName, false);
}

void NadeThrow::OnThrowAnimationClient() {
    if (!animator) return;
    animator->SetBool(throwParameterName, true);
    // The throw replaces the pin-pull pose, so both parameters change together. Clients stop at
    // the animation, since Update makes grenades on the server alone.
    animator->SetBool(pinPullParameterName, false);
}

void NadeThrow::Describe(platform::TypeBuilder<NadeThrow>& t) {
    t.Field("nadePrefab", &NadeThrow::nadePrefab)
        .Field("maxForce", &NadeThrow::maxForce)
        .Field("minForce", &NadeThrow::minForce)
        .Field("animator", &NadeThrow::animator)
        .Field("pinPullParameterName", &NadeThrow::pinPullParameterName)
        .Field("throwParameterName", &NadeThrow::throwParameterName)
        .Field("thrownParameterName", &NadeThrow::thrownParameterName)
        .Field("throwMethods", &NadeThrow::throwMethods)
        .EventField("onThrowForceChange", &NadeThrow::onThrowForceChange)
        .EventField("onThrowingChange", &NadeThrow::onThrowingChange)
        .EventField("onThrown", &NadeThrow::onThrown)
        .Field("itemTypeId", &NadeThrow::itemTypeId)
        .Operation("StartThrow", &NadeThrow::StartThrow)
        .Operation("ChangeThrowForce", &NadeThrow::ChangeThrowForce)
        .Operation("Throw", &NadeThrow::Throw)
        .Operation("CancelThrow", &NadeThrow::CancelThrow)
        .Operation("Enable", &NadeThrow::Enable)
        .Operation("Disable", &NadeThrow::Disable);
}

VELKOR_COMPONENT(NadeThrow);

}  // namespace character

void platform::FieldCodec<character::NadeThrow::ThrowMethod>::Read(const Json& j,
                                                                   character::NadeThrow::ThrowMethod& out,
                                                                   const LoadContext& ctx) {
    if (!j.is_object())
        ctx.Fail("expected a throw method {\"contactFilter\", \"speedCurve\", \"sizeCurve\"}");
    // Filled separately and moved to the output after the last check. Entries that are absent keep
    // the defaults of ThrowMethod; only speedCurve is required.
    character::NadeThrow::ThrowMethod m;
    for (auto& [key, value] : j.items()) {
        // Unknown names are reported, so a misspelt key does not silently leave a default in
        // place.
        if (key == "contactFilter")
            FieldCodec<ContactFilter2D>::Read(value, m.contactFilter, ctx);
        else if (key == "speedCurve")
            FieldCodec<common::Curve>::Read(value, m.speedCurve, ctx);
        else if (key == "sizeCurve")
            FieldCodec<common::Curve>::Read(value, m.sizeCurve, ctx);
        else
            ctx.Fail("unknown throw method entry \"" + key + "\"");
    }
    if (m.speedCurve.empty())
        ctx.Fail("a throw method needs a speedCurve with at least one key (its last key is the flight time)");
    out = std::move(m);
}
