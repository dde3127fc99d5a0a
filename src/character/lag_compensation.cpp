/*
 * Records where tracked objects stood at each fixed step on the server and puts them back there
 * for the length of one callback. A spawned LagCompensationObject registers its transform with the
 * facility found by tag, and FixedUpdate then appends one position per step, so an entry's
 * distance from the end of its history is its age in steps. RunInBacktrack turns a client's wire
 * time into such an age, moves the objects, runs the action and restores them. Entries of
 * destroyed objects are skipped through their null reference until a sweep removes them.
 */
#include "character/lag_compensation.h"

#include <algorithm>
#include <cmath>

#include "common/tags.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/physics/physics_scene.h"

namespace character {

using common::Vec3;
using platform::Transform;

namespace {
constexpr float kDefaultMaxLagUpdate = 18;
}

// ---------------------------------------------------------------- LagCompensation

LagCompensation* LagCompensation::Instance() {
    platform::World* w = platform::World::CurrentOrNull();
    return w ? w->Singleton<LagCompensation>() : nullptr;
}

void LagCompensation::OnNetworkSpawn() {
    world().SetSingleton(this);
}

void LagCompensation::OnNetworkDespawn() {
    // Clears the slot only while it still holds this instance, so a facility spawned in the
    // meantime stays registered.
    if (world().Singleton<LagCompensation>() == this) world().SetSingleton<LagCompensation>(nullptr);
}

// Linear search that also requires a live object, because a new transform may reuse the address of
// a destroyed one. The pointer is into the vector, so adding or erasing entries invalidates it.
LagCompensation::Tracked* LagCompensation::Find(const Transform& trans) {
    for (auto& t : _lagCompensationTransforms)
        if (t.transform == &trans && t.object) return &t;
    return nullptr;
}

const LagCompensation::Tracked* LagCompensation::Find(const Transform& trans) const {
    return const_cast<LagCompensation*>(this)->Find(trans);
}

void LagCompensation::DropDestroyed() {
    std::erase_if(_lagCompensationTransforms, [](const Tracked& t) { return !t.object; });
}

void LagCompensation::AddLagCompensationTransform(Transform& trans) {
    DropDestroyed();
    // A second registration keeps the existing entry and its history.
    if (Find(trans)) return;
    _lagCompensationTransforms.push_back(
        {&trans, platform::Ref<platform::GameObject>(&trans.gameObject()), {}});
}

void LagCompensation::RemoveLagCompensationTransform(Transform& trans) {
    std::erase_if(_lagCompensationTransforms,
                  [&](const Tracked& t) { return !t.object || t.transform == &trans; });
}

// The object stays tracked; until the next fixed step records a position, a rewind leaves it where
// it stands.
void LagCompensation::ClearPositionData(Transform& trans) {
    if (Tracked* t = Find(trans)) t->positions.clear();
}

bool LagCompensation::IsTracked(const Transform& trans) const {
    return Find(trans) != nullptr;
}

std::vector<Vec3> LagCompensation::PositionData(const Transform& trans) const {
    const Tracked* t = Find(trans);
    return t ? t->positions : std::vector<Vec3>{};
}

// The ceiling makes 2.5 a bound of 3, and zero or a negative setting becomes 1.
size_t LagCompensation::HistoryBound() {
    float bound = maxLagUpdate;
    if (!std::isfinite(bound)) {
        if (!warnedBound_) {
            platform::LogWarning("LagCompensation on {}: maxLagUpdate {} is not finite; keeping {} steps",
                                 gameObject().name, maxLagUpdate, kDefaultMaxLagUpdate);
            warnedBound_ = true;
        }
        bound = kDefaultMaxLagUpdate;
    }
    // Dropping the oldest entry once the count reaches the bound, then appending, keeps at least one.
    return static_cast<size_t>(std::max(1.0f, std::ceil(bound)));
}

void LagCompensation::FixedUpdate() {
    if (!IsServer()) return;
    DropDestroyed();
    const size_t bound = HistoryBound();
    // Trimming in a loop also handles a bound lowered at run time: with 18 entries and a new bound
    // of 10, nine are dropped before the append.
    for (auto& t : _lagCompensationTransforms) {
        // The history is short, so shifting the list is cheap enough.
        while (!t.positions.empty() && t.positions.size() >= bound) t.positions.erase(t.positions.begin());
        t.positions.push_back(t.transform->position());
    }
}

float ToWireTime(double serverTime) {
    double t = std::fmod(serverTime, kWireTimePeriod);
    // fmod keeps the sign of its dividend, so a negative time is moved up into the period.
    if (t < 0) t += kWireTimePeriod;
    return static_cast<float>(t);
}

// Subtracts the wrapped age from the full clock. With now = 2050 (wire 2) and a reading of 2047,
// the age is 3 and the result 2047.
double FromWireTime(float wireTime, double now) {
    return now - WireTimeDifference(ToWireTime(now), wireTime);
}

double WireTimeDifference(float later, float earlier) {
    double d = std::fmod(static_cast<double>(later) - static_cast<double>(earlier), kWireTimePeriod);
    // Folds the difference into [-1024, 1024): 2 - 2047 = -2045 becomes 3, which is the short way
    // across the wrap.
    if (d >= kWireTimePeriod / 2) d -= kWireTimePeriod;
    if (d < -kWireTimePeriod / 2) d += kWireTimePeriod;
    return d;
}

void LagCompensation::RunInBacktrack(const std::function<void()>& action, float clientTime) {
    platform::World::Scope scope(world());
    const double now = networkManager().ServerTime();
    const double lag = std::isfinite(clientTime) ? now - FromWireTime(clientTime, now) : std::nan("");
    // Whole steps back from the newest entry; a time ahead of the server (or no time at all) takes the
    // newest entry, a lag longer than the history the oldest.
    double steps = std::isnan(lag) ? 0.0 : std::trunc(lag / static_cast<double>(world().fixedDeltaTime));
    steps = std::max(steps, 0.0);

    // Saved outside the tracked list: the action may register, unregister or destroy objects, or run
    // another rewind of its own.
    struct Saved {
        platform::Ref<platform::GameObject> object;
        Transform* transform;
        Vec3 position;
    };
    std::vector<Saved> saved;
    saved.reserve(_lagCompensationTransforms.size());
    for (auto& t : _lagCompensationTransforms) {
        if (!t.object) continue;
        // Saved even when the history is empty, so any position the action gives the object is
        // undone as well.
        saved.push_back({t.object, t.transform, t.transform->position()});
        if (t.positions.empty()) continue;
        const double last = static_cast<double>(t.positions.size() - 1);
        // With 18 entries last is 17: 5 steps back gives index 12, and 40 steps is limited to 17,
        // giving index 0.
        const size_t index = static_cast<size_t>(last - std::min(steps, last));
        t.transform->SetPosition(t.positions[index]);
    }
    auto& physics = world().Get<platform::PhysicsScene>();
    // Physics queries in the action must see the moved transforms, so they are synchronised after
    // the move and again after the restore.
    physics.SyncTransforms();

    auto restore = [&] {
        for (auto& s : saved)
            if (s.object) s.transform->SetPosition(s.position);
        physics.SyncTransforms();
    };
    try {
        if (action) action();
    } catch (...) {
        // A throwing action must not leave the objects in the past, so they are restored before
        // the exception goes on.
        restore();
        throw;
    }
    restore();
}

void LagCompensation::Describe(platform::TypeBuilder<LagCompensation>& t) {
    t.Field("maxLagUpdate", &LagCompensation::maxLagUpdate);
}

// ---------------------------------------------------------------- LagCompensationObject

void LagCompensationObject::OnNetworkSpawn() {
    if (!IsServer()) return;
    // Without a facility in the scene nothing is tracked, and hit tests run on the present positions.
    platform::GameObject* holder = world().FindWithTag(common::SceneObjectTags::LagCompensation);
    // Found by tag and not through Instance(), so registration does not depend on the facility
    // having spawned first.
    LagCompensation* facility = holder ? holder->GetComponent<LagCompensation>() : nullptr;
    if (!facility) return;
    _lagCompensation = facility;
    facility->AddLagCompensationTransform(transform());
}

void LagCompensationObject::OnNetworkDespawn() {
    if (!IsServer()) return;
    // The facility may have been destroyed before this object; the reference is then null and
    // there is nothing to unregister.
    if (LagCompensation* facility = _lagCompensation.get())
        facility->RemoveLagCompensationTransform(transform());
    _lagCompensation = nullptr;
}

void LagCompensationObject::Describe(platform::TypeBuilder<LagCompensationObject>&) {}

VELKOR_COMPONENT(LagCompensation);
VELKOR_COMPONENT(LagCompensationObject);

}  // namespace character
