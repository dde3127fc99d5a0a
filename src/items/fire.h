#pragma once
// One cell of an incendiary fire (one template serves the root the grenade leaves and every cell
// that spreads). On the server the root puts itself out at once inside smoke, otherwise burns for
// `duration`; every cell spreads in waves onto a ring of neighbours, skipping walls and cells of the
// same fire. Destroying a cell removes every cell that spread from it. Clients play the ignition,
// loop, fade-out and extinguish sounds.
#include <cstdint>
#include <vector>

#include "common/curve.h"
#include "platform/anim/curve_codec.h"
#include "platform/core/field_codec.h"
#include "platform/core/registry.h"
#include "platform/net/rpc.h"
#include "platform/physics/physics_types.h"

namespace items {

class Fire : public platform::NetworkBehaviour {
public:
    platform::TemplateRef fireExplodeSoundPlayerPrefab;
    platform::TemplateRef fireLoopSoundPlayerPrefab;
    platform::TemplateRef fireFadeOutSoundPlayerPrefab;
    platform::TemplateRef extinguishSoundPlayerPrefab;
    // Waves that may still start from this cell.
    int32_t spreadTimes = 2;
    // Distance to the new neighbours, as a fraction of the cell's world scale along x.
    float spreadDistancePercentage = 0.75f;
    int32_t spreadCount = 6;
    // What blocks a candidate point (anything found, unless it is a cell of another fire).
    platform::ContactFilter2D contactFilter;
    // What counts as smoke at the root's position.
    platform::ContactFilter2D smokeContactFilter;
    // Seconds the whole fire burns, from the root's start.
    float duration = 0;
    // Chance that a new cell gets one wave less than its parent.
    float spreadTimesSubtractPercentage = 0.8f;
    // x = (x of the last key) - spreadTimes + 1, y = seconds before the cell spreads.
    common::Curve explodeDelayCurve;
    // x = seconds since the cell started, y = damage of one hurt tick; only the root's counts.
    common::Curve damageByTimeCurve;

    platform::ClientRpc<> FireExplodeSoundClientRpc{this, "FireExplodeSoundClientRpc",
                                                    &Fire::OnFireExplodeSound};
    platform::ClientRpc<> FireFadeOutSoundClientRpc{this, "FireFadeOutSoundClientRpc",
                                                    &Fire::OnFireFadeOutSound};
    platform::ClientRpc<> ExtinguishSoundPlayClientRpc{this, "ExtinguishSoundPlayClientRpc",
                                                       &Fire::OnExtinguishSound};

    // The root cell's current damage, or 0 once the root is gone.
    float GetDamage() const;
    // Server: spread one wave from this cell (the cell schedules it itself).
    void Explode();
    // Server, on the root: burn out with the fade-out sound.
    void Extinguish();

    // Server: the root of this cell's fire (itself for the root) and the cells it created.
    Fire* rootFire() const { return _rootFire.get(); }
    const std::vector<platform::Ref<Fire>>& subFires() const { return _subFires; }
    // Clients: the running loop sound of a root.
    platform::GameObject* fireLoopSound() const { return _fireLoopSound.get(); }

    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;
    void OnNetworkDespawn() override;
    static void Describe(platform::TypeBuilder<Fire>& t);

private:
    void OnFireExplodeSound();
    void OnFireFadeOutSound();
    void OnExtinguishSound();
    void Spread(common::Vec2 candidate);
    void StopLoopSound();

    platform::Ref<Fire> _rootFire;
    std::vector<platform::Ref<Fire>> _subFires;
    platform::Ref<platform::GameObject> _fireLoopSound;
    double _startTime = 0;
    float _damage = 0;
    // Set on cells made by spreading, so that one whose root has already gone never acts as a root.
    bool _spreadCell = false;
    bool _started = false;
};

}  // namespace items
