// The bomb's template and the defusing part of the character template: the tuning the rounds rely on.
#include <gtest/gtest.h>

#include "character/bomb.h"
#include "character/bomb_defusing.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/layers.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "support/test_world.h"

using character::BombDefusing;
using platform::World;

namespace {
// Templates are instantiated from their data files in a fresh seeded world, and the resulting
// components are checked against the values and links that planting, exploding and defusing depend
// on. The bomb test reads its numbers, curves, sounds, animator and collider, then lets simulated
// time run to see the sound objects disappear. The character test covers the other half of the
// defuse search, whose filter has to match the bomb's layer and trigger collider. Each test makes
// its own Fixture, so no objects carry over.
struct Fixture {
    // The world is declared before the scope that refers to it, so it is built first and destroyed
    // last.
    World world{testsupport::TestWorldOptions("t", 1)};
    World::Scope scope{world};
};
}  // namespace

TEST(BombTemplate, BeepsFromOneSecondDownToATenthOverTheCountAndHurtsLessFurtherOut) {
    Fixture f;
    auto& g = f.world.Instantiate("templates/bomb/bomb.json");
    auto* bomb = g.GetComponent<character::Bomb>();
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(g.layer, platform::Layers::Bomb);
    EXPECT_EQ(bomb->countDownTime, 45);
    EXPECT_EQ(bomb->defuseTime, 5);
    EXPECT_EQ(bomb->launchDelay, 1);
    EXPECT_EQ(bomb->explodeDistance, 30);
    EXPECT_EQ(bomb->playerBufferSize, 16);
    EXPECT_EQ(bomb->stage(), character::Bomb::Stage::Start);

    // This curve is read in seconds since the start of the 45 s count, while the damage curve
    // below runs from 0 to 1.
    const common::Curve& beep = bomb->beepIntervalByTimeCurve;
    EXPECT_NEAR(beep.Evaluate(0), 1, 0.05);
    EXPECT_NEAR(beep.Evaluate(45), 0.1, 0.01);
    const common::Curve& damage = bomb->explodeDamageByDistance;
    EXPECT_GE(damage.Evaluate(0), 100) << "the bomb kills whoever stands on it";
    EXPECT_EQ(damage.Evaluate(1), 0);
    // Both curves are walked together in 90 steps: t covers 0 to 45 by halves and x covers 0 to 1
    // by ninetieths, so each neighbouring pair is compared over the whole range.
    for (float t = 0, x = 0; t < 45; t += 0.5f, x += 1.0f / 90) {
        EXPECT_GE(beep.Evaluate(t), beep.Evaluate(t + 0.5f)) << "the beeps never slow down, at " << t;
        EXPECT_GE(damage.Evaluate(x), damage.Evaluate(x + 1.0f / 90)) << "nearer never hurts less, at " << x;
    }

    // Only characters are considered by the explosion.
    EXPECT_TRUE(bomb->playerContactFilter.useLayerMask);
    EXPECT_EQ(bomb->playerContactFilter.layerMask, platform::LayerMask::Of(platform::Layers::Players));

    ASSERT_TRUE(bomb->plantSound && bomb->beepSound && bomb->launchSound);
    EXPECT_GT(bomb->beepSound->length(), 0);
    EXPECT_LT(bomb->beepSound->length(), 0.1f) << "a beep must end before the next, 0.1 s later";
    EXPECT_TRUE(bomb->explodeSoundPlayerPrefab);
    auto* animator = g.GetComponent<platform::Animator>();
    ASSERT_NE(animator, nullptr);
    // The parameter's name is stored on the bomb and the parameter itself on the animator, so a
    // rename on one side alone fails here.
    EXPECT_TRUE(animator->HasParameter(bomb->flickerParameterName));
    EXPECT_NE(g.GetComponent<platform::AudioSource>(), nullptr);

    // The defuse search finds it by a trigger on the bomb layer, small enough that reach is measured to
    // the bomb itself.
    auto* collider = g.GetComponent<platform::Collider2D>();
    ASSERT_NE(collider, nullptr);
    EXPECT_TRUE(collider->isTrigger());
    EXPECT_EQ(collider->layer(), platform::Layers::Bomb);
    EXPECT_EQ(g.tag, "Bomb");

    // The sound objects it and defusing create remove themselves.
    for (const char* sound : {"templates/bomb/explode_sound.json", "templates/bomb/defuse_sound.json",
                              "templates/bomb/defused_sound.json"}) {
        SCOPED_TRACE(sound);
        // The Ref tests false once its object has been destroyed, which is how the removal is
        // observed below; a plain reference could not show it.
        platform::Ref<platform::GameObject> o = &f.world.Instantiate(sound);
        // A tenth of a second, in steps of 0.02 s, is short enough that the sound must still be
        // playing.
        f.world.Advance(0.1, 0.02);
        ASSERT_TRUE(o);
        EXPECT_TRUE(o->GetComponent<platform::AudioSource>()->isPlaying());
        // Three more seconds must be enough for each sound to end and its object to go.
        f.world.Advance(3, 0.02);
        EXPECT_FALSE(o);
    }
}

TEST(BombTemplate, TheCharacterSearchesTheBombLayerWithinOneAndAHalfUnits) {
    Fixture f;
    auto& g = f.world.Instantiate("templates/character/character.json");
    auto* defusing = g.GetComponent<BombDefusing>();
    ASSERT_NE(defusing, nullptr);
    EXPECT_EQ(defusing->defuseDistance, 1.5f);
    // The bomb's collider is a trigger, so a search that left triggers out would never find it.
    EXPECT_TRUE(defusing->bombContactFilter.useTriggers);
    // The mask must equal the bomb layer alone; an extra layer would fail as well.
    EXPECT_EQ(defusing->bombContactFilter.layerMask, platform::LayerMask::Of(platform::Layers::Bomb));
    EXPECT_TRUE(defusing->defuseSoundPlayerPrefab);
    EXPECT_TRUE(defusing->defusedSoundPlayerPrefab);
}
