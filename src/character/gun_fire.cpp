#include "character/gun_fire.h"

#include <algorithm>
#include <cmath>

#include "character/health_state_manage.h"
#include "character/hud_controls.h"
#include "character/lag_compensation.h"
#include "character/move_speed_calculator.h"
#include "character/recoil_simulate.h"
#include "character/small_behaviours.h"
#include "common/tags.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics2d.h"
#include "platform/render/debug_draw.h"
#include "session/sight_interest.h"

namespace character {

using common::Vec2;
using common::Vec3;
using platform::GameObject;

namespace {

// The debug scatter lines.
constexpr common::Color kScatterColor{1, 0.92156863f, 0.015686275f, 1};
// A hit buffer larger than this comes from bad data, not from a gun.
constexpr int32_t kMaxHitBuffer = 256;
}  // namespace

void GunFire::Awake() {
    _recoilSimulate = GetComponent<RecoilSimulate>();
    _moveSpeedCalculator = GetComponent<MoveSpeedCalculator>();
    _collider2D = GetComponent<platform::Collider2D>();
    ammoLeft.onValueChanged.Add(this, &GunFire::OnAmmoLeftChanged);
    backupAmmoLeft.onValueChanged.Add(this, &GunFire::OnBackupAmmoLeftChanged);
}

void GunFire::OnAmmoLeftChanged(int32_t, int32_t current) {
    onAmmoUpdate.Raise(current, backupAmmoLeft.Value());
}

void GunFire::OnBackupAmmoLeftChanged(int32_t, int32_t current) {
    onAmmoUpdate.Raise(ammoLeft.Value(), current);
}

void GunFire::SetDamageAttenuationByDistanceCurve(const common::Curve& curve) {
    _damageAttenuationByDistanceCurve = curve;
    if (!curve.empty()) maxHitDistance = curve.lastKey().time;
}

// ---------------------------------------------------------------- enabling

void GunFire::Enable() {
    SetEnabled(true);
    if (IsOwner()) world().Get<HudControls>().Show({HudControl::fireButton, HudControl::reloadButton}, true);
}

void GunFire::Disable() {
    SetEnabled(false);
    if (IsOwner()) world().Get<HudControls>().Show({HudControl::fireButton, HudControl::reloadButton}, false);
}

// ---------------------------------------------------------------- trigger and client fire

void GunFire::PullTrigger() {
    if (!enabled()) return;
    _trigger = true;
    if (!fullAuto) ClientFire(false);
}

void GunFire::ReleaseTrigger() {
    if (!enabled()) return;
    _trigger = false;
}

void GunFire::Update() {
    if (showScatteringRange) DrawScatteringRange();
    if (_trigger && fullAuto) ClientFire(true);
    if (IsServer() && gunAnimator && AnimatorBool(reloadedParameterName)) {
        gunAnimator->SetBool(reloadedParameterName, false);
        Reloaded.Raise();
    }
}

void GunFire::OnNetworkDespawn() {
    _trigger = false;
}

void GunFire::ClientFire(bool held) {
    if (!canFire.Value()) return;
    const double now = world().time();
    const double gap = now - _clientLastFireTime;
    // A tiny epsilon: frame times that add up to the interval must not wait for the next frame.
    if (!AnimatorBool(canFireParameterName) || gap + 1e-9 < fireInterval) return;
    // Held fire keeps the remainder (the shot was due when the interval ran out, not at this frame);
    // after a pause longer than an interval the clock starts again from now.
    _clientLastFireTime = held && gap < 2.0 * fireInterval ? _clientLastFireTime + fireInterval : now;
    if (ammoLeft.Value() <= 0) {
        ClipEmptyFireSoundPlayServerRpc();
        return;
    }
    if (gap >= continuityFireInterval) _clientContinuityFireCount = 0;
    const int32_t number = _clientContinuityFireCount + 1;
    _clientContinuityFireCount = number;
    if (RecoilSimulate* recoil = _recoilSimulate.get()) recoil->Fire(number);

    SetAnimatorTrigger(common::AnimationStrings::Fire);
    CreateChild(fireSoundPlayerPrefab, "fire sound");

    // The kick started above moves the angle only from the next frame on.
    const float recoilAngle = _recoilSimulate ? _recoilSimulate->CurrentAngle() : 0.0f;
    const Vec2 direction = common::Rotate(transform().up(), recoilAngle * crosshairOffset);
    FireServerRpc(transform().position().xy(), direction, ToWireTime(networkManager().ServerTime()));
}

// ---------------------------------------------------------------- server

float GunFire::ScatteringRange() const {
    const float speed = _moveSpeedCalculator ? _moveSpeedCalculator->speed : 0.0f;
    return randomScatteringRangeCurve.Evaluate(speed) +
           continuityFireRandomScatteringRangeCurve.Evaluate(static_cast<float>(_continuityFireCount));
}

bool GunFire::WarnAllowed() {
    const double now = world().realtimeSinceStartup();
    if (now - lastWarning_ < 1.0) return false;
    lastWarning_ = now;
    return true;
}

void GunFire::OnFireServerRpc(Vec2 position, Vec2 direction, float fireTime) {
    // The networking layer already refuses non-finite numbers; a point outside the world, or a
    // direction that normalises to nothing (zero, or so long its length overflows), it cannot know.
    if (!world().Get<platform::PhysicsScene>().InBounds(position) ||
        !platform::PhysicsScene::UsableDirection(direction) || !std::isfinite(fireTime)) {
        if (WarnAllowed())
            platform::LogWarning(
                "GunFire.FireServerRpc on {} dropped: position ({}, {}) must lie inside the world, "
                "direction ({}, {}) must be finite and not zero, fireTime {} must be finite",
                gameObject().name, position.x, position.y, direction.x, direction.y, fireTime);
        return;
    }
    // Without a gun in hand there is nothing to fire.
    if (!enabled() || !canFire.Value()) return;
    if (!ShotStartsAtTheShooter(position)) return;
    if (!AnimatorBool(canFireParameterName) || ammoLeft.Value() <= 0) return;
    if (!AcceptShotTiming(fireTime)) return;
    const double now = world().time();
    // The burst is counted by the shooter's own clock, as the shooter's recoil counted it.
    const double gap =
        _hasFireStamp ? std::fabs(WireTimeDifference(fireTime, _lastFireStamp)) : now - _lastFireTime;
    _lastFireTime = now;
    _lastFireStamp = fireTime;
    _hasFireStamp = true;
    if (gap >= continuityFireInterval) _continuityFireCount = 0;
    _continuityFireCount += 1;

    direction = direction.Normalized();
    const float range = ScatteringRange();
    const float offset = world().random().Range(0.0f, 2 * range) - range;
    const Vec2 scattered = common::Rotate(direction, offset);

    if (showServerHitPoint) ShowServerHitPoint(position, scattered);

    const int32_t wanted = std::clamp<int32_t>(maxHitPlayerNumber + 10, 1, kMaxHitBuffer);
    if (hitBuffer_.size() != static_cast<size_t>(wanted)) hitBuffer_.resize(static_cast<size_t>(wanted));
    int count = 0;
    auto cast = [&] {
        count = platform::Physics2D::RaycastNonAlloc(position, direction, hitBuffer_, maxHitDistance,
                                                     playerLayerMask);
    };
    if (LagCompensation* lag = LagCompensation::Instance())
        lag->RunInBacktrack(cast, fireTime);
    else
        cast();

    // The rewind is undone: the damage distance is measured from where the shooter stands now.
    for (int i = 0; i < count; ++i) {
        const platform::RaycastHit2D& hit = hitBuffer_[static_cast<size_t>(i)];
        platform::Collider2D* collider = hit.collider.get();
        if (!collider || collider == _collider2D.get() || collider->isTrigger()) continue;
        if (auto* health = collider->gameObject().GetComponent<HealthStateManage>()) {
            const float distance = common::Distance(transform().position().xy(), hit.point);
            const float damage = _damageAttenuationByDistanceCurve.Evaluate(distance);
            health->Hurt(&gameObject(), damage, hit.point, transform().up(), nullptr);
        }
        break;
    }
    for (auto& hit : hitBuffer_) hit = {};

    Fired.Raise();
    auto* interest = session::SightInterest::Of(world());
    if (!interest) {
        FireEffectClientRpc(position, scattered);
        return;
    }
    const std::vector<uint64_t> audience = interest->Audience(*networkObject(), position, true);
    if (!audience.empty()) FireEffectClientRpc(position, scattered, platform::ClientRpcParams{audience});
    // Tracers are drawn over walls: a client whose screen the path crosses sees this one.
    const float hit = PathLength(position, scattered);
    const float length = hit >= 0 ? hit : maxHitDistance;
    for (auto& [id, entry] : interest->ViewsCrossed(position, position + scattered * length, audience)) {
        const float along = std::max(common::Distance(position, entry), tracerSpawnOffset);
        if (along < length)
            TracerClientRpc(position + scattered * along, scattered, platform::ClientRpcParams{{id}});
    }
}

bool GunFire::ShotStartsAtTheShooter(Vec2 position) {
    // The owner drives its own pose, so the server's pose of the shooter is at most a few network
    // ticks behind the shot; an origin further off, or on the other side of a wall, is not where
    // the shooter stands.
    const Vec2 at = transform().position().xy();
    const bool near = common::Distance(at, position) <= kMaxShotOriginOffset;
    const bool clear =
        near && !platform::Physics2D::Linecast(at, position,
                                               platform::LayerMask::Of(platform::Layers::Walls) |
                                                   platform::LayerMask::Of(platform::Layers::Obstacles));
    if (clear) return true;
    if (WarnAllowed())
        platform::LogWarning(
            "GunFire.FireServerRpc on {} dropped: the shot starts at ({}, {}), {} from the shooter at "
            "({}, {})",
            gameObject().name, position.x, position.y, near ? "behind a wall" : "too far", at.x, at.y);
    return false;
}

bool GunFire::AcceptShotTiming(float fireTime) {
    // A reading behind the last one (the client's clock estimate stepped back) says nothing about the
    // spacing; the budget still holds.
    if (_hasFireStamp) {
        const double gap = WireTimeDifference(fireTime, _lastFireStamp);
        if (gap >= 0 && gap < fireInterval - std::min(kFireStampTolerance, 0.5 * fireInterval)) return false;
    }
    const double interval = std::max(static_cast<double>(fireInterval), 1e-3);
    const double capacity = std::max(kMinFireTokens, kFireBudgetSeconds / interval);
    const double now = world().time();
    _fireTokens = std::min(capacity, _fireTokens + (now - _fireTokensTime) / interval);
    _fireTokensTime = now;
    if (_fireTokens < 1) return false;
    _fireTokens -= 1;
    return true;
}

void GunFire::ShowServerHitPoint(Vec2 position, Vec2 scattered) {
    const platform::RaycastHit2D hit =
        platform::Physics2D::Raycast(position, scattered, maxHitDistance, hitLayerMask);
    if (!hit || !serverHitPointPrefab) return;
    try {
        GameObject& marker = world().Instantiate(serverHitPointPrefab, Vec3(hit.point.x, hit.point.y, 0));
        if (auto* net = marker.GetComponent<platform::NetworkObject>()) net->Spawn();
    } catch (const platform::LoadError& e) {
        platform::LogError("GunFire on {}: cannot create the server hit point: {}", gameObject().name,
                           e.what());
    }
}

void GunFire::OnClipEmptyFireSoundPlayServerRpc() {
    session::SightInterest::SendToAudience(*this, ClipEmptyFireSoundPlayClientRpc,
                                           transform().position().xy(), false);
}

void GunFire::OnReloadServerRpc() {
    if (!enabled() || backupAmmoLeft.Value() <= 0 || ammoLeft.Value() >= ammoPerClip ||
        AnimatorBool(reloadingParameterName) || !gunAnimator)
        return;
    SetAnimatorTrigger(reloadParameterName);
    session::SightInterest::SendToAudience(*this, ReloadClientRpc, transform().position().xy(), true);
}

// ---------------------------------------------------------------- clients

float GunFire::PathLength(Vec2 from, Vec2 direction) {
    if (hitBuffer_.size() < static_cast<size_t>(kMaxHitBuffer))
        hitBuffer_.resize(static_cast<size_t>(kMaxHitBuffer));
    const int n =
        platform::Physics2D::RaycastNonAlloc(from, direction, hitBuffer_, maxHitDistance, hitLayerMask);
    float length = -1;
    for (int i = 0; i < n; ++i) {
        const platform::RaycastHit2D& hit = hitBuffer_[static_cast<size_t>(i)];
        platform::Collider2D* collider = hit.collider.get();
        if (!collider || collider == _collider2D.get() || collider->isTrigger()) continue;
        length = hit.distance;
        break;
    }
    for (auto& hit : hitBuffer_) hit = {};
    return length;
}

void GunFire::DrawTracer(Vec2 from, Vec2 direction, float spawnOffset) {
    // Only drawn: nothing reads a tracer, so a world nobody looks at neither makes one nor casts its ray.
    if (!tracerPrefab || !world().presents()) return;
    const Vec2 at = from + direction * spawnOffset;
    try {
        GameObject& tracer = world().Instantiate(tracerPrefab, Vec3(at.x, at.y, 0), 0);
        tracer.transform().SetUp(direction);
        // The tracer flies until it reaches what the shot hit (a wall or a character), not on through it.
        if (auto* move = tracer.GetComponent<MoveToDirection>(); move && move->speed > 0)
            if (const float length = PathLength(from, direction); length >= 0)
                move->maxDistance = std::max(0.0f, length - spawnOffset);
    } catch (const platform::LoadError& e) {
        platform::LogError("GunFire on {}: cannot create the tracer: {}", gameObject().name, e.what());
    }
}

void GunFire::OnTracerClientRpc(Vec2 from, Vec2 direction) {
    if (!platform::PhysicsScene::UsableDirection(direction)) return;
    DrawTracer(from, direction.Normalized(), 0);
}

void GunFire::OnFireEffectClientRpc(Vec2 firePosition, Vec2 fireDirection) {
    // A shooter whose place this client was not told yet is heard where it fired, not at the
    // made-up place (the shot tells where it stands anyway).
    if (platform::NetworkObject* no = networkObject(); no && networkManager().PoseWithheld(*no))
        networkManager().RevealAt(*no, firePosition);
    DrawTracer(firePosition, fireDirection, tracerSpawnOffset);
    // The owner played both when it fired.
    if (IsOwner()) return;
    CreateChild(fireSoundPlayerPrefab, "fire sound");
    SetAnimatorTrigger(common::AnimationStrings::Fire);
}

void GunFire::OnClipEmptyFireSoundPlayClientRpc() {
    CreateChild(clipEmptySoundPrefab, "clip-empty sound");
}

void GunFire::OnReloadClientRpc() {
    SetAnimatorTrigger(reloadParameterName);
}

// ---------------------------------------------------------------- helpers

bool GunFire::AnimatorBool(const std::string& name) const {
    return gunAnimator && gunAnimator->GetBool(name);
}

void GunFire::SetAnimatorTrigger(const std::string& name) {
    if (gunAnimator) gunAnimator->SetTrigger(name);
}

GameObject* GunFire::CreateChild(const platform::TemplateRef& prefab, const char* what) {
    // Its children are sounds, heard by nobody in a world that presents nothing.
    if (!prefab || !world().presents()) return nullptr;
    try {
        return &world().Instantiate(prefab, transform().position(), transform().rotation(), &transform());
    } catch (const platform::LoadError& e) {
        platform::LogError("GunFire on {}: cannot create the {}: {}", gameObject().name, what, e.what());
        return nullptr;
    }
}

void GunFire::DrawScatteringRange() {
    const float range = ScatteringRange();
    const Vec2 from = transform().position().xy();
    const Vec2 up = transform().up();
    platform::DebugDraw::DrawRay(from, common::Rotate(up, range) * maxHitDistance, kScatterColor);
    platform::DebugDraw::DrawRay(from, common::Rotate(up, -range) * maxHitDistance, kScatterColor);
}

void GunFire::Describe(platform::TypeBuilder<GunFire>& t) {
    t.Field("serverHitPointPrefab", &GunFire::serverHitPointPrefab)
        .Field("clipEmptySoundPrefab", &GunFire::clipEmptySoundPrefab)
        .Field("tracerPrefab", &GunFire::tracerPrefab)
        .Field("tracerSpawnOffset", &GunFire::tracerSpawnOffset)
        .Field("canFireParameterName", &GunFire::canFireParameterName)
        .Field("reloadParameterName", &GunFire::reloadParameterName)
        .Field("reloadedParameterName", &GunFire::reloadedParameterName)
        .Field("reloadingParameterName", &GunFire::reloadingParameterName)
        .Field("fireSoundPlayerPrefab", &GunFire::fireSoundPlayerPrefab)
        .Field("maxHitDistance", &GunFire::maxHitDistance)
        .Field("hitLayerMask", &GunFire::hitLayerMask)
        .Field("playerLayerMask", &GunFire::playerLayerMask)
        .Field("showServerHitPoint", &GunFire::showServerHitPoint)
        .Field("showScatteringRange", &GunFire::showScatteringRange)
        .Field("randomScatteringRangeCurve", &GunFire::randomScatteringRangeCurve)
        .Field("continuityFireRandomScatteringRangeCurve", &GunFire::continuityFireRandomScatteringRangeCurve)
        .Property("DamageAttenuationByDistanceCurve", &GunFire::SetDamageAttenuationByDistanceCurve)
        .Field("crosshairOffset", &GunFire::crosshairOffset)
        .Field("maxHitPlayerNumber", &GunFire::maxHitPlayerNumber)
        .Field("ammoPerClip", &GunFire::ammoPerClip)
        .Field("fireInterval", &GunFire::fireInterval)
        .Field("continuityFireInterval", &GunFire::continuityFireInterval)
        .Field("fullAuto", &GunFire::fullAuto)
        .EventField("Reloaded", &GunFire::Reloaded)
        .EventField("Fired", &GunFire::Fired)
        .EventField("onAmmoUpdate", &GunFire::onAmmoUpdate)
        .Operation("PullTrigger", &GunFire::PullTrigger)
        .Operation("ReleaseTrigger", &GunFire::ReleaseTrigger)
        .Operation("Enable", &GunFire::Enable)
        .Operation("Disable", &GunFire::Disable);
}

VELKOR_COMPONENT(GunFire);

}  // namespace character
