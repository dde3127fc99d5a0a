#include "character/bomb.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "character/health_state_manage.h"
#include "character/item_kinds.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics2d.h"

namespace character {

using common::Vec2;
using common::Vec3;
using platform::GameObject;

namespace {
constexpr const char* kC4TypeId = "c4";
}

void Bomb::Awake() {
    if (playerBufferSize < 0) {
        platform::LogWarning("Bomb on {}: playerBufferSize {} is negative; the explosion will hurt nobody",
                             gameObject().name, playerBufferSize);
        playerBufferSize = 0;
    }
    _playerBuffer.assign(static_cast<size_t>(playerBufferSize), nullptr);
    _animator = GetComponent<platform::Animator>();
    _audioSource = GetComponent<platform::AudioSource>();
    if (const auto& find = FindItemKind()) _c4ItemType = find(kC4TypeId);
    _stage.onValueChanged.Add(this, &Bomb::OnStageChanged);
    auto& list = world().Get<BombList>().bombs;
    std::erase_if(list, [](const platform::Ref<Bomb>& b) { return !b; });
    list.emplace_back(this);
}

void Bomb::OnNetworkSpawn() {
    // A client that arrives while the bomb ticks never sees the change to Planted; it beeps from now
    // on rather than staying silent until the launch.
    if (!IsServer() && stage() == Stage::Planted) _plantTime = _lastBeepTime = world().time();
}

bool Bomb::CheckServer(const char* operation) {
    if (IsServer()) return true;
    platform::World::Scope scope(world());
    platform::LogWarning("Bomb.{} on {}: only the server drives the bomb", operation, gameObject().name);
    return false;
}

void Bomb::OnStageChanged(Stage, Stage current) {
    if (current == Stage::Planted) {
        _plantTime = _lastBeepTime = world().time();
        PlayClip(plantSound);
    } else if (current == Stage::Launched) {
        PlayClip(launchSound);
    }
}

void Bomb::Plant() {
    platform::World::Scope scope(world());
    if (!CheckServer("Plant")) return;
    if (stage() != Stage::Start) return;
    _stage.SetValue(Stage::Planted);
    onPlanted.Raise();
}

void Bomb::Defused() {
    platform::World::Scope scope(world());
    if (!CheckServer("Defused")) return;
    // A launched bomb explodes whatever happens; a defuse cannot reach it (the launch stops every
    // defuse), and a call from elsewhere must not give both sides the round.
    if (stage() != Stage::Planted) return;
    _stage.SetValue(Stage::Start);
    onDefused.Raise();
}

void Bomb::StopTimer() {
    platform::World::Scope scope(world());
    if (!CheckServer("StopTimer")) return;
    _stage.SetValue(Stage::Start);
}

void Bomb::Update() {
    if (stage() != Stage::Planted) return;
    const double now = world().time();
    const double elapsed = now - _plantTime;
    if (IsServer() && elapsed > countDownTime) {
        Launch();
        return;
    }
    const float interval = beepIntervalByTimeCurve.Evaluate(static_cast<float>(elapsed));
    if (now - _lastBeepTime > interval) {
        _lastBeepTime = now;
        Beep(interval);
    }
}

void Bomb::Beep(float interval) {
    PlayClip(beepSound);
    if (platform::Animator* animator = _animator.get()) {
        // The playback speed is the interval itself: late in the count the flash is slowed down and
        // restarted before it ends, so the light stays on.
        animator->speed = interval;
        animator->SetTrigger(flickerParameterName);
    }
}

void Bomb::PlayClip(const platform::AudioClipRef& clip) {
    platform::AudioSource* source = _audioSource.get();
    if (!source || !clip) return;
    source->SetClip(clip);
    source->Play();
}

void Bomb::Launch() {
    _stage.SetValue(Stage::Launched);
    onLaunched.Raise();
    Invoke("Explode", launchDelay);
}

const items::ItemType* Bomb::C4ItemType() {
    // The catalogue may have been made after the bomb (it normally comes first, with the scene).
    if (!_c4ItemType) {
        if (const auto& find = FindItemKind()) _c4ItemType = find(kC4TypeId);
        if (!_c4ItemType)
            platform::LogWarning(
                "Bomb on {}: the item catalogue has no \"{}\"; the explosion reports no item kind",
                gameObject().name, kC4TypeId);
    }
    return _c4ItemType.get();
}

void Bomb::Explode() {
    platform::World::Scope scope(world());
    if (!CheckServer("Explode")) return;
    const Vec2 center = transform().position().xy();
    ExplodeSoundPlayClientRpc();
    world().Destroy(&gameObject());

    C4ItemType();
    const int found =
        platform::Physics2D::OverlapCircle(center, explodeDistance, playerContactFilter,
                                           std::span<platform::Ref<platform::Collider2D>>(_playerBuffer));
    for (int i = 0; i < found; ++i) {
        platform::Collider2D* collider = _playerBuffer[static_cast<size_t>(i)].get();
        if (!collider) continue;
        GameObject& victim = collider->gameObject();
        // The filter should admit characters only; anything else in range is not hurt.
        auto* health = victim.GetComponent<HealthStateManage>();
        if (!health) continue;
        const Vec2 position = victim.transform().position().xy();
        const float distance = common::Distance(center, position);
        const float damage =
            explodeDamageByDistance.Evaluate(explodeDistance > 0 ? distance / explodeDistance : 0);
        // In the plane: the bomb lies deeper than the characters, and a depth part would shorten the
        // direction the body is pushed along.
        const Vec2 direction = (position - center).Normalized();
        health->Hurt(nullptr, damage, position, direction, _c4ItemType);
    }
    std::fill(_playerBuffer.begin(), _playerBuffer.end(), nullptr);
    onExplode.Raise();
}

void Bomb::OnExplodeSoundPlay() {
    if (!explodeSoundPlayerPrefab || !world().presents()) return;
    try {
        world().Instantiate(explodeSoundPlayerPrefab, transform().position(), 0);
    } catch (const platform::LoadError& e) {
        platform::World::Scope scope(world());
        platform::LogError("Bomb on {}: cannot create the explosion sound: {}", gameObject().name, e.what());
    }
}

void Bomb::Describe(platform::TypeBuilder<Bomb>& t) {
    t.Field("countDownTime", &Bomb::countDownTime)
        .Field("plantSound", &Bomb::plantSound)
        .Field("beepSound", &Bomb::beepSound)
        .Field("launchSound", &Bomb::launchSound)
        .Field("explodeSoundPlayerPrefab", &Bomb::explodeSoundPlayerPrefab)
        .Field("flickerParameterName", &Bomb::flickerParameterName)
        .Field("defuseTime", &Bomb::defuseTime)
        .Field("beepIntervalByTimeCurve", &Bomb::beepIntervalByTimeCurve)
        .Field("launchDelay", &Bomb::launchDelay)
        .Field("explodeDistance", &Bomb::explodeDistance)
        .Field("explodeDamageByDistance", &Bomb::explodeDamageByDistance)
        .Field("playerContactFilter", &Bomb::playerContactFilter)
        .Field("playerBufferSize", &Bomb::playerBufferSize)
        .EventField("onPlanted", &Bomb::onPlanted)
        .EventField("onLaunched", &Bomb::onLaunched)
        .EventField("onExplode", &Bomb::onExplode)
        .EventField("onDefused", &Bomb::onDefused)
        .Field("isDefusing", &Bomb::isDefusing)
        .Operation("Plant", &Bomb::Plant)
        .Operation("Defused", &Bomb::Defused)
        .Operation("StopTimer", &Bomb::StopTimer)
        // The delayed explosion after the launch.
        .Operation("Explode", &Bomb::Explode);
}

VELKOR_COMPONENT(Bomb);

}  // namespace character
