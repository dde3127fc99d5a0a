/*
 * Builds a visibility scene with a camera and a renderer on a hidden window, so that tests can
 * compare what the model says with what is drawn. A test adds sprites, calls Frame to step and
 * draw, then Pixels to read the window back.
 */
#pragma once
// A visibility scene (walls, a viewpoint, the tagged mesh holder with its sprite mask) seen by a camera
// and drawn by the real renderer.
#include "client/render/render_fixture.h"
#include "client/render/renderer.h"
#include "platform/render/sprite_renderer.h"
#include "unit/presentation/visibility_scene.h"

namespace rendertest {

struct MaskScene {
    // Declared before scene, so it is destroyed after the world whose renderer draws into it.
    std::unique_ptr<client::Window> window = OpenTestWindow(960, 540);
    visibility_test::VisibilityScene scene;
    client::Renderer* renderer = nullptr;
    platform::Camera* camera = nullptr;

    explicit MaskScene(const char*) {
        // Without a window, renderer and camera stay null and Frame fails its assertion.
        if (!window) return;
        renderer = &client::Renderer::Attach(scene.world, *window);
        auto& cam = scene.world.CreateObject("MainCamera");
        cam.transform().SetPosition(common::Vec3(1, 1, -10));
        camera = &cam.AddComponent<platform::Camera>();
        // Half the view's height: 540 pixels span 12 units, or 45 pixels per unit, so y runs from
        // -5 to 7 around the centre at 1.
        camera->orthographicSize = 6;
        camera->backgroundColor = {0, 0, 0, 1};
    }
    platform::SpriteRenderer& Sprite(const char* path, common::Vec2 at, float scale,
                                     platform::SpriteMaskInteraction mask, common::Color color, int order) {
        auto& o = scene.world.CreateObject("sprite");
        o.transform().SetPosition(common::Vec3(at));
        o.transform().SetLocalScale({scale, scale, 1});
        auto& sr = o.AddComponent<platform::SpriteRenderer>();
        sr.sprite = platform::Sprite::Load(path);
        sr.maskInteraction = mask;
        sr.color = color;
        sr.sortingOrder = order;
        return sr;
    }
    // A small square of one colour.
    platform::SpriteRenderer& Probe(common::Vec2 at, platform::SpriteMaskInteraction mask,
                                    common::Color color) {
        // Order 50 puts probes above characters, which use 10.
        return Sprite("sprites/hud/panel.svg", at, 1.5f, mask, color, 50);
    }
    platform::SpriteRenderer& Character(common::Vec2 at, platform::SpriteMaskInteraction mask) {
        return Sprite("sprites/characters/t.svg", at, 1, mask, common::Color::White(), 10);
    }
    void Frame() {
        ASSERT_NE(window, nullptr);
        scene.Frame();
    }
    rendertest::Pixels Pixels() const { return Read(*window); }
};

}  // namespace rendertest
