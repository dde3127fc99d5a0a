#pragma once
// Reading the visible-area mesh: whether a world point lies inside the area the local view can see,
// and whether a sprite is drawn at a point given its mask interaction. Shared by the renderer, the
// bots and the tests, so they all agree with what is drawn.
#include "common/vec.h"
#include "platform/render/mesh.h"
#include "platform/render/sprite_renderer.h"

namespace platform {
class World;
class GameObject;
}  // namespace platform

namespace presentation {

// The object tagged "VisibilityAreaMesh" in `world`, or null.
platform::GameObject* FindVisibleAreaObject(platform::World& world);

// Whether `worldPoint` is covered by a clockwise triangle of the mesh on `holder` (its MeshFilter's
// mesh, in the holder's own space); false without a mesh.
bool IsInsideVisibleArea(const platform::GameObject& holder, common::Vec2 worldPoint);
// The same against the current world's visible-area mesh; false when the scene has none.
bool IsInsideVisibleArea(common::Vec2 worldPoint);

// Whether a sprite with this mask interaction shows at `worldPoint`: none everywhere,
// visible-inside-mask only inside the visible area, visible-outside-mask only outside it.
bool IsDrawnAt(platform::SpriteMaskInteraction interaction, common::Vec2 worldPoint);

}  // namespace presentation
