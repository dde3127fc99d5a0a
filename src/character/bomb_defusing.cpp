#include "character/bomb_defusing.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "character/bomb.h"
#include "character/cold_weapon_control.h"
#include "character/gun_fire.h"
#include "character/movement_control.h"
#include "common/team.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics2d.h"
#include "platform/physics/physics_scene.h"
#include "session/player_info.h"
#include "session/sight_interest.h"

namespace character {

using common::Vec2;
using common::Vec3;

namespace {
// How far past the search radius a running defuse may be pushed before it stops.
constexpr float kDefuseStopMargin = 0.5f;
// The fixed steps are float lengths summed on a double clock: 250 steps of 0.02 fall short of 5 s by
// about 1e-7, and the step that reads "5 s" must complete the defuse.
constexpr double kClockSlack = 1e-5;
// Beyond the query's own touching distance, and beyond the rounding between a transform's pose and
// its body's.
constexpr float kReachSlack = 0.1f;
}  // namespace

void BombDefusing::Awake() {
    _movementControl = GetComponent<MovementControl>();
    _coldWeaponControl = GetComponent<ColdWeaponControl>();
    _gunFire = GetComponent<GunFire>();
    _defuseTime.onValueChanged.Add([this](float o, float n) { onDefuseTimeChange.Raise(o, n); }, life());
    _defusedTime.onValueChanged.Add([this](float o, float n) { onDefusedTimeChange.Raise(o, n); }, life());
    _canDefuse.onValueChanged.Add([this](bool o, bool n) { onCanDefuseChange.Raise(o, n); }, life());
    _isDefusing.onValueChanged.Add([this](bool o, bool n) { onIsDefusingChange.Raise(o, n); }, life());
}

void BombDefusing::FixedUpdate() {
    if (!IsServer() || !IsSpawned()) return;
    if (!_isDefusing.Value()) {
        Search();
        return;
    }
    Bomb* bomb = _targetBomb.get();
    if (!bomb) {
        // The bomb was removed under the defuser's hands (the round was cleaned up).
        StopDefusing();
        return;
    }
    const Vec3 bombPosition = bomb->transform().position();
    if (common::Distance(transform().position().xy(), bombPosition.xy()) >
        defuseDistance + kDefuseStopMargin) {
        StopDefusing();
        return;
    }
    const double elapsed = world().time() - _startDefuseTime;
    _defusedTime.SetValue(static_cast<float>(elapsed));
    if (elapsed + kClockSlack >= _defuseTime.Value()) {
        bomb->Defused();
        StopDefusing();
        DefusedSoundPlayClientRpc(bombPosition);
    }
}

bool BombDefusing::MayReachPlantedBomb(Vec2 center) const {
    auto& physics = world().Get<platform::PhysicsScene>();
    // A bad or far-out position is for the query to judge and report.
    if (!physics.InBounds(center) || !std::isfinite(defuseDistance)) return true;
    const BombList* list = world().Find<BombList>();
    if (!list) return false;
    for (const platform::Ref<Bomb>& ref : list->bombs) {
        const Bomb* bomb = ref.get();
        if (!bomb || bomb->stage() != Bomb::Stage::Planted) continue;
        for (const auto& component : bomb->gameObject().components()) {
            const auto* c = platform::ComponentCast<platform::Collider2D>(component.get());
            if (!c) continue;
            const platform::Bounds2D b = c->bounds();
            // The physics keeps a body where it was when its pose is unusable: then the bounds say
            // nothing about where the query would find it.
            if (!physics.InBounds(b.min) || !physics.InBounds(b.max)) return true;
            const Vec2 nearest{std::clamp(center.x, b.min.x, b.max.x),
                               std::clamp(center.y, b.min.y, b.max.y)};
            // The query takes a radius below 0 as 0.
            if (common::Distance(nearest, center) <= std::max(0.0f, defuseDistance) + kReachSlack)
                return true;
        }
    }
    return false;
}

void BombDefusing::Search() {
    // The query would bring the physics up to date first; so does the shortcut, so that both leave
    // the physics world the same.
    world().Get<platform::PhysicsScene>().SyncTransforms();
    if (!MayReachPlantedBomb(transform().position().xy())) {
        // Whatever the query found would be no bomb or one not planted.
        _targetBomb = nullptr;
        _canDefuse.SetValue(false);
        return;
    }
    const int found =
        platform::Physics2D::OverlapCircle(transform().position().xy(), defuseDistance, bombContactFilter,
                                           std::span<platform::Ref<platform::Collider2D>>(_bombBuffer));
    Bomb* bomb = nullptr;
    if (found > 0)
        if (platform::Collider2D* collider = _bombBuffer[0].get())
            bomb = collider->gameObject().GetComponent<Bomb>();
    _bombBuffer[0] = nullptr;
    if (bomb && bomb->stage() == Bomb::Stage::Planted) {
        _canDefuse.SetValue(true);
        _targetBomb = bomb;
    } else {
        _targetBomb = nullptr;
        _canDefuse.SetValue(false);
    }
}

bool BombDefusing::IsCounterTerrorist() const {
    session::PlayerInfo* record = session::PlayerInfo::GetPlayerInfo(&gameObject());
    return record && record->teamSide.Value() == common::Team::CounterTerrorists;
}

void BombDefusing::OnStartDefuse() {
    platform::World::Scope scope(world());
    if (!IsServer() || !IsCounterTerrorist()) return;
    Bomb* bomb = _targetBomb.get();
    if (!bomb || bomb->isDefusing || bomb->stage() != Bomb::Stage::Planted) return;
    bomb->isDefusing = true;
    _defuseTime.SetValue(bomb->defuseTime);
    // Progress is never kept between attempts; the bar starts empty rather than at the last one.
    _defusedTime.SetValue(0);
    _startDefuseTime = world().time();
    _isDefusing.SetValue(true);
    // Added at every start and never removed: stopping does nothing once the defuse is over.
    bomb->onLaunched.Add(this, &BombDefusing::StopDefusing);
    // Heard near the bomb, seen by those who may see it: it tells where a defuser is.
    session::SightInterest::SendToHearers(*this, DefuseSoundPlayClientRpc, OwnerClientId(),
                                          bomb->transform().position().xy(), true,
                                          bomb->transform().position());
    SetFrozen(true);
}

void BombDefusing::OnStopDefuse() {
    platform::World::Scope scope(world());
    if (!IsServer() || !IsCounterTerrorist()) return;
    StopDefusing();
}

void BombDefusing::StopDefusing() {
    if (!_isDefusing.Value()) return;
    if (Bomb* bomb = _targetBomb.get()) bomb->isDefusing = false;
    _isDefusing.SetValue(false);
    SetFrozen(false);
}

void BombDefusing::SetFrozen(bool frozen) {
    // Turning and throwing stay allowed while defusing.
    if (MovementControl* m = _movementControl.get()) m->freezingMove.SetValue(frozen);
    if (ColdWeaponControl* c = _coldWeaponControl.get()) c->canAttack = !frozen;
    if (GunFire* g = _gunFire.get()) g->canFire.SetValue(!frozen);
}

void BombDefusing::OnNetworkDespawn() {
    if (IsServer()) StopDefusing();
}

void BombDefusing::PlaySound(const platform::TemplateRef& prefab, Vec3 position, const char* what) {
    if (!prefab) return;
    try {
        world().Instantiate(prefab, position, 0);
    } catch (const platform::LoadError& e) {
        platform::World::Scope scope(world());
        platform::LogError("BombDefusing on {}: cannot create the {} sound: {}", gameObject().name, what,
                           e.what());
    }
}

void BombDefusing::OnDefuseSoundPlay(Vec3 position) {
    PlaySound(defuseSoundPlayerPrefab, position, "defuse");
}

void BombDefusing::OnDefusedSoundPlay(Vec3 position) {
    PlaySound(defusedSoundPlayerPrefab, position, "defused");
}

void BombDefusing::Describe(platform::TypeBuilder<BombDefusing>& t) {
    t.Field("defuseSoundPlayerPrefab", &BombDefusing::defuseSoundPlayerPrefab)
        .Field("defusedSoundPlayerPrefab", &BombDefusing::defusedSoundPlayerPrefab)
        .Field("bombContactFilter", &BombDefusing::bombContactFilter)
        .Field("defuseDistance", &BombDefusing::defuseDistance)
        .EventField("onDefuseTimeChange", &BombDefusing::onDefuseTimeChange)
        .EventField("onDefusedTimeChange", &BombDefusing::onDefusedTimeChange)
        .EventField("onCanDefuseChange", &BombDefusing::onCanDefuseChange)
        .EventField("onIsDefusingChange", &BombDefusing::onIsDefusingChange);
}

VELKOR_COMPONENT(BombDefusing);

}  // namespace character
