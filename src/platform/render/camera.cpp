/*
 * Converts points between screen pixels and the world by way of the view's size and the camera's
 * position and direction, and counts render requests. Both conversions measure from the centre of
 * the view, which is where the camera stands.
 */
#include "platform/render/camera.h"

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/render/screen.h"

namespace platform {

using common::Vec2;

Vec2 Camera::ScreenToWorldPoint(Vec2 screen) const {
    Vec2 view = viewSize();
    // With 1920 by 1080 pixels and an orthographicSize of 5 the view is about 17.78 units wide, so
    // screen x 1920 lands 0.5 * 17.78 = 8.89 units from the centre.
    Vec2 local((screen.x / pixelSize.x - 0.5f) * view.x, (screen.y / pixelSize.y - 0.5f) * view.y);
    return transform().position().xy() + transform().TransformDirection(local);
}

Vec2 Camera::WorldToScreenPoint(Vec2 world) const {
    Vec2 view = viewSize();
    Vec2 local = transform().InverseTransformDirection(world - transform().position().xy());
    return {(local.x / view.x + 0.5f) * pixelSize.x, (local.y / view.y + 0.5f) * pixelSize.y};
}

void Camera::Awake() {
    // A camera with a target keeps its own pixelSize.
    if (const Screen* s = world().Find<Screen>(); s && !targetTexture) pixelSize = s->pixelSize();
}

void Camera::Render() {
    ++renders_;
    if (targetTexture) ++targetTexture->captures;
}

void Camera::Describe(TypeBuilder<Camera>& t) {
    t.Field("orthographicSize", &Camera::orthographicSize)
        .Field("pixelSize", &Camera::pixelSize)
        .Field("cullingMask", &Camera::cullingMask)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("depth", &Camera::depth)
        .Operation("Render", &Camera::Render);
}

VELKOR_COMPONENT(Camera);

}  // namespace platform
