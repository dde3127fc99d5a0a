// The game's own controllers under assets/animators, driven the way the game rules drive them: the
// rules set the request parameters and clear the "done" bools as soon as they see them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "anim_test_support.h"
#include "platform/anim/animator.h"
#include "unit/platform/core/test_support.h"

using namespace platform;
using anim_testing::EventProbe;
using anim_testing::kDt;

namespace {

// Each test gets a fresh World holding one hand object, and counts time in whole frames of kDt.
// Make has to run before `probe` is used, since it is null until then.
class HandControllers : public testing::Test {
protected:
    Animator& Make(const char* controller) {
        GameObject& o = world.CreateObject("hand");
        probe = &o.AddComponent<EventProbe>();
        Animator& a = o.AddComponent<Animator>();
        a.SetController(AnimatorController::Load(controller));
        // One frame runs before the test sees the animator, so frame counts in the tests start
        // after the controller's first update.
        world.Frame(kDt);
        return a;
    }
    // A state ends on the first frame at or past its length, hence the rounding up. The small
    // subtraction absorbs floating-point noise: a quotient of 10.0000000001 gives 10 frames, not
    // 11.
    static int Frames(double seconds) { return static_cast<int>(std::ceil(seconds / kDt - 1e-9)); }
    // Runs frames until `done` holds after one; returns how many ran (0 if it never did).
    int FramesUntil(const std::function<bool()>& done, int cap = 1000) {
        // The cap ends the loop if the controller gets stuck; the resulting 0 cannot equal a
        // positive frame count.
        for (int f = 1; f <= cap; ++f) {
            world.Frame(kDt);
            if (done()) return f;
        }
        return 0;
    }
    // Runs `seconds` of frames, clearing `flag` whenever it is up; returns the frames (from 1) it was seen.
    std::vector<int> Watch(Animator& a, const char* flag, double seconds) {
        std::vector<int> seen;
        for (int f = 1; f <= Frames(seconds); ++f) {
            world.Frame(kDt);
            if (a.GetBool(flag)) {
                seen.push_back(f);
                // Clearing makes each entry a separate raising of the flag; left up, it would be
                // recorded again on every later frame.
                a.SetBool(flag, false);
            }
        }
        return seen;
    }

    World world{anim_testing::Opts()};
    EventProbe* probe = nullptr;
};

TEST_F(HandControllers, GunFiresWhileCanFireAndReportsTheEndOfAReload) {
    Animator& a = Make("animators/gun_hand.json");
    ASSERT_TRUE(a.IsInState("Idle"));
    EXPECT_TRUE(a.GetBool("CanFire"));

    for (int shot = 0; shot < 2; ++shot) {
        a.SetTrigger("Fire");
        // The hand is still in Idle when the trigger is set, but the condition is first tested
        // after a frame, by which time the shot must have begun. The second pass shows that the
        // first left the controller ready to fire again.
        EXPECT_EQ(FramesUntil([&] { return a.IsInState("Idle"); }), Frames(a.ClipLength("Fire"))) << shot;
        EXPECT_FALSE(a.IsTriggerSet("Fire"));
        EXPECT_TRUE(a.GetBool("CanFire"));
    }

    // A shot's trigger still pending when the reload starts is dropped with it.
    a.SetTrigger("Fire");
    a.SetTrigger("Reload");
    const int reloadFrames = Frames(a.ClipLength("Reload"));
    ASSERT_GT(reloadFrames, 100) << "a reload takes a couple of seconds";
    int reloadedAt = 0;
    // The 30 frames past the end would reveal a second Reloaded, or a late shot from the pending
    // trigger.
    for (int f = 1; f <= reloadFrames + 30; ++f) {
        world.Frame(kDt);
        if (f < reloadFrames) {
            ASSERT_TRUE(a.IsInState("Reload")) << f;
            ASSERT_TRUE(a.GetBool("Reloading")) << f;
            ASSERT_FALSE(a.GetBool("CanFire")) << f;
            ASSERT_FALSE(a.GetBool("Reloaded")) << f;
        }
        if (a.GetBool("Reloaded")) {
            EXPECT_EQ(reloadedAt, 0) << "Reloaded came back at frame " << f;
            reloadedAt = f;
            EXPECT_FALSE(a.GetBool("Reloading"));
            EXPECT_TRUE(a.GetBool("CanFire"));
            a.SetBool("Reloaded", false);  // what the server does when it sees it
        }
    }
    EXPECT_EQ(reloadedAt, reloadFrames);
    EXPECT_TRUE(a.IsInState("Idle")) << "not Fire: the pending shot was dropped";
    // The probe has been collecting since Make, so this also shows that the two shots added no
    // calls of their own.
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"local sound 0", "local sound 1"}));
}

TEST_F(HandControllers, EachGunSetsItsOwnReloadTimeInData) {
    testing_support::TempAssets assets;
    // The game's real controller is copied in beside the temporary template, which refers to it by
    // the same path.
    assets.Write("animators/gun_hand.json", anim_testing::RepoAsset("animators/gun_hand.json"));
    assets.Write("templates/fast_gun.json", R"({"name": "fast_gun", "components": [{"type": "EventProbe"},
      {"type": "Animator", "controller": "animators/gun_hand.json", "clipLengths": {"Reload": 1}}]})");
    GameObject& gun = world.Instantiate("templates/fast_gun.json");
    Animator& a = *gun.GetComponent<Animator>();
    world.Frame(kDt);
    a.SetTrigger("Reload");
    // Exactly one sighting, on the frame that completes the one second set by the template.
    EXPECT_EQ(Watch(a, "Reloaded", 2), std::vector<int>{Frames(1)});
    // The sounds keep their place in the shorter clip.
    const auto& times = gun.GetComponent<EventProbe>()->times;
    ASSERT_EQ(times.size(), 2u);
    // Events scale with the clip: 0.3 of 2.5 is 0.12 and 1.7 of 2.5 is 0.68, and with a length of
    // 1 those fractions are also the seconds.
    EXPECT_NEAR(times[0], 0.3 / 2.5, 1e-6);
    EXPECT_NEAR(times[1], 1.7 / 2.5, 1e-6);
}

