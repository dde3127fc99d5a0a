/*
 * Checks how sound components choose, play and finish clips. Each test puts a component on an
 * object in a small world, mostly beside an AudioSource, and reads the result from the source's
 * play count and clip or from whether the object still exists. Clips are made in code from a name
 * and a length, so a test can tell them apart and work out when they end.
 */
#include "items/audio_helpers.h"

#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "support/test_world.h"

using namespace items;
using platform::AudioClip;
using platform::World;

namespace {
// The scope takes the world, so it is declared after it; members are destroyed in reverse order,
// which ends the scope first.
struct Fixture {
    World world{testsupport::TestWorldOptions("t", 3)};
    World::Scope scope{world};
    static AudioClipRef Clip(const char* name, float length) {
        return std::make_shared<AudioClip>(name, length);
    }
};
}  // namespace

TEST(AudioHelpers, AnimationSoundPlayerPlaysOnlyValidIndicesAndLocalOnlyForTheBoundView) {
    Fixture f;
    auto& o = f.world.CreateObject("hand");
    auto& source = o.AddComponent<AudioSource>();
    auto& player = o.AddComponent<AnimationSoundPlayer>();
    player.audioClips = {Fixture::Clip("a", 1), Fixture::Clip("b", 1)};
    // With two clips the valid indices are 0 and 1, so 2 is one past the end and -1 lies before
    // the start.
    player.PlaySound(2);
    player.PlaySound(-1);
    EXPECT_EQ(source.playCount(), 0);
    player.PlaySound(1);
    EXPECT_EQ(source.clip->name(), "b");
    player.isBindedPlayer = false;
    // Index 0 is valid, so only the flag can hold this sound back, and the count stays at 1.
    player.PlaySoundLocal(0);
    EXPECT_EQ(source.playCount(), 1);
}

TEST(AudioHelpers, GetRandomAudioClipReachesEveryClipOfTheList) {
    Fixture f;
    auto& store = f.world.CreateObject("s").AddComponent<AudioClipsStore>();
    store.audioClips = {Fixture::Clip("a", 1), Fixture::Clip("b", 1)};
    int last = 0;
    // Adds 1 for each "b". Even odds give about 500 in 1000 with a standard deviation near 16, so
    // the bounds of 400 and 600 leave ample room for chance.
    for (int i = 0; i < 1000; ++i) last += store.GetRandomAudioClip()->name() == "b";
    EXPECT_GT(last, 400);
    EXPECT_LT(last, 600);
    store.audioClips.clear();
    EXPECT_EQ(store.GetRandomAudioClip(), nullptr);
}

TEST(AudioHelpers, AShortAmbienceClipIsReplacedOnItsFirstFrame) {
    Fixture f;
    auto& o = f.world.CreateObject("ambience");
    auto& source = o.AddComponent<AudioSource>();
    o.AddComponent<AudioClipsStore>().audioClips = {Fixture::Clip("short", 0.5f)};
    o.AddComponent<EnvironmentSoundsMaker>();
    // One frame of 16 ms is far shorter than the 0.5 s clip, so the second play cannot come from
    // the clip running out.
    f.world.Frame(0.016);
    EXPECT_EQ(source.playCount(), 2);
}

TEST(AudioHelpers, RandomPlayAudioRemovesItsObjectAfterTheClip) {
    Fixture f;
    auto& o = f.world.CreateObject("shot");
    o.AddComponent<AudioSource>();
    o.AddComponent<RandomPlayAudio>().audioClips = {Fixture::Clip("bang", 0.3f)};
    // The Ref turns false once the object is destroyed, which a plain reference could not show.
    platform::Ref<platform::GameObject> ref(&o);
    // The clip starts at 0.05 and lasts 0.3 s, so it ends at 0.35: the object is still there at
    // 0.25 and gone by 0.40.
    f.world.Advance(0.25, 0.05);
    EXPECT_TRUE(ref);
    f.world.Advance(0.15, 0.05);  // it started on the first frame, at 0.05
    EXPECT_FALSE(ref);
    // With no clips the object stays.
    auto& silent = f.world.CreateObject("silent");
    silent.AddComponent<AudioSource>();
    silent.AddComponent<RandomPlayAudio>();
    platform::Ref<platform::GameObject> silentRef(&silent);
    f.world.Advance(1, 0.05);
    EXPECT_TRUE(silentRef);
}
