/*
 * Checks a camera that follows a target and zooms within limits, and a second component that turns
 * a camera's view into a sprite. The fixture keeps its camera object inactive while the test sets
 * fields, and Start then activates it and runs one frame. Results are read from the camera's size,
 * its transform and the values collected from callbacks.
 */
#include "presentation/camera_follow.h"

#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "support/test_world.h"

using namespace presentation;
using platform::World;

namespace {
struct Fixture {
    World world{testsupport::TestWorldOptions("cam", 1)};
    World::Scope scope{world};
    platform::GameObject& camObject = world.CreateObject("MainCamera");
    platform::Camera& camera = camObject.AddComponent<platform::Camera>();
    FollowCamera2D* follow = nullptr;
    std::vector<float> zooms;
    Fixture() {
        camera.pixelSize = {800, 400};
        camObject.SetActive(false);
        follow = &camObject.AddComponent<FollowCamera2D>();
        // The callback holds this fixture's address, so the fixture has to stay where it was
        // built.
        follow->onZoom.Add([this](float d) { zooms.push_back(d); });
    }
    void Start() {
        camObject.SetActive(true);
        world.Frame(0.02);
    }
};
}  // namespace

TEST(FollowCamera2D, ZoomStopsAtTheLimitsAndReportsOnlyWhatHappened) {
    Fixture f;
    f.Start();  // ZoomTo(default 5) before the first frame: no change
    f.follow->Zoom(20);
    f.follow->Zoom(1);
    f.follow->Zoom(-4);
    // The leading 0 comes from the start. Zoom(20) gets from 5 only to the limit of 15, so it
    // reports 10; Zoom(1) at the limit reports 0; Zoom(-4) fits fully and leaves 11.
    EXPECT_EQ(f.zooms, (std::vector<float>{0, 10, 0, -4}));
    EXPECT_EQ(f.camera.orthographicSize, 11);
    // With the limits crossed, above max gives max; otherwise the min test applies.
    f.follow->minSize = 20;
    f.follow->maxSize = 10;
    f.follow->ZoomTo(12);
    EXPECT_EQ(f.camera.orthographicSize, 10);
    f.follow->ZoomTo(8);
    // 8 is not above the max of 10 but is below the min of 20, so the min wins.
    EXPECT_EQ(f.camera.orthographicSize, 20);
}

TEST(FollowCamera2D, FollowsAheadOfTheTargetTurnedWithItAndStaysWhenItIsLost) {
    Fixture f;
    f.follow->screenSpaceOffset = {0, 0.25f};
    auto& target = f.world.CreateObject("player");
    target.transform().SetPosition(common::Vec3(10, 0, 0));
    target.transform().SetRotation(90);  // facing -x
    f.follow->target = &target;
    f.Start();
    // The view is 10 units high at size 5: a quarter of that ahead along the target's up.
    EXPECT_NEAR(f.camObject.transform().position().x, 7.5f, 1e-4);
    // Ahead is -x for this target, so the 2.5 units come off x (10 - 2.5 = 7.5) and y stays at 0.
    EXPECT_NEAR(f.camObject.transform().position().y, 0, 1e-4);
    EXPECT_NEAR(f.camObject.transform().rotation(), 90, 1e-4);
    f.follow->target = nullptr;
    f.world.Frame(0.02);
    // With no target the camera keeps its last place instead of returning to the origin.
    EXPECT_NEAR(f.camObject.transform().position().x, 7.5f, 1e-4);
}

TEST(CameraSpriteRender, MakesItsSpriteOnceAndCapturesOnRequest) {
    Fixture f;
    auto& ghost = f.world.CreateObject("GhostCamera");
    auto& cam = ghost.AddComponent<platform::Camera>();
    cam.pixelSize = {640, 360};
    cam.orthographicSize = 6;
    // Inactive while the capture is set up, so its options and callbacks are in place before the
    // first frame.
    ghost.SetActive(false);
    auto& capture = ghost.AddComponent<CameraSpriteRender>();
    capture.sameSizeWithScreen = true;
    capture.pixelPerfectWithScreen = true;
    std::vector<platform::SpriteRef> sprites;
    std::vector<float> coefficients;
    capture.setSprite.Add([&](platform::SpriteRef s) { sprites.push_back(s); });
    capture.onSizeCoefficientChange.Add([&](float c) { coefficients.push_back(c); });
    ghost.SetActive(true);
    f.Start();
    ASSERT_EQ(sprites.size(), 1u);
    // The size is that of the camera on the same object, not the 800 by 400 of the fixture's
    // camera.
    EXPECT_EQ(sprites[0]->pixelSize(), common::Vec2(640, 360));
    capture.Render();
    // Exactly one capture: the frame that made the sprite did not take one itself.
    EXPECT_EQ(capture.texture()->captures, 1);
    ASSERT_EQ(coefficients.size(), 1u);
    // Half the height, 180 pixels, covers 6 units, which is 30 pixels per unit, and 100 / 30 is
    // about 3.33.
    EXPECT_NEAR(coefficients[0], 100.0f / (360 * 0.5f / 6), 1e-4);
}