TEST_F(HandControllers, KnifeStrikesLandWhileTheButtonIsHeld) {
    Animator& a = Make("animators/knife_hand.json");
    const double swing = a.ClipLength("Attack/Swing"), strike = a.ClipLength("Attack/Strike");
    EXPECT_NEAR(swing + strike, 0.4, 0.05);

    a.SetBool("Attack", true);
    std::vector<int> hits = Watch(a, "Attacked", 1.0);
    std::vector<int> expected;
    // The first hit lands after one swing and later ones a full swing and strike apart. With a
    // swing of 0.1 and a strike of 0.3, that is 0.1, 0.5 and 0.9. Rounding each sum to frames
    // separately keeps rounding errors from building up.
    for (double t = swing; t < 1.0; t += swing + strike) expected.push_back(Frames(t));
    EXPECT_EQ(hits, expected);
    a.SetBool("Attack", false);
    EXPECT_TRUE(Watch(a, "Attacked", 1.0).empty()) << "releasing lands no further strike";
    EXPECT_TRUE(a.IsInState("Idle"));

    a.SetBool("Attack", true);  // a tap: one strike
    world.Frame(kDt);
    a.SetBool("Attack", false);
    // The button is already up when the watch starts, so a swing once begun must finish. Only the
    // number of hits is compared, because one frame ran before the watch and shifts its numbering.
    EXPECT_EQ(Watch(a, "Attacked", 1.0).size(), 1u);

    a.SetBool("HardAttack", true);
    const double windup = a.ClipLength("HardAttack/Windup"),
                 hard = windup + a.ClipLength("HardAttack/Strike");
    // `hard` is a whole cycle, so the second hit comes one cycle after the first. The extra kDt
    // keeps that hit from falling on the very last frame watched.
    EXPECT_EQ(Watch(a, "HardAttacked", windup + hard + kDt),
              (std::vector<int>{Frames(windup), Frames(windup + hard)}));
    // Watch cleared only HardAttacked, so an Attacked raised during the hard attack would still be
    // up here.
    EXPECT_FALSE(a.GetBool("Attacked"));
    a.SetBool("HardAttack", false);

    world.Advance(1, kDt);
    a.SetTrigger("LookAt");
    world.Frame(kDt);
    EXPECT_TRUE(a.IsInState("LookAt"));
}

TEST_F(HandControllers, GrenadeLeavesTheHandOncePerThrow) {
    Animator& a = Make("animators/grenade_hand.json");
    a.SetBool("PinPull", true);
    world.Advance(0.5, kDt);
    EXPECT_TRUE(a.IsInState("Ready"));
    EXPECT_EQ(probe->calls, std::vector<std::string>{"local sound 0"});

    a.SetBool("Throw", true);
    const double windup = a.ClipLength("Throw/Windup");
    const int thrownAt = FramesUntil([&] { return a.GetBool("Thrown"); });
    EXPECT_EQ(thrownAt, Frames(windup));
    EXPECT_FALSE(a.GetBool("PinPull")) << "the pin is gone with the grenade";
    EXPECT_TRUE(a.GetBool("Throw")) << "reset only once the throw animation is over";
    // FramesUntil leaves the flag up; without this the watch below would count the same throw
    // again on its first frame.
    a.SetBool("Thrown", false);
    EXPECT_NEAR(windup + a.ClipLength("Throw/Release"), 0.3, 0.05);

    // This second also lets the release play out, which the two checks after it rely on.
    EXPECT_TRUE(Watch(a, "Thrown", 1).empty());
    EXPECT_TRUE(a.IsInState("Idle"));
    EXPECT_FALSE(a.GetBool("Throw"));

    a.SetBool("PinPull", true);  // pulled, then cancelled
    world.Frame(kDt);
    a.SetBool("PinPull", false);
    EXPECT_TRUE(Watch(a, "Thrown", 1).empty());
    EXPECT_TRUE(a.IsInState("Idle"));
}

TEST_F(HandControllers, BombFlickerRestartsOnEveryBeepAtThePlaybackSpeed) {
    Animator& a = Make("animators/bomb.json");
    a.speed = 0.5f;
    a.SetTrigger("Flicker");
    world.Advance(0.1, kDt);
    a.SetTrigger("Flicker");
    world.Frame(kDt);
    EXPECT_TRUE(a.IsInState("Flicker"));
    // Without a restart the state time would be around 0.05, half of the 0.1 seconds already
    // played.
    EXPECT_NEAR(a.stateTime(), 0.5 * kDt, 1e-9) << "restarted by the second beep";
    const int frames = FramesUntil([&] { return a.IsInState("Idle"); });
    // Half speed doubles the frames, and one has already run since the restart: a clip of 20
    // frames takes 40, leaving 39.
    EXPECT_EQ(frames, Frames(a.ClipLength("Flicker") / 0.5) - 1);
}

}  // namespace
