#pragma once
// Fires the gun in the character's hand. The owning client predicts each shot (trigger, fire clock,
// burst count, recoil kick, animation, sound) and reports it; the server checks it against its own
// clock, ammunition and permissions, rewinds the tracked characters to the client's time, hurts the
// first character on the ray and tells every client to draw the (scattered) tracer.
#include <cstdint>
#include <string>
#include <vector>

#include "common/curve.h"
#include "common/vec.h"
#include "platform/anim/animator.h"
#include "platform/anim/curve_codec.h"
#include "platform/core/event.h"
#include "platform/core/field_codec.h"
#include "platform/core/layers.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/net/network_variable.h"
#include "platform/net/rpc.h"
#include "platform/physics/physics_types.h"

namespace platform {
class Collider2D;
}

namespace character {

class MoveSpeedCalculator;
class RecoilSimulate;

class GunFire : public platform::NetworkBehaviour {
public:
    platform::TemplateRef serverHitPointPrefab;
    platform::TemplateRef clipEmptySoundPrefab;
    platform::TemplateRef tracerPrefab;
    platform::Ref<RecoilSimulate> _recoilSimulate;
    platform::Ref<MoveSpeedCalculator> _moveSpeedCalculator;
    platform::Ref<platform::Collider2D> _collider2D;
    float tracerSpawnOffset = 1;
    // The animator of the gun in hand; set by the gun kind's Equip.
    platform::Ref<platform::Animator> gunAnimator;
    std::string canFireParameterName = "CanFire";
    std::string reloadParameterName = "Reload";
    std::string reloadedParameterName = "Reloaded";
    std::string reloadingParameterName = "Reloading";
    platform::TemplateRef fireSoundPlayerPrefab;
    // Length of the shot ray; writing the damage curve sets it to the curve's last key.
    float maxHitDistance = 200;
    platform::LayerMask hitLayerMask;
    platform::LayerMask playerLayerMask;
    bool showServerHitPoint = false;
    bool showScatteringRange = false;
    // Server only: x = measured speed, y = scatter half-angle in degrees.
    common::Curve randomScatteringRangeCurve;
    // Server only: x = shot number in the burst, y = extra scatter half-angle in degrees.
    common::Curve continuityFireRandomScatteringRangeCurve;
    // Factor of the recoil angle added to the direction the client reports.
    float crosshairOffset = 1;

    platform::NetworkVariable<int32_t> ammoLeft{this, 0};
    platform::NetworkVariable<int32_t> backupAmmoLeft{this, 0};

    // The damage ray's hit buffer holds this many + 10 hits. Server only.
    int32_t maxHitPlayerNumber = 5;
    int32_t ammoPerClip = 30;
    float fireInterval = 0.1f;
    float continuityFireInterval = 0.2f;
    bool fullAuto = true;

    // Server: the reload animation has finished.
    platform::Event<> Reloaded;
    // Server: a shot was accepted.
    platform::Event<> Fired;

    // The fire clocks are kept on the game clock in full precision; they start far in the past so the
    // first shot is never "too early". While a full-auto trigger is held the client's clock advances
    // by whole intervals (each shot is due one interval after the previous one was due), so a gun
    // fires at its rate whatever the frame rate.
    double _lastFireTime = -1e300;
    int32_t _continuityFireCount = 0;
    double _clientLastFireTime = -1e300;
    int32_t _clientContinuityFireCount = 0;
    bool _trigger = false;
    // Server: the accepted shot's clock reading, and the shot budget.
    float _lastFireStamp = 0;
    bool _hasFireStamp = false;
    double _fireTokens = 0;
    double _fireTokensTime = -1e300;

    // (bullets in the magazine, bullets in reserve), on every peer.
    platform::Event<int32_t, int32_t> onAmmoUpdate;

    platform::NetworkVariable<bool> canFire{this, true};

