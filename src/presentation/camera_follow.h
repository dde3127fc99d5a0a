/*
 * Declares three camera components and the name table of one enum. PlayerBinder writes the bound
 * character into the follow camera's target and writes null when it lets the view go, so a null
 * target is an ordinary state between two bindings. The camera references are separate for each
 * component, and the events carry changes out to listeners, so the cameras need not know who
 * listens.
 */
#pragma once
// The cameras of the game view: the main camera follows and turns with the bound character and
// zooms within limits; secondary cameras copy its zoom; a capture camera renders into a sprite on
// request (the flash grenade's afterimage).
#include <memory>

#include "common/vec.h"
#include "items/flash_effect.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/render/camera.h"
#include "platform/render/sprite.h"

namespace presentation {

class FollowCamera2D : public platform::Component {
public:
    enum class UpdateType { FixedStep = 0, Frame = 1, AfterFrame = 2 };

    platform::Ref<platform::GameObject> target;
    bool syncPosition = true;
    bool syncRotation = true;
    UpdateType updateType = UpdateType::AfterFrame;
    common::Vec2 screenSpaceOffset;
    float zoomSensitivity = 1;
    // By default the size range is 5 to 15, and defaultOrthographicSize sits at its lower end.
    // Change the three values together, or the default may fall outside the range.
    float maxSize = 15;
    float minSize = 5;
    // The size change of each zoom (new size minus old size).
    platform::Event<float> onZoom;
    float defaultOrthographicSize = 5;

    // Only stores the reference. PlayerBinder assigns target directly, so logic added here would
    // not run when the view changes.
    void SetTarget(platform::GameObject* t) { target = t; }
    void ZoomTo(float orthographicSize);
    void Zoom(float delta);
    common::Vec2 offset() const { return _offset; }

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void Update() override;
    void LateUpdate() override;
    static void Describe(platform::TypeBuilder<FollowCamera2D>& t);

private:
    void Sync();
    void UpdateOffset();
    platform::Ref<platform::Camera> _camera;
    common::Vec2 _offset;
};

class CameraZoomSync : public platform::Component {
public:
    void Awake() override { _camera = GetComponent<platform::Camera>(); }
    void Sync(float zoomSize);
    static void Describe(platform::TypeBuilder<CameraZoomSync>& t);

private:
    platform::Ref<platform::Camera> _camera;
};

class CameraSpriteRender : public platform::Component, public items::AfterImageCapture {
public:
    platform::Ref<platform::Camera> renderCamera;
    platform::Event<platform::SpriteRef> setSprite;
    platform::Event<float> onSizeCoefficientChange;
    common::Vec2 textureSize{1024, 1024};
    bool sameSizeWithScreen = false;
    bool pixelPerfectWithScreen = false;
    bool renderPerUpdate = false;

    void Start() override;
    void LateUpdate() override;
    void Render() override;
    // Returns a reference to the member, so what a caller sees through it changes when _sprite is
    // assigned again; copy it to keep one picture.
    const platform::SpriteRef& sprite() const { return _sprite; }
    const std::shared_ptr<platform::Texture>& texture() const { return _texture2D; }
    static void Describe(platform::TypeBuilder<CameraSpriteRender>& t);

private:
    platform::SpriteRef _sprite;
    std::shared_ptr<platform::Texture> _texture2D;
};

}  // namespace presentation

template <>
struct platform::EnumNames<presentation::FollowCamera2D::UpdateType> {
    // The names stand in the order of the enumerator values 0, 1, 2. A new enumerator needs its
    // name at the matching index and a higher count.
    static constexpr const char* const names[] = {"FixedStep", "Frame", "AfterFrame"};
    static constexpr int count = 3;
};
