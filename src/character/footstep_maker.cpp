#include "character/footstep_maker.h"

#include "character/move_speed_calculator.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"
#include "session/sight_interest.h"

namespace character {

using common::Vec2;

Vec2 FootstepMaker::Position() const {
    return transform().position().xy();
}

void FootstepMaker::Start() {
    _moveSpeedCalculator = GetComponent<MoveSpeedCalculator>();
    if (IsClient()) _lastMakePosition = Position();
}

void FootstepMaker::FixedUpdate() {
    if (!IsClient() || !IsOwner() || !IsSpawned()) return;
    const Vec2 position = Position();
    const float speed = _moveSpeedCalculator ? _moveSpeedCalculator->speed : 0.0f;
    // Slow movement does not count towards the next step.
    if (speed < minMakeSoundSpeed) _lastMakePosition = position;
    if ((position - _lastMakePosition).Length() >= stepLength) {
        _lastMakePosition = position;
        MakeFootstep();
        MakeFootstepServerRpc();
    }
}

void FootstepMaker::OnMakeFootstepServer() {
    session::SightInterest::SendToAudience(*this, MakeFootstepClientRpc, Position(), false);
}

void FootstepMaker::OnMakeFootstepClient() {
    // The owner made its own when it stepped.
    if (!IsOwner()) MakeFootstep();
}

void FootstepMaker::MakeFootstep() {
    // A footstep here is only a sound; the server heard of it already.
    if (!footstepSoundPlayerPrefab || !world().presents()) return;
    const Vec2 position = Position();
    platform::Collider2D* floor =
        world().Get<platform::PhysicsScene>().OverlapPoint(position, floorLayerMask);
    if (!floor) return;
    // A floor without sounds makes none (a sound object without clips would never remove itself).
    auto* store = floor->GetComponent<FloorSounds>();
    if (!store || store->floorClips().empty()) return;
    platform::GameObject* sound = nullptr;
    try {
        sound = &world().Instantiate(footstepSoundPlayerPrefab,
                                     {position.x, position.y, transform().position().z}, 0, &transform());
    } catch (const platform::LoadError& e) {
        platform::LogError("FootstepMaker on {}: cannot create the footstep sound: {}", gameObject().name,
                           e.what());
        return;
    }
    // Before the sound object's first frame, when it picks its clip.
    if (auto* player = sound->GetComponent<FootstepSound>()) player->SetClips(store->floorClips());
}

void FootstepMaker::Describe(platform::TypeBuilder<FootstepMaker>& t) {
    t.Field("footstepSoundPlayerPrefab", &FootstepMaker::footstepSoundPlayerPrefab)
        .Field("minMakeSoundSpeed", &FootstepMaker::minMakeSoundSpeed)
        .Field("stepLength", &FootstepMaker::stepLength)
        .Field("floorLayerMask", &FootstepMaker::floorLayerMask);
}

VELKOR_COMPONENT(FootstepMaker);

}  // namespace character
