#include "items/flash_effect.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/world.h"
#include "presentation/camera_follow.h"
#include "support/test_world.h"

using common::Curve;
using items::FlashEffect;
using platform::World;

namespace {

constexpr double kDt = 0.1;

struct Fixture {
    World world{testsupport::TestWorldOptions("t", 3)};
    World::Scope scope{world};
    platform::AudioSource* source = nullptr;
    FlashEffect* fx = nullptr;

    // A character whose curves fall from 1 to 0 over 4 s unless the ringing gets its own.
    explicit Fixture(float volume = 0.5f, Curve tinnitus = Curve::Linear({{0, 1}, {4, 0}})) {
        auto& o = world.CreateObject("character");
        // Fields are data: set them before the components are created, as a template does.
        o.SetActive(false);
        source = &o.AddComponent<platform::AudioSource>();
        source->clip = std::make_shared<platform::AudioClip>("ringing", 3.0f);
        source->volume = volume;
        fx = &o.AddComponent<FlashEffect>();
        fx->flashEffectDegreeCurve = Curve::Linear({{0, 1}, {4, 0}});
        fx->ghostEffectDegreeCurve = Curve::Linear({{0, 1}, {4, 0}});
        fx->tinnitusEffectDegreeCurve = std::move(tinnitus);
        o.SetActive(true);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world.Frame(kDt);
    }
};

}  // namespace

TEST(FlashEffect, IsIdleUntilAFlashAndAWeakerFlashNeverShortensAStrongerOne) {
    Fixture f;
    std::vector<float> degrees;
    f.fx->onFlashEffectDegreeChanged.Add([&](float d) { degrees.push_back(d); });
    f.Frames(3);
    EXPECT_TRUE(degrees.empty());
    EXPECT_FLOAT_EQ(f.fx->flashEffectAnimationTime(), 4);

    f.fx->FlashEffectTime(3);  // 3 s of the curve left
    EXPECT_FLOAT_EQ(f.fx->flashEffectAnimationTime(), 1);
    f.Frames(5);
    EXPECT_NEAR(f.fx->flashEffectAnimationTime(), 1.5, 1e-5);
    EXPECT_NEAR(f.fx->FlashEffectDegree(), 1 - 1.5 / 4, 1e-5);
    f.fx->FlashEffectTime(1);  // weaker: 2.5 s are still left
    EXPECT_NEAR(f.fx->flashEffectAnimationTime(), 1.5, 1e-5);
    f.fx->FlashEffectTime(3.5f);  // stronger: extends
    EXPECT_FLOAT_EQ(f.fx->flashEffectAnimationTime(), 0.5f);
    f.fx->FlashEffectTime(6);  // longer than the curve: starts before its first key, held at full
    EXPECT_FLOAT_EQ(f.fx->flashEffectAnimationTime(), -2);
    degrees.clear();
    f.Frames(1);
    EXPECT_FLOAT_EQ(degrees.back(), 1);

    // It runs to the end of the curve, raising every frame, and then stops.
    f.Frames(60);
    EXPECT_FLOAT_EQ(f.fx->FlashEffectDegree(), 0);
    const size_t raised = degrees.size();
    f.Frames(5);
    EXPECT_EQ(degrees.size(), raised);
}

TEST(FlashEffect, DegreesAreClampedAndTheEventsAreRaisedEvenWhenUnchanged) {
    Fixture f;
    std::vector<float> flash, ghost;
    f.fx->onFlashEffectDegreeChanged.Add([&](float d) { flash.push_back(d); });
    f.fx->onGhostEffectDegreeChanged.Add([&](float d) { ghost.push_back(d); });
    f.fx->SetFlashEffectDegree(1.7f);
    f.fx->SetFlashEffectDegree(1.0f);
    f.fx->SetGhostEffectDegree(-0.3f);
    EXPECT_EQ(flash, (std::vector<float>{1, 1}));
    EXPECT_EQ(ghost, std::vector<float>{0});
    f.fx->SetTinnitusEffectDegree(2);
    EXPECT_FLOAT_EQ(f.fx->TinnitusEffectDegree(), 1);
}

TEST(FlashEffect, RingingRestartsTheClipAndItsLoudnessFollowsTheCurveAtTheStartVolume) {
    Fixture f(0.8f, Curve::Linear({{0, 1}, {2, 0.5f}, {4, 0}}));
    f.fx->TinnitusEffectTime(3);
    EXPECT_EQ(f.source->playCount(), 1);
    EXPECT_FLOAT_EQ(f.source->time(), 0);
    f.Frames(5);  // 1.5 s into the curve
    EXPECT_NEAR(f.fx->TinnitusEffectDegree(), 0.625, 1e-5);
    EXPECT_NEAR(f.source->volume, 0.625 * 0.8, 1e-5);
    f.fx->TinnitusEffectTime(0.5f);  // weaker, but the clip starts over
    EXPECT_EQ(f.source->playCount(), 2);
    f.Frames(40);
    EXPECT_FLOAT_EQ(f.source->volume, 0);
    EXPECT_FLOAT_EQ(f.fx->startVolume(), 0.8f);
}

TEST(FlashEffect, TheAfterImageCapturesTheViewOnlyThroughACaptureCamera) {
    Fixture f;
    auto& ghostCamera = f.world.CreateObject("ghost camera");
    auto& camera = ghostCamera.AddComponent<platform::Camera>();
    ghostCamera.AddComponent<presentation::CameraSpriteRender>();
    auto& plain = f.world.CreateObject("plain camera").AddComponent<platform::Camera>();
    f.Frames(1);

    f.fx->GhostEffectTime(2);
    EXPECT_EQ(camera.renders(), 0);  // no camera handed over yet
    f.fx->SetGhostSpriteRenderCamera(&camera);
    f.fx->GhostEffectTime(1);  // even one that changes nothing takes a new capture
    EXPECT_EQ(camera.renders(), 1);
    EXPECT_NEAR(f.fx->ghostEffectAnimationTime(), 2, 1e-5);
    f.fx->SetGhostSpriteRenderCamera(&plain);  // no capture component: none is kept
    EXPECT_EQ(f.fx->ghostSpriteRender(), nullptr);
    f.fx->GhostEffectTime(3);
    f.fx->SetGhostSpriteRenderCamera(nullptr);
    f.fx->GhostEffectTime(3);
    EXPECT_EQ(camera.renders(), 1);
    EXPECT_EQ(plain.renders(), 0);
}
