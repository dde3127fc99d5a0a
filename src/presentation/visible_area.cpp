/*
 * Tests world points against the visible-area mesh, looking its tagged holder up again on each
 * call and caching nothing, so an answer follows the mesh as it stands at that moment.
 */
#include "presentation/visible_area.h"

#include "common/tags.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"

namespace presentation {

using common::Vec2;

platform::GameObject* FindVisibleAreaObject(platform::World& world) {
    return world.FindWithTag(common::SceneObjectTags::VisibilityAreaMesh);
}

bool IsInsideVisibleArea(const platform::GameObject& holder, Vec2 worldPoint) {
    const auto* filter = holder.GetComponent<platform::MeshFilter>();
    if (!filter || !filter->mesh) return false;
    return filter->mesh->CoversClockwise(holder.transform().InverseTransformPoint(worldPoint));
}

bool IsInsideVisibleArea(Vec2 worldPoint) {
    platform::GameObject* holder = FindVisibleAreaObject(platform::World::Current());
    return holder && IsInsideVisibleArea(*holder, worldPoint);
}

bool IsDrawnAt(platform::SpriteMaskInteraction interaction, Vec2 worldPoint) {
    switch (interaction) {
        case platform::SpriteMaskInteraction::None:
            return true;
        case platform::SpriteMaskInteraction::VisibleInsideMask:
            return IsInsideVisibleArea(worldPoint);
        case platform::SpriteMaskInteraction::VisibleOutsideMask:
            // With no holder or no mesh the inside test is false, so these sprites show everywhere
            // while the inside-only ones vanish.
            return !IsInsideVisibleArea(worldPoint);
    }
    // Reached only by a value outside the three cases, which is drawn unmasked.
    return true;
}

}  // namespace presentation
