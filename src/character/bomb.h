#pragma once
// The bomb of the retake rounds. The server plants it, counts down, launches it and, a moment later,
// blows it up, hurting every character in range with damage that falls off with distance, and removes
// it; a finished defuse stops it instead. Only the stage is replicated: every peer times its own
// beeps and flashes from the moment it saw the bomb planted, faster as the count runs out.
#include <cstdint>
#include <string>
#include <vector>

#include "common/curve.h"
#include "platform/anim/animator.h"
#include "platform/anim/curve_codec.h"
#include "platform/audio/audio_source.h"
#include "platform/core/event.h"
#include "platform/core/field_codec.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/net/network_variable.h"
#include "platform/net/rpc.h"
#include "platform/physics/physics_types.h"

namespace platform {
class Collider2D;
class World;
}  // namespace platform

namespace items {
class ItemType;
}

namespace character {

// Bomb::Stage; declared here so that its names are known before the replicated variable uses them.
enum class BombStage : int32_t { Start = 0, Planted = 1, Launched = 2 };

}  // namespace character

namespace platform {
template <>
struct EnumNames<character::BombStage> {
    static constexpr const char* const names[] = {"Start", "Planted", "Launched"};
    static constexpr int count = 3;
};
}  // namespace platform

namespace character {

class Bomb : public platform::NetworkBehaviour {
public:
    using Stage = BombStage;

    // Seconds from planting to launch.
    float countDownTime = 45;
    platform::AudioClipRef plantSound;
    platform::AudioClipRef beepSound;
    platform::AudioClipRef launchSound;
    // Created at the bomb on every client when it explodes.
    platform::TemplateRef explodeSoundPlayerPrefab;
    // Trigger of the bomb's animator set with each beep.
    std::string flickerParameterName = "Flicker";
    // Seconds a defuse takes.
    float defuseTime = 5;
    // x = seconds since planting, y = seconds between beeps.
    common::Curve beepIntervalByTimeCurve;
    // Seconds from launch to explosion.
    float launchDelay = 1;
    // Radius of the explosion in world units.
    float explodeDistance = 30;
    // x = distance over explodeDistance (0 at the bomb, 1 at the edge), y = damage.
    common::Curve explodeDamageByDistance;
    // Which colliders the explosion considers: the characters'.
    platform::ContactFilter2D playerContactFilter;
    // At most this many colliders are considered per explosion.
    int32_t playerBufferSize = 16;

    // Server only.
    platform::Event<> onPlanted;
    platform::Event<> onLaunched;
    platform::Event<> onExplode;
    platform::Event<> onDefused;

    // Server: set while a character defuses this bomb, so that only one can.
    bool isDefusing = false;

    platform::NetworkVariable<Stage> _stage{this, Stage::Start};

    platform::ClientRpc<> ExplodeSoundPlayClientRpc{this, "ExplodeSoundPlayClientRpc",
                                                    &Bomb::OnExplodeSoundPlay};

    Stage stage() const { return _stage.Value(); }

    // Server: starts the countdown; a bomb that is not in Start is left alone.
    void Plant();
    // Server: the bomb is stopped as defused (only a planted one).
    void Defused();
    // Server: back to Start without an event.
    void StopTimer();

    void Awake() override;
    void OnNetworkSpawn() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<Bomb>& t);

private:
    void OnStageChanged(Stage previous, Stage current);
    void Launch();
    void Explode();
    void OnExplodeSoundPlay();
    void Beep(float interval);
    void PlayClip(const platform::AudioClipRef& clip);
    bool CheckServer(const char* operation);
    const items::ItemType* C4ItemType();

    std::vector<platform::Ref<platform::Collider2D>> _playerBuffer;
    // This peer's clock when it saw the bomb planted and when it last beeped.
    double _plantTime = 0;
    double _lastBeepTime = 0;
    platform::Ref<platform::Animator> _animator;
    platform::Ref<platform::AudioSource> _audioSource;
    std::shared_ptr<const items::ItemType> _c4ItemType;
};

// Every bomb of a world that has woken (those freed since read as null), so that a search for a
// planted bomb nearby can first ask whether one is planted near at all.
struct BombList {
    explicit BombList(platform::World&) {}
    std::vector<platform::Ref<Bomb>> bombs;
};

}  // namespace character
