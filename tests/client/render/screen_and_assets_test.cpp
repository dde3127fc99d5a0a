// The screen sizes cameras and canvases, on creation and on resize; a sprite that cannot be read draws
// as a magenta square and is reported once, naming its file; an animator's clip picks the sprite drawn.
#include <gtest/gtest.h>

#include "client/render/render_fixture_scene.h"
#include "platform/anim/animator.h"
#include "platform/anim/animator_controller.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"

using namespace rendertest;
using common::Vec2;

TEST(Screen, CamerasAndCanvasesFollowItsSizeButCaptureCamerasKeepTheirTarget) {
    platform::World w(platform::WorldOptions{.name = "screen"});
    platform::World::Scope scope(w);
    auto& screen = w.Get<platform::Screen>();
    screen.SetSize(1280, 720);
    auto& cam = w.CreateObject("cam").AddComponent<platform::Camera>();
    auto& capture = w.CreateObject("capture").AddComponent<platform::Camera>();
    capture.targetTexture = std::make_shared<platform::Texture>(256, 256);
    capture.pixelSize = {256, 256};
    auto& canvas = w.CreateObject("canvas").AddComponent<platform::Canvas>();
    int resizes = 0;
    // Subscribed after the first SetSize, so that call is not counted and the first step,
    // repeating 1280x720, expects 0.
    screen.onResize.Add([&](int, int) { ++resizes; });
    struct Step {
        int w, h;
        Vec2 camera, canvas;
        int resizes;
    };
    // The canvas stays 1080 high and its width follows the screen's shape: 800x600 gives 1080 *
    // 800 / 600 = 1440.
    const Step steps[] = {
        {1280, 720, {1280, 720}, {1920, 1080}, 0},    // as created: the canvas keeps its reference height
        {2400, 1080, {2400, 1080}, {2400, 1080}, 1},  // a wide phone
        {800, 600, {800, 600}, {1440, 1080}, 2},
        {800, 600, {800, 600}, {1440, 1080}, 2},  // the same size again is no resize
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        screen.SetSize(s.w, s.h);
        EXPECT_EQ(cam.pixelSize, s.camera);
        EXPECT_NEAR(canvas.screenSize.x, s.canvas.x, 0.01);
        EXPECT_NEAR(canvas.screenSize.y, s.canvas.y, 0.01);
        // The capture camera has a target texture, so its 256x256 has to survive every resize.
        EXPECT_EQ(capture.pixelSize, Vec2(256, 256));
        EXPECT_EQ(resizes, s.resizes);
    }
}

TEST(MissingSprite, DrawsAMagentaSquareAndIsReportedOnce) {
    MaskScene f("missing");
    auto& o = f.scene.world.CreateObject("broken");
    o.transform().SetPosition(common::Vec3(-3, 2, 0));
    auto& sr = o.AddComponent<platform::SpriteRenderer>();
    // Built directly from a path with no file behind it and given a 64x64 size, so the failure
    // shows up when the renderer needs the image.
    sr.sprite = std::make_shared<platform::Sprite>("sprites/effects/no_such_sprite.svg", Vec2(64, 64));
    // Several frames, because a report repeated on each draw would not show after just one.
    for (int i = 0; i < 3; ++i) f.Frame();
    // The camera is centred on (1, 1) at 45 pixels per unit, so (-3, 2) lands at pixel (300, 315).
    EXPECT_TRUE(Near(f.Pixels().At(f.camera->WorldToScreenPoint({-3, 2})), {255, 0, 255}, 2));
    EXPECT_EQ(f.scene.world.log().Count("sprites/effects/no_such_sprite.svg"), 1);
}

TEST(AnimatorSprite, TheCurrentClipsSpriteIsDrawnAndTheObjectsOwnAgainAfterIt) {
    MaskScene f("animator");
    auto& bomb = f.Sprite("sprites/items/world/c4.svg", {-2, 1}, 4, platform::SpriteMaskInteraction::None,
                          common::Color::White(), 0);
    auto& animator = bomb.gameObject().AddComponent<platform::Animator>();
    animator.controller = platform::AnimatorController::Load("animators/bomb.json");
    // Counts differing bytes, not pixels: one pixel can add up to four. Both frames must have the
    // same size.
    auto changed = [&](const Pixels& a, const Pixels& b) {
        int n = 0;
        for (size_t i = 0; i < a.rgba().size(); ++i) n += a.rgba()[i] != b.rgba()[i];
        return n;
    };
    for (int i = 0; i < 3; ++i) f.Frame();
    // The reference picture, taken after a few frames and before the trigger; both later
    // comparisons are made against it.
    const Pixels idle = f.Pixels();
    animator.SetTrigger("Flicker");
    f.Frame();
    EXPECT_GT(changed(idle, f.Pixels()), 100) << "the lit clip's sprite is not drawn";
    for (int i = 0; i < 20; ++i) f.Frame();  // the blink's clip is 0.15 s
    // Zero asks for an exact return: the sprite set on the object must be drawn again, with no
    // byte left over from the clip.
    EXPECT_EQ(changed(idle, f.Pixels()), 0);
}
