/*
 * Makes an object follow a target, keeps camera zooms in step, and offers a camera's picture as a
 * sprite. FollowCamera2D turns a screen-relative offset into world units at each zoom and applies
 * it in Sync, which runs from the update step chosen by updateType. Its onZoom event carries the
 * change in size, the form CameraZoomSync::Sync adds to its own camera. CameraSpriteRender builds
 * its textures and sprite once in Start, then renders per frame or on request.
 */
#include "presentation/camera_follow.h"

#include "platform/core/game_object.h"

namespace presentation {

using common::Vec2;

// ---------------------------------------------------------------- FollowCamera2D

void FollowCamera2D::Awake() {
    // Must be set before Start, whose ZoomTo does nothing without a camera and would leave the
    // offset uncomputed.
    _camera = GetComponent<platform::Camera>();
}

void FollowCamera2D::Start() {
    ZoomTo(defaultOrthographicSize);
}

void FollowCamera2D::ZoomTo(float size) {
    if (!_camera) return;
    if (size > maxSize)
        size = maxSize;
    else if (size < minSize)
        size = minSize;
    // Raised before the assignment because the change is measured from the old size; listeners
    // still see that size on this camera. From 5, a request for 12 with maxSize 10 reports 5.
    onZoom.Raise(size - _camera->orthographicSize);
    _camera->orthographicSize = size;
    // The visible world area has just changed, so the offset must be measured again.
    UpdateOffset();
}

void FollowCamera2D::Zoom(float delta) {
    if (_camera) ZoomTo(_camera->orthographicSize + zoomSensitivity * delta);
}

void FollowCamera2D::UpdateOffset() {
    Vec2 a = _camera->ScreenToWorldPoint({0, 0});
    Vec2 b = _camera->ScreenToWorldPoint({_camera->pixelSize.x, 0});
    float w = common::Distance(a, b);
    float h = _camera->pixelSize.x > 0 ? w / _camera->pixelSize.x * _camera->pixelSize.y : 0;
    _offset = {w * screenSpaceOffset.x, h * screenSpaceOffset.y};
}

void FollowCamera2D::Sync() {
    platform::GameObject* t = target.get();
    if (!t) return;
    auto& tt = t->transform();
    if (syncPosition) {
        // The offset is laid along the target's own axes, so it swings round as the target turns,
        // even when syncRotation is off.
        Vec2 p = tt.position().xy() + tt.right() * _offset.x + tt.up() * _offset.y;
        // Keeps this object's own depth, so following in the plane does not pull the camera onto
        // the target's z.
        transform().SetPosition(common::Vec3(p, transform().position().z));
    }
    if (syncRotation) transform().SetRotation(tt.rotation());
}

// The three update callbacks test different values of updateType, so a given setting syncs from
// one of them. AfterFrame suits targets moved in Update, since it reads their final position.
void FollowCamera2D::FixedUpdate() {
    if (updateType == UpdateType::FixedStep) Sync();
}
void FollowCamera2D::Update() {
    if (updateType == UpdateType::Frame) Sync();
}
void FollowCamera2D::LateUpdate() {
    if (updateType == UpdateType::AfterFrame) Sync();
}

void FollowCamera2D::Describe(platform::TypeBuilder<FollowCamera2D>& t) {
    t.Field("target", &FollowCamera2D::target)
        .Field("syncPosition", &FollowCamera2D::syncPosition)
        .Field("syncRotation", &FollowCamera2D::syncRotation)
        .Field("updateType", &FollowCamera2D::updateType)
        .Field("screenSpaceOffset", &FollowCamera2D::screenSpaceOffset)
        .Field("zoomSensitivity", &FollowCamera2D::zoomSensitivity)
        .Field("maxSize", &FollowCamera2D::maxSize)
        .Field("minSize", &FollowCamera2D::minSize)
        .EventField("onZoom", &FollowCamera2D::onZoom)
        .Field("defaultOrthographicSize", &FollowCamera2D::defaultOrthographicSize)
        .Operation("Zoom", &FollowCamera2D::Zoom)
        .Operation("ZoomTo", &FollowCamera2D::ZoomTo);
}

// ---------------------------------------------------------------- CameraZoomSync

void CameraZoomSync::Sync(float zoomSize) {
    // Adds the change instead of copying a size, so a camera at 8 receiving 2 goes to 10 and keeps
    // its difference from the sender.
    if (_camera) _camera->orthographicSize += zoomSize;
}

void CameraZoomSync::Describe(platform::TypeBuilder<CameraZoomSync>& t) {
    t.Operation("Sync", &CameraZoomSync::Sync);
}

// ---------------------------------------------------------------- CameraSpriteRender

void CameraSpriteRender::Start() {
    // A camera assigned beforehand wins over the one on this object.
    if (!renderCamera) renderCamera = GetComponent<platform::Camera>();
    if (sameSizeWithScreen && renderCamera) textureSize = renderCamera->pixelSize;
    int w = static_cast<int>(textureSize.x), h = static_cast<int>(textureSize.y);
    auto target = std::make_shared<platform::Texture>(w, h);
    // Separate from the camera's target: this texture belongs to the sprite, and Render counts
    // captures on it.
    _texture2D = std::make_shared<platform::Texture>(w, h);
    auto sprite = std::make_shared<platform::Sprite>("<capture>", textureSize, 100.0f);
    sprite->texture = _texture2D;
    _sprite = sprite;
    // Raised once the sprite has its texture, so receivers get a complete object, though nothing
    // has been rendered yet.
    setSprite.Raise(_sprite);
    if (renderCamera) renderCamera->targetTexture = target;
}

void CameraSpriteRender::LateUpdate() {
    // Rendering in the late step shows what this frame's Update calls moved.
    if (renderPerUpdate) Render();
}

void CameraSpriteRender::Render() {
    platform::Camera* cam = renderCamera.get();
    if (!cam) return;
    cam->Render();
    if (_texture2D) ++_texture2D->captures;
    if (pixelPerfectWithScreen && cam->orthographicSize > 0) {
        // orthographicSize is half the view's height in world units, so half the pixel height over
        // it gives pixels per unit. At 1080 pixels and size 5 that is 108, and the coefficient
        // raised is about 0.926.
        float ppu = cam->pixelSize.y * 0.5f / cam->orthographicSize;
        onSizeCoefficientChange.Raise(100.0f / ppu);
    }
}

void CameraSpriteRender::Describe(platform::TypeBuilder<CameraSpriteRender>& t) {
    t.Field("renderCamera", &CameraSpriteRender::renderCamera)
        .EventField("setSprite", &CameraSpriteRender::setSprite)
        .EventField("onSizeCoefficientChange", &CameraSpriteRender::onSizeCoefficientChange)
        .Field("textureSize", &CameraSpriteRender::textureSize)
        .Field("sameSizeWithScreen", &CameraSpriteRender::sameSizeWithScreen)
        .Field("pixelPerfectWithScreen", &CameraSpriteRender::pixelPerfectWithScreen)
        .Field("renderPerUpdate", &CameraSpriteRender::renderPerUpdate)
        .Operation("Render", &CameraSpriteRender::Render);
}

VELKOR_COMPONENT(FollowCamera2D);
VELKOR_COMPONENT(CameraZoomSync);
VELKOR_COMPONENT(CameraSpriteRender);

}  // namespace presentation
