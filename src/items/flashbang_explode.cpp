/*
 * Shows the flash on clients and works out how strongly it blinds the character being watched
 * there. Explode drops out at the first check that fails: no living character, out of range, or
 * body not in sight. Otherwise a distance factor and an angle factor are multiplied into one
 * degree, which is passed to that character's FlashEffect as seconds of effect.
 */
#include "items/flashbang_explode.h"

#include <algorithm>
#include <cmath>

#include "character/watched_character.h"
#include "items/flash_effect.h"
#include "items/grenade_effects.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"

namespace items {

using common::Vec2;

void FlashbangExplode::Start() {
    if (flashOnAwake) Explode();
}

void FlashbangExplode::Explode() {
    if (!IsClient()) return;
    platform::World::Scope scope(world());
    // Created before the checks below, so the flash is seen even when it blinds nobody.
    CreateEffect(flashEffectPrefab, transform().position(), transform().rotation(), "FlashbangExplode",
                 &transform());

    platform::GameObject* bound = character::WatchedCharacter::Get();
    if (!bound || !bound->IsAlive()) return;
    const Vec2 flash = transform().position().xy();
    const Vec2 target = bound->transform().position().xy();
    const float distance = common::Distance(flash, target);
    if (distance > flashRange) return;

    // Only the character's own body in plain sight of the flash counts.
    auto* body = bound->GetComponent<platform::Collider2D>();
    const platform::RaycastHit2D hit =
        world().Get<platform::PhysicsScene>().Linecast(flash, target, playerAndWallContactFilter);
    // The null test on `body` matters: a line that hits nothing has a null collider too, and the
    // two would compare equal.
    if (!body || hit.collider.get() != body) return;

    // The curve takes a fraction of the range: 4 away with a range of 10 reads it at 0.4. With a
    // range of 0 only distance 0 gets this far, and the check avoids 0 / 0.
    const float byDistance = degreeByDistanceCurve.Evaluate(flashRange > 0 ? distance / flashRange : 0);
    const Vec2 towards = (target - flash).Normalized();
    float angle = 0;
    // A flash exactly on the character has no direction, so the angle stays 0, as if it were
    // looked at directly.
    if (towards.SqrLength() > 0) {
        // 0 when the character looks straight at the flash.
        const Vec2 away = -bound->transform().up();
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN;
        // the clamp prevents that. Looking directly away gives 180.
        angle = std::acos(std::clamp(common::Dot(towards, away), -1.0f, 1.0f)) * common::kRadToDeg;
    }
    const float byAngle = degreeByAngleCurve.Evaluate(angle / 180);
    // Factors 0.8 and 0.5 with a coefficient of 6 give 2.4, so at least 2.4 seconds of white-out
    // remain.
    const float degree = byDistance * byAngle * degreeCoefficient;

    auto* effect = bound->GetComponent<FlashEffect>();
    if (!effect) return;
    effect->FlashEffectTime(degree);
    effect->GhostEffectTime(degree * ghostEffectProportion);
    // The threshold is compared with the full degree, before the ringing's own proportion is
    // applied.
    if (degree >= minDegreeCauseTinnitus) effect->TinnitusEffectTime(degree * tinnitusEffectProportion);
}

void FlashbangExplode::Describe(platform::TypeBuilder<FlashbangExplode>& t) {
    t.Field("flashEffectPrefab", &FlashbangExplode::flashEffectPrefab)
        .Field("flashOnAwake", &FlashbangExplode::flashOnAwake)
        .Field("flashRange", &FlashbangExplode::flashRange)
        .Field("degreeCoefficient", &FlashbangExplode::degreeCoefficient)
        .Field("ghostEffectProportion", &FlashbangExplode::ghostEffectProportion)
        .Field("tinnitusEffectProportion", &FlashbangExplode::tinnitusEffectProportion)
        .Field("degreeByDistanceCurve", &FlashbangExplode::degreeByDistanceCurve)
        .Field("degreeByAngleCurve", &FlashbangExplode::degreeByAngleCurve)
        .Field("playerAndWallContactFilter", &FlashbangExplode::playerAndWallContactFilter)
        .Field("minDegreeCauseTinnitus", &FlashbangExplode::minDegreeCauseTinnitus)
        .Operation("Explode", &FlashbangExplode::Explode);
}

VELKOR_COMPONENT(FlashbangExplode);

}  // namespace items
