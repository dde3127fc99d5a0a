#pragma once
// Lets a counter-terrorist defuse the planted bomb next to the character. The server decides it all:
// every fixed step it looks for a planted bomb in reach and says whether the character can defuse;
// the owner asks to start and stop; while defusing, the server holds the character still, keeps it
// from firing and striking, publishes the progress and defuses the bomb when the time is up. The
// four replicated values are mirrored into events for the HUD on every peer.
#include <array>

#include "common/vec.h"
#include "platform/core/event.h"
#include "platform/core/field_codec.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/net/network_variable.h"
#include "platform/net/rpc.h"
#include "platform/physics/physics_types.h"

namespace platform {
class Collider2D;
}

namespace character {

class Bomb;
class ColdWeaponControl;
class GunFire;
class MovementControl;

class BombDefusing : public platform::NetworkBehaviour {
public:
    // Created at the bomb on every client when a defuse starts / completes.
    platform::TemplateRef defuseSoundPlayerPrefab;
    platform::TemplateRef defusedSoundPlayerPrefab;
    // The bomb's layer (and trigger use) for the search.
    platform::ContactFilter2D bombContactFilter;
    // Radius of the search; a defuse stops beyond this + 0.5.
    float defuseDistance = 1.5f;

    // (old, new) on every peer.
    platform::Event<float, float> onDefuseTimeChange;
    platform::Event<float, float> onDefusedTimeChange;
    platform::Event<bool, bool> onCanDefuseChange;
    platform::Event<bool, bool> onIsDefusingChange;

    // Seconds the current defuse takes, and seconds of it done.
    platform::NetworkVariable<float> _defuseTime{this, 0.0f};
    platform::NetworkVariable<float> _defusedTime{this, 0.0f};
    // A planted bomb is within reach.
    platform::NetworkVariable<bool> _canDefuse{this, false};
    platform::NetworkVariable<bool> _isDefusing{this, false};

    platform::ServerRpc<> StartDefuseServerRpc{this, "StartDefuseServerRpc", &BombDefusing::OnStartDefuse};
    platform::ServerRpc<> StopDefuseServerRpc{this, "StopDefuseServerRpc", &BombDefusing::OnStopDefuse};
    platform::ClientRpc<common::Vec3> DefuseSoundPlayClientRpc{this, "DefuseSoundPlayClientRpc",
                                                               &BombDefusing::OnDefuseSoundPlay};
    platform::ClientRpc<common::Vec3> DefusedSoundPlayClientRpc{this, "DefusedSoundPlayClientRpc",
                                                                &BombDefusing::OnDefusedSoundPlay};

    bool canDefuse() const { return _canDefuse.Value(); }
    bool isDefusing() const { return _isDefusing.Value(); }
    float defuseTime() const { return _defuseTime.Value(); }
    float defusedTime() const { return _defusedTime.Value(); }
    // Server: the bomb the last search found (null when none).
    Bomb* targetBomb() const { return _targetBomb.get(); }

    void Awake() override;
    void FixedUpdate() override;
    void OnNetworkDespawn() override;
    static void Describe(platform::TypeBuilder<BombDefusing>& t);

private:
    void OnStartDefuse();
    void OnStopDefuse();
    // Server: ends the defuse in progress and releases the character; nothing when none runs.
    void StopDefusing();
    void SetFrozen(bool frozen);
    bool IsCounterTerrorist() const;
    void Search();
    // False only when no planted bomb's collider comes within the search's reach of `center`.
    bool MayReachPlantedBomb(common::Vec2 center) const;
    void PlaySound(const platform::TemplateRef& prefab, common::Vec3 position, const char* what);
    void OnDefuseSoundPlay(common::Vec3 position);
    void OnDefusedSoundPlay(common::Vec3 position);

    platform::Ref<MovementControl> _movementControl;
    platform::Ref<ColdWeaponControl> _coldWeaponControl;
    platform::Ref<GunFire> _gunFire;
    // The server's clock when the defuse started.
    double _startDefuseTime = 0;
    platform::Ref<Bomb> _targetBomb;
    std::array<platform::Ref<platform::Collider2D>, 1> _bombBuffer;
};

}  // namespace character
