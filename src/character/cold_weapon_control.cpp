/*
 * Turns a player's knife requests into blows and sounds. On the server, an attack request stores a
 * pair of clock readings and sets an animator bool; Update later polls the animator for the
 * landing flag, and Strike uses the stored pair to cast its ray at the right past moment. Strike
 * then picks one outcome, air, wall or player, and sends the matching sound message. The client
 * handlers only repeat animator changes or create sounds, so damage is dealt on the server alone.
 */
#include "character/cold_weapon_control.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "character/health_state_manage.h"
#include "character/hud_controls.h"
#include "character/lag_compensation.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "session/sight_interest.h"

namespace character {

using common::Vec2;
using common::Vec3;
using platform::RaycastHit2D;

namespace {
// Float round-off of the angle must not push an attacker standing exactly on the cone's edge out of it.
constexpr double kBackAngleTolerance = 1e-4;
}  // namespace

void ColdWeaponControl::Awake() {
    _selfCollider = GetComponent<platform::Collider2D>();
}

// The enabled flag set here is what the request handlers and ResendTo test first, so the server
// drops requests that arrive while the component is disabled.
void ColdWeaponControl::Enable() {
    SetEnabled(true);
    if (IsOwner())
        world().Get<HudControls>().Show(
            {HudControl::fireButton, HudControl::secondFireButton, HudControl::lookAtButton}, true);
}

void ColdWeaponControl::Disable() {
    SetEnabled(false);
    if (IsOwner())
        world().Get<HudControls>().Show(
            {HudControl::fireButton, HudControl::secondFireButton, HudControl::lookAtButton}, false);
}

// ---------------------------------------------------------------- requests

void ColdWeaponControl::OnAttackServer(bool attackState, float clientTime) {
    if (!enabled() || !canAttack) return;
    // Both clocks must be stored together, because Strike adds the server time elapsed since this
    // moment to the client's stamp. A release request (attackState false) renews the pair too,
    // which keeps the sum on the client's timeline.
    _attackClientTime = clientTime;
    _attackStartTime = world().time();
    if (animator) animator->SetBool(attackParameterName, attackState);
    session::SightInterest::SendToInterested(*this, AttackClientRpc, attackState);
}

void ColdWeaponControl::OnHardAttackServer(bool attackState, float clientTime) {
    if (!enabled() || !canAttack) return;
    // The hard attack has its own pair, so a light attack requested before this one lands does not
    // change its rewind time.
    _hardAttackClientTime = clientTime;
    _hardAttackStartTime = world().time();
    if (animator) animator->SetBool(hardAttackParameterName, attackState);
    session::SightInterest::SendToInterested(*this, HardAttackClientRpc, attackState);
}

void ColdWeaponControl::OnLookAtServer() {
    // Unlike the attacks, looking at the knife does not depend on canAttack.
    if (!enabled()) return;
    if (animator) animator->SetTrigger(lookAtParameterName);
    session::SightInterest::SendToInterested(*this, LookAtClientRpc);
}

// The two bools are read back from the server's animator, which the request handlers keep current.
// Look-at is a momentary trigger with no lasting state, so it is not resent.
void ColdWeaponControl::ResendTo(uint64_t clientId) {
    if (!enabled() || !animator) return;
    const platform::ClientRpcParams to{{clientId}};
    AttackClientRpc(animator->GetBool(attackParameterName), to);
    HardAttackClientRpc(animator->GetBool(hardAttackParameterName), to);
}

void ColdWeaponControl::OnAttackClient(bool attackState) {
    if (animator) animator->SetBool(attackParameterName, attackState);
}

void ColdWeaponControl::OnHardAttackClient(bool attackState) {
    if (animator) animator->SetBool(hardAttackParameterName, attackState);
}

void ColdWeaponControl::OnLookAtClient() {
    if (animator) animator->SetTrigger(lookAtParameterName);
}

// ---------------------------------------------------------------- landing

void ColdWeaponControl::Update() {
    if (!IsServer() || !animator) return;
    // The flag is cleared before the blow, so one raised flag gives one strike; left set, it would
    // strike again on the next Update. If both flags are up in the same frame, the light blow is
    // dealt first and the hard one after it.
    if (animator->GetBool(attackedParameterName)) {
        animator->SetBool(attackedParameterName, false);
        Strike(false);
    }
    // The animator may have gone with the first blow (a kill that removed the knife's holder).
    if (animator && animator->GetBool(hardAttackedParameterName)) {
        animator->SetBool(hardAttackedParameterName, false);
        Strike(true);
    }
}

void ColdWeaponControl::Strike(bool hard) {
    // For example, a request stamped 10.0 by the client and received at server time 50.0, landing
    // at 50.3, is judged at client time 10.3.
    const float clientTime = hard ? _hardAttackClientTime : _attackClientTime;
    const double startTime = hard ? _hardAttackStartTime : _attackStartTime;
    // The client's clock moved on by as long as the strike took here.
    const float rewindTime = clientTime + static_cast<float>(world().time() - startTime);

    // There is room for one result, so a blow reaches at most one collider. The lambda captures
    // these locals by reference and must have run before RunInBacktrack returns. Without an own
    // collider no ray is cast, hits stays 0 and the strike counts as air.
    std::array<RaycastHit2D, 1> results;
    int hits = 0;
    auto cast = [&] {
        if (_selfCollider)
            hits = _selfCollider->Raycast(transform().up(), contactFilter, results, hitDistance);
    };
    // Without the facility the strike is judged where everything is now.
    if (LagCompensation* lag = LagCompensation::Instance())
        lag->RunInBacktrack(cast, rewindTime);
    else
        cast();

    const RaycastHit2D& hit = results[0];
    if (hits <= 0 || !hit.collider) {
        session::SightInterest::SendToAudience(*this, HitAirSoundClientRpc, transform().position().xy(),
                                               true);
        return;
    }
    platform::GameObject& struck = hit.collider->gameObject();
    // Health on the struck collider's object is what separates a player from a wall; anything
    // without it gets the wall sound and takes no damage.
    auto* health = struck.GetComponent<HealthStateManage>();
    if (!health) {
        session::SightInterest::SendToAudience(*this, HitWallSoundClientRpc, transform().position().xy(),
                                               true);
        return;
    }
    // Judged with the current poses, after the rewind has been undone.
    const bool behind = IsFromBehind(transform().position(), struck.transform().position(),
                                     struck.transform().up(), backAngle);
    // With the default values a light blow deals 20, or 40 from behind, and a hard one 40, or 100
    // from behind.
    const float damage = hard ? (behind ? backHardAttackDamage : hardAttackDamage)
                              : (behind ? backAttackDamage : attackDamage);
    health->Hurt(&gameObject(), damage, hit.point, transform().up(), nullptr);
    if (hard)
        session::SightInterest::SendToAudience(*this, HardAttackHitPlayerSoundClientRpc,
                                               transform().position().xy(), true);
    else
        session::SightInterest::SendToAudience(*this, HitPlayerSoundClientRpc, transform().position().xy(),
                                               true);
}

// Measures the angle between the attacker-to-target direction and the target's facing, which is
// small when the attacker looks at its back. That angle is half the cone, hence the doubling: a
// target at (0, 0) facing (0, 1) and struck from (1, -1) gives 45 degrees, and 90 still passes a
// backAngle of 90. From straight ahead it is 180, and 360 fails.
bool ColdWeaponControl::IsFromBehind(Vec3 attackerPosition, Vec3 targetPosition, Vec2 targetUp,
                                     float backAngle) {
    const Vec3 v = (targetPosition - attackerPosition).Normalized();
    const double vx = v.x, vy = v.y, ux = targetUp.x, uy = targetUp.y;
    const double lengths = std::sqrt((vx * vx + vy * vy) * (ux * ux + uy * uy));
    // When either flat vector has practically no length the angle stays 0, which counts as behind
    // for any backAngle of zero or more. The clamp below keeps round-off from pushing the cosine
    // past 1, where acos would return NaN.
    double angle = 0;
    if (lengths >= 1e-15)
        angle = std::acos(std::clamp((vx * ux + vy * uy) / lengths, -1.0, 1.0)) * 57.29577951308232;
    return 2 * angle <= static_cast<double>(backAngle) + kBackAngleTolerance;
}

// ---------------------------------------------------------------- sounds

void ColdWeaponControl::PlaySound(const platform::TemplateRef& prefab, const char* what) {
    // A failed load is logged and goes no further, so the game continues without that sound. The
    // sound object is created under this transform, and the text in what is used only for the log.
    if (!prefab || !world().presents()) return;
    try {
        world().Instantiate(prefab, transform().position(), transform().rotation(), &transform());
    } catch (const platform::LoadError& e) {
        platform::LogError("ColdWeaponControl on {}: cannot create the {} sound: {}", gameObject().name, what,
                           e.what());
    }
}

void ColdWeaponControl::OnHitAirSound() {
    PlaySound(hitAirSoundPlayerPrefab, "air");
}
void ColdWeaponControl::OnHitWallSound() {
    PlaySound(hitWallSoundPlayerPrefab, "wall");
}
void ColdWeaponControl::OnHitPlayerSound() {
    PlaySound(hitPlayerSoundPlayerPrefab, "player hit");
}
void ColdWeaponControl::OnHardAttackHitPlayerSound() {
    PlaySound(hardAttackHitPlayerSoundPlayerPrefab, "hard player hit");
}

void ColdWeaponControl::Describe(platform::TypeBuilder<ColdWeaponControl>& t) {
    // The clock pairs and the cached collider are runtime state and are not registered. The names
    // are plain strings, so renaming a member does not rename its entry.
    t.Field("hitAirSoundPlayerPrefab", &ColdWeaponControl::hitAirSoundPlayerPrefab)
        .Field("hitWallSoundPlayerPrefab", &ColdWeaponControl::hitWallSoundPlayerPrefab)
        .Field("hitPlayerSoundPlayerPrefab", &ColdWeaponControl::hitPlayerSoundPlayerPrefab)
        .Field("hardAttackHitPlayerSoundPlayerPrefab",
               &ColdWeaponControl::hardAttackHitPlayerSoundPlayerPrefab)
        .Field("animator", &ColdWeaponControl::animator)
        .Field("contactFilter", &ColdWeaponControl::contactFilter)
        .Field("hitDistance", &ColdWeaponControl::hitDistance)
        .Field("backAngle", &ColdWeaponControl::backAngle)
        .Field("attackDamage", &ColdWeaponControl::attackDamage)
        .Field("backAttackDamage", &ColdWeaponControl::backAttackDamage)
        .Field("hardAttackDamage", &ColdWeaponControl::hardAttackDamage)
        .Field("backHardAttackDamage", &ColdWeaponControl::backHardAttackDamage)
        .Field("attackParameterName", &ColdWeaponControl::attackParameterName)
        .Field("hardAttackParameterName", &ColdWeaponControl::hardAttackParameterName)
        .Field("attackedParameterName", &ColdWeaponControl::attackedParameterName)
        .Field("hardAttackedParameterName", &ColdWeaponControl::hardAttackedParameterName)
        .Field("lookAtParameterName", &ColdWeaponControl::lookAtParameterName)
        .Field("canAttack", &ColdWeaponControl::canAttack)
        .Operation("Enable", &ColdWeaponControl::Enable)
        .Operation("Disable", &ColdWeaponControl::Disable);
}

VELKOR_COMPONENT(ColdWeaponControl);

}  // namespace character