    platform::ServerRpc<common::Vec2, common::Vec2, float> FireServerRpc{this, "FireServerRpc",
                                                                         &GunFire::OnFireServerRpc};
    platform::ServerRpc<> ClipEmptyFireSoundPlayServerRpc{this, "ClipEmptyFireSoundPlayServerRpc",
                                                          &GunFire::OnClipEmptyFireSoundPlayServerRpc};
    platform::ServerRpc<> ReloadServerRpc{this, "ReloadServerRpc", &GunFire::OnReloadServerRpc};
    platform::ClientRpc<common::Vec2, common::Vec2> FireEffectClientRpc{this, "FireEffectClientRpc",
                                                                        &GunFire::OnFireEffectClientRpc};
    platform::ClientRpc<> ClipEmptyFireSoundPlayClientRpc{this, "ClipEmptyFireSoundPlayClientRpc",
                                                          &GunFire::OnClipEmptyFireSoundPlayClientRpc};
    platform::ClientRpc<> ReloadClientRpc{this, "ReloadClientRpc", &GunFire::OnReloadClientRpc};
    // A tracer alone, from where the shot's path comes into the view of a client that neither sees
    // nor hears the shooter.
    platform::ClientRpc<common::Vec2, common::Vec2> TracerClientRpc{this, "TracerClientRpc",
                                                                    &GunFire::OnTracerClientRpc};

    // Owning client: the fire button went down / up.
    void PullTrigger();
    void ReleaseTrigger();

    // Called by the gun kind's Equip and UnEquip on every peer.
    void Enable();
    void Disable();

    const common::Curve& DamageAttenuationByDistanceCurve() const {
        return _damageAttenuationByDistanceCurve;
    }
    // Also makes the gun's range the end of the curve.
    void SetDamageAttenuationByDistanceCurve(const common::Curve& curve);

    // The scatter half-angle the server would use for the next shot of the current burst count.
    float ScatteringRange() const;

    void Awake() override;
    void Update() override;
    // A trigger held when the character leaves the network lets go: no shots from a gone character.
    void OnNetworkDespawn() override;
    static void Describe(platform::TypeBuilder<GunFire>& t);

    // The server judges a shot's timing by the shooter's own clock readings, not by when the message
    // arrived (network jitter bunches and spreads arrivals): readings must be a fire interval apart,
    // within this tolerance (a client frame; its clock estimate may also step a little), ...
    static constexpr double kFireStampTolerance = 0.04;
    // ... and a token bucket filled at the gun's rate caps how many shots the server takes, so a
    // client that forges its readings still fires no faster than its gun. The bucket holds this many
    // seconds of shots (at least kMinFireTokens) to absorb arrivals bunched by the network.
    static constexpr double kFireBudgetSeconds = 0.3;
    // How far a shot's origin may be from the server's pose of the shooter (a running character
    // covers about this much in the time a pose takes to arrive, with room for jitter).
    static constexpr float kMaxShotOriginOffset = 2.0f;
    static constexpr double kMinFireTokens = 3;

private:
    void ClientFire(bool held);
    void OnFireServerRpc(common::Vec2 position, common::Vec2 direction, float fireTime);
    // The shot's clock reading is far enough from the last and the budget has a shot left.
    bool AcceptShotTiming(float fireTime);
    // The shot's origin is where the shooter stands, with no wall in between.
    bool ShotStartsAtTheShooter(common::Vec2 position);
    void OnClipEmptyFireSoundPlayServerRpc();
    void OnReloadServerRpc();
    void OnFireEffectClientRpc(common::Vec2 firePosition, common::Vec2 fireDirection);
    void OnTracerClientRpc(common::Vec2 from, common::Vec2 direction);
    void DrawTracer(common::Vec2 from, common::Vec2 direction, float spawnOffset);
    // How far a shot from `from` along `direction` flies before it meets something other than the
    // shooter (negative: nothing within the gun's range).
    float PathLength(common::Vec2 from, common::Vec2 direction);
    void OnClipEmptyFireSoundPlayClientRpc();
    void OnReloadClientRpc();
    void OnAmmoLeftChanged(int32_t previous, int32_t current);
    void OnBackupAmmoLeftChanged(int32_t previous, int32_t current);

    bool AnimatorBool(const std::string& name) const;
    void SetAnimatorTrigger(const std::string& name);
    // Creates a template as a child of the character; logs and returns null when it cannot be made.
    platform::GameObject* CreateChild(const platform::TemplateRef& prefab, const char* what);
    void ShowServerHitPoint(common::Vec2 position, common::Vec2 scattered);
    void DrawScatteringRange();
    bool WarnAllowed();

    common::Curve _damageAttenuationByDistanceCurve;
    std::vector<platform::RaycastHit2D> hitBuffer_;
    double lastWarning_ = -1e300;
};

}  // namespace character
