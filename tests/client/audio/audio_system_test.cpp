// The mixer backend against SDL's disk audio driver: what it plays is written to a raw file in real
// time, and the test reads the file back. Each test is its own process, so each opens its own device.
#include "client/audio/audio_system.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/assets.h"
#include "platform/core/preferences.h"

namespace client {
namespace {

using platform::AudioClip;
using platform::AudioSource;

const char* const kShot = "sounds/guns/ak47_fire.wav";
const char* const kLoop = "sounds/grenades/fire_loop.wav";
// The cases below are matched to this by comparing pointers, not text, so a case must name this
// very constant to count as the missing clip.
const char* const kMissing = "sounds/not_there/nothing.wav";

// RMS of each channel over a stretch of the disk file, as a fraction of full scale.
struct Levels {
    // Both are 0..1, where 1 is a 16-bit sample of 32768. The peak is taken over the two channels
    // together.
    double left = 0, right = 0;
    double peak = 0;
    // The louder channel, not a sum or an average: left 0.01 and right 0.04 give 0.04. A bound on
    // silence therefore holds for each channel.
    double both() const { return std::max(left, right); }
};

// Tests note an offset with Written(), play something while Run() lets real time pass, then
// Measure() the stretch of the file between two offsets. Only frames of world_ are driven here; a
// test with a second world needs its own loop.
class AudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = std::filesystem::path(::testing::TempDir()) /
                ("velkor_audio_" + std::to_string(::getpid()) + ".raw");
        // SDL reads both variables when it opens the audio device, so they must be set before
        // Attach().
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
        std::string error;
        audio_ = AudioSystem::Attach(world_, error);
        ASSERT_NE(audio_, nullptr) << error;
        int rate = 0, channels = 0;
        Uint16 format = 0;
        // Signed 16-bit stereo makes one frame 4 bytes. The rounding in Written(), the stride in
        // Measure() and the lengths worked out as alen / (4 * rate) all rest on these two checks.
        ASSERT_TRUE(Mix_QuerySpec(&rate, &format, &channels));
        ASSERT_EQ(format, AUDIO_S16SYS);
        ASSERT_EQ(channels, 2);
        rate_ = rate;
        listener_ = &world_.CreateObject("Listener");
        listener_->AddComponent<platform::AudioListener>();
    }
    // The device stays open to the end of the process; the file can go now.
    void TearDown() override { std::filesystem::remove(file_); }

    // Only sets the source up; the caller still has to call Play(). The reference is to a
    // component of an object in world_, so it must not be used once that object is destroyed.
    AudioSource& Source(const std::string& name, common::Vec2 at, platform::AudioClipRef clip,
                        bool loop = false) {
        platform::GameObject& o = world_.CreateObject(name);
        o.transform().SetPosition(at);
        auto& s = o.AddComponent<AudioSource>();
        s.clip = std::move(clip);
        s.loop = loop;
        return s;
    }
    static platform::AudioClipRef Clip(const char* path) { return platform::Assets::Load<AudioClip>(path); }

    // Frames at 60 Hz for `seconds` of real time (the disk driver plays in real time).
    void Run(double seconds) {
        // The limit is real time, while each pass moves the world 1/60 s and waits 10 ms. Run(0.3)
        // is thus at most about 30 frames, or 0.5 s of world time. Real time is what counts for
        // the file.
        const uint64_t end = SDL_GetTicks64() + uint64_t(seconds * 1000);
        while (SDL_GetTicks64() < end) {
            world_.Frame(1.0 / 60);
            SDL_Delay(10);
        }
    }
    // Until nothing sounds, at most `limit` seconds, then two buffers more so the last is written.
    void RunUntilQuiet(double limit = 1.5) {
        const uint64_t end = SDL_GetTicks64() + uint64_t(limit * 1000);
        // Frames go on during the wait, and the limit ends it when a sound never stops, such as a
        // loop. With no active voice the loop is skipped, so a caller must first let a started
        // sound get its voice.
        while (audio_->activeVoices() > 0 && SDL_GetTicks64() < end) {
            world_.Frame(1.0 / 60);
            SDL_Delay(10);
        }
        Run(0.06);
    }
    uintmax_t Written() const {
        std::error_code ec;
        // The error code keeps a file that does not exist yet from throwing; it counts as 0 bytes.
        // Clearing the two low bits drops a half-written frame: 4099 becomes 4096. Offsets from
        // here can therefore be passed to Measure() directly.
        const uintmax_t n = std::filesystem::file_size(file_, ec);
        return ec ? 0 : n & ~uintmax_t{3};
    }
    // Both offsets are in bytes, and from must be a multiple of 4, or left and right would be read
    // from the wrong halves of the samples.
    Levels Measure(uintmax_t from, uintmax_t to) const {
        std::ifstream in(file_, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The end is cut back to the whole frames really in the file, so the copy below cannot run
        // past the bytes read.
        to = std::min<uintmax_t>(to, bytes.size() & ~uintmax_t{3});
        double l = 0, r = 0;
        int peak = 0;
        size_t frames = 0;
        for (uintmax_t at = from; at + 4 <= to; at += 4, ++frames) {
            int16_t s[2];
            std::memcpy(s, bytes.data() + at, 4);
            // Summed as double because squares soon outgrow an int: two samples of 32767 already
            // give 2147352578, close to its limit of 2147483647.
            l += double(s[0]) * s[0];
            r += double(s[1]) * s[1];
            // Widened to int before abs, so that -32768 gives 32768 and a peak of exactly 1.
            peak = std::max({peak, std::abs(int(s[0])), std::abs(int(s[1]))});
        }
        // An empty stretch gives zeros instead of a division by zero.
        if (!frames) return {};
        return {std::sqrt(l / frames) / 32768, std::sqrt(r / frames) / 32768, peak / 32768.0};
    }

    // Never the player's own preferences: their volumes would steer these sounds.
    platform::World world_{platform::WorldOptions{.name = "audio", .prefsPath = "/nonexistent/prefs.json"}};
    AudioSystem* audio_ = nullptr;
    platform::GameObject* listener_ = nullptr;
    std::filesystem::path file_;
    int rate_ = 0;
};

// One sound at a time: each case plays, is measured over its own stretch of the file, and has its
// object destroyed before the next starts, so no level includes another case's sound. The checks
// after the loop pick cases by index, so the order of the table matters.
TEST_F(AudioSystemTest, PlaysByDistanceSideAndStateIntoTheDevice) {
    struct Case {
        const char* name;
        const char* clip;
        common::Vec2 at;
        bool loop;
        Levels heard;        // while it plays
        Levels afterStop{};  // loops: after Stop()
    };
    // Near and far differ only in distance, right and left only in side, so each comparison below
    // tests one thing. All four use the same clip.
    Case cases[] = {
        {"near", kShot, {0, 1}, false, {}},  {"far", kShot, {0, 30}, false, {}},
        {"right", kShot, {8, 0}, false, {}}, {"left", kShot, {-8, 0}, false, {}},
        {"loop", kLoop, {0, 1}, true, {}},   {"missing", kMissing, {0, 1}, false, {}},
    };
    Run(0.1);
    for (Case& c : cases) {
        // The missing clip is built by hand with a length of 0.2 instead of being loaded, so the
        // first to find no file behind it is the playback.
        platform::AudioClipRef clip =
            c.clip == kMissing ? std::make_shared<AudioClip>(kMissing, 0.2f) : Clip(c.clip);
        AudioSource& s = Source(c.name, c.at, clip, c.loop);
        // Taken before Play(), so the start of the sound lies inside the measured stretch.
        const uintmax_t start = Written();
        s.Play();
        if (c.loop) {
            Run(0.3);
            const uintmax_t playing = Written();
            s.Stop();
            // Sound already mixed when Stop() came may still be on its way to the file. These 0.08
            // s belong to neither measurement; without them the tail would count as sound after
            // the stop.
            Run(0.08);
            const uintmax_t stopped = Written();
            Run(0.15);
            c.heard = Measure(start, playing);
            c.afterStop = Measure(stopped, Written());
        } else {
            // Gives the source frames in which to get a voice, since RunUntilQuiet() would
            // otherwise find nothing active and end early.
            Run(0.05);
            if (c.clip == kMissing) s.Play();  // a second try must not log again
            RunUntilQuiet();
            c.heard = Measure(start, Written());
        }
        world_.Destroy(&s.gameObject());
        world_.Frame(1.0 / 60);
        std::printf("%-8s rms left %.4f right %.4f, peak %.4f (after stop: rms %.4f)\n", c.name, c.heard.left,
                    c.heard.right, c.heard.peak, c.afterStop.both());
    }
    const auto& near = cases[0].heard;
    const auto& far = cases[1].heard;
    const auto& right = cases[2].heard;
    const auto& left = cases[3].heard;
    EXPECT_GT(near.both(), 0.02) << "a gunshot next to the listener is clearly heard";
    // Together with the next check this brackets the distant shot: if near measures 0.06, far must
    // lie above 0.001 and below 0.02.
    EXPECT_GT(near.both(), 3 * far.both()) << "the same gunshot far away is much quieter";
    EXPECT_GT(far.both(), 0.001) << "but still heard";
    EXPECT_NEAR(near.left, near.right, 0.2 * near.both()) << "a sound straight ahead is centred";
    EXPECT_GT(right.right, 2 * right.left) << "a sound to the right is louder on the right";
    EXPECT_GT(left.left, 2 * left.right);
    EXPECT_GT(cases[4].heard.both(), 0.02) << "the loop sounds while playing";
    EXPECT_LT(cases[4].afterStop.both(), 0.0005) << "and is silent once stopped";
    EXPECT_LT(cases[5].heard.both(), 0.0005) << "a missing clip is silent";
    // Play() was called twice on this clip, so a count of 1 shows that the second call added no
    // line.
    EXPECT_EQ(world_.log().Count(kMissing), 1) << "and logged once, by name";
}

TEST_F(AudioSystemTest, TheMusicVolumeTurnsMusicDownAsItPlaysAndLeavesEffectsAlone) {
    audio_->SetMusicVolume(0);
    AudioSource& music = Source("music", {}, Clip("sounds/music/main_menu_decoy.ogg"));
    music.spatial = false;
    AudioSource& shot = Source("shot", {0, 1}, Clip(kShot));
    Run(0.1);
    uintmax_t from = Written();
    music.Play();
    Run(0.25);
    // Skips 8192 bytes, which are 2048 frames of 4 bytes, so that audio from around the start is
    // left out. The skip is a multiple of 4 and keeps the channels aligned.
    const Levels muted = Measure(from + 4096 * 2, Written());
    from = Written();
    shot.Play();
    Run(0.6);
    // The music is still playing here at volume 0, so what is measured is the shot alone.
    const Levels shotHeard = Measure(from, Written());
    from = Written();
    audio_->SetMusicVolume(1);
    Run(0.3);
    // The skip matters here: buffers mixed before the volume rose are still silent and would pull
    // the level down.
    const Levels up = Measure(from + 4096 * 2, Written());
    EXPECT_LT(muted.both(), 0.0005) << "music at volume 0 is silent";
    EXPECT_GT(shotHeard.both(), 0.02) << "while effects are heard";
    EXPECT_GT(up.both(), 0.01) << "and the music comes up while it plays";
    // The voice that was muted is still there: turning the volume to 0 did not end the music.
    EXPECT_EQ(audio_->VoicesOf(music), 1);
    EXPECT_EQ(audio_->VoicesOf(shot), 0) << "the shot played out meanwhile";
}

TEST_F(AudioSystemTest, TheStoredVolumesAreObeyedFromTheFirstFrameAndAsTheSlidersMove) {
    // Saved by an earlier start: effects at a quarter, music off.
    const std::filesystem::path prefs = std::filesystem::path(::testing::TempDir()) /
                                        ("velkor_audio_prefs_" + std::to_string(::getpid())) / "prefs.json";
    // A directory left by an earlier process with the same id would bring its own stored values.
    std::filesystem::remove_all(prefs.parent_path());
    {
        // The block ends this object's life before the world below opens the same file, and the
        // checked Flush() makes sure the values are on disk by then.
        platform::Preferences saved(prefs);
        saved.SetFloat("Settings.effectsVolume", 0.25f);
        saved.SetFloat("Settings.musicVolume", 0);
        ASSERT_TRUE(saved.Flush());
    }
    // A second world beside the fixture's, because the path of the preferences is given when a
    // world is made. Its sound goes to the same device, so Written() and Measure() still serve.
    platform::World player(platform::WorldOptions{.name = "player", .prefsPath = prefs});
    platform::World::Scope scope(player);
    std::string error;
    AudioSystem* audio = AudioSystem::Attach(player, error);
    ASSERT_NE(audio, nullptr) << error;
    player.CreateObject("Listener").AddComponent<platform::AudioListener>();
    // The same as Source() and Run() of the fixture, which work on world_ and cannot be used for
    // this world.
    auto source = [&](const char* name, common::Vec2 at, const char* clip) -> AudioSource& {
        platform::GameObject& o = player.CreateObject(name);
        o.transform().SetPosition(at);
        auto& s = o.AddComponent<AudioSource>();
        s.clip = Clip(clip);
        return s;
    };
    auto run = [&](double seconds) {
        const uint64_t end = SDL_GetTicks64() + uint64_t(seconds * 1000);
        while (SDL_GetTicks64() < end) {
            player.Frame(1.0 / 60);
            SDL_Delay(10);
        }
    };
    AudioSource& music = source("music", {}, "sounds/music/main_menu_decoy.ogg");
    music.spatial = false;
    AudioSource& shot = source("shot", {0, 1}, kShot);
    // Played at the first frame: the stored volumes must already hold then.
    music.Play();
    // No frame has run since Attach(), so a volume picked up only after the first frame would let
    // the start of the shot out at the wrong level.
    shot.Play();
    uintmax_t from = Written();
    run(0.6);
    const Levels quarter = Measure(from, Written());
    EXPECT_FLOAT_EQ(audio->effectsVolume(), 0.25f);
    EXPECT_EQ(audio->musicVolume(), 0.0f);

    // The effects slider moved up, as the settings menu stores it at every movement.
    player.prefs().SetFloat("Settings.effectsVolume", 1);
    run(0.1);
    shot.Play();
    from = Written();
    run(0.6);
    const Levels full = Measure(from, Written());
    ASSERT_GT(full.both(), 0.02);
    // Bounds around the expected quarter: if full measures 0.08, the quiet shot should be near
    // 0.02 and must lie between 0.008 and 0.032.
    EXPECT_LT(quarter.both(), full.both() * 0.4) << "a lower effects volume writes quieter samples";
    EXPECT_GT(quarter.both(), full.both() * 0.1) << "but not silence";

    // Only music now: silent at volume 0, heard once the music slider comes up.
    run(0.4);
    from = Written();
    run(0.3);
    // The shot has had its time to end, so any sound in this stretch would be the music.
    const Levels musicOff = Measure(from + 4096 * 2, Written());
    player.prefs().SetFloat("Settings.musicVolume", 1);
    run(0.1);
    from = Written();
    run(0.3);
    const Levels musicOn = Measure(from + 4096 * 2, Written());
    EXPECT_LT(musicOff.both(), 0.0005) << "music volume 0 silences the music";
    EXPECT_GT(musicOn.both(), 0.01);
    EXPECT_EQ(audio->VoicesOf(music), 1) << "it went on playing all along";
}

// Fills every channel with equally faint one-shots, then offers a fainter sound, a louder one, and
// finally a loud one against nothing but loops. Each step starts from the channels as the step
// before left them.
TEST_F(AudioSystemTest, ChannelsRunningOutCutTheFaintestOneShotAndNeverALoop) {
    // Long sounds so that nothing ends on its own while the test looks.
    const platform::AudioClipRef longClip = Clip("sounds/grenades/smoke.wav");
    std::vector<AudioSource*> far;
    for (int i = 0; i < AudioSystem::kChannels; ++i) {
        far.push_back(&Source("far", {0, 40}, longClip));
        far.back()->Play();
    }
    // A single frame hands out the voices without waiting in real time, so the clips have no time
    // to run out.
    world_.Frame(1.0 / 60);
    ASSERT_EQ(audio_->activeVoices(), AudioSystem::kChannels);

    // At 47 against 40 it is only slightly farther than the rest, which is enough to rank it last.
    AudioSource& faint = Source("fainter", {0, 47}, longClip);
    faint.Play();
    world_.Frame(1.0 / 60);
    EXPECT_EQ(audio_->VoicesOf(faint), 0) << "a newcomer fainter than everything playing gives way";

    AudioSource& shot = Source("shot", {0, 1}, Clip(kShot));
    shot.Play();
    world_.Frame(1.0 / 60);
    EXPECT_EQ(audio_->VoicesOf(shot), 1) << "a loud shot takes a faint sound's channel";
    // The total is unchanged, so the shot replaced one far sound and did not come on top of them.
    EXPECT_EQ(audio_->activeVoices(), AudioSystem::kChannels);

    // Frees the channel the shot had taken, so that all the far sources, including the one that
    // was cut, can hold a voice as loops.
    shot.Stop();
    for (AudioSource* s : far) {
        s->loop = true;
        s->Play();
    }
    world_.Frame(1.0 / 60);
    AudioSource& another = Source("another", {0, 1}, Clip(kShot));
    another.Play();
    world_.Frame(1.0 / 60);
    // This newcomer is far louder than the loops at distance 40, so loudness alone does not win a
    // channel.
    EXPECT_EQ(audio_->VoicesOf(another), 0) << "loops are never cut";
    int loops = 0;
    for (AudioSource* s : far) loops += audio_->VoicesOf(*s);
    EXPECT_EQ(loops, AudioSystem::kChannels);
}

TEST_F(AudioSystemTest, EverySoundFileDecodesAndPeaksUnderMinusOneDbfs) {
    const std::filesystem::path root = platform::Assets::Root();
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "sounds")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".wav" && ext != ".ogg") continue;
        ++files;
        // Asset paths are relative to the root with forward slashes, which generic_string() gives
        // on any platform.
        const std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
        SCOPED_TRACE(rel);
        const std::string bytes = platform::Assets::Read(rel);
        // SDL reads straight from the string's memory without copying it, so bytes must live until
        // the load is done. The final 1 has the mixer close the reader itself. The result is
        // already in the device's format, hence the cast to 16-bit samples below.
        Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1);
        ASSERT_NE(chunk, nullptr) << Mix_GetError();
        // Silence leaves this at 0, which the decibel check raises to 1 because the logarithm of 0
        // is not finite. The limit of -1 dB is about 0.891 of full scale, a peak of 29204.
        int peak = 0;
        const auto* samples = reinterpret_cast<const int16_t*>(chunk->abuf);
        for (Uint32 i = 0; i < chunk->alen / 2; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        Mix_FreeChunk(chunk);
        // As the device plays it: resampled to its rate, where sharp snaps overshoot their samples.
        EXPECT_LE(20 * std::log10(std::max(peak, 1) / 32768.0), -1.0);
        // The division gives 327, so the quietest file that passes peaks at 328, about a hundredth
        // of full scale.
        EXPECT_GT(peak, 32768 / 100) << "silent";
        EXPECT_NEAR(Clip(rel.c_str())->length(), double(chunk->alen) / (4.0 * rate_), 0.05);
    }
    // Without this, an empty or wrong sounds directory would pass with nothing checked.
    EXPECT_GT(files, 50);
}

TEST_F(AudioSystemTest, TheMenuMusicIsOggWhoseLengthIsKnownHeadlessAndItPlays) {
    const char* const music = "sounds/music/main_menu.ogg";
    const float length = Clip(music)->length();
    EXPECT_GE(length, 20);
    EXPECT_LE(length, 40);
    const std::string bytes = platform::Assets::Read(music);
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1);
    ASSERT_NE(chunk, nullptr) << Mix_GetError();
    // Compares the clip's own length with the decoded one: at 44100 Hz, 30 s would be 5292000
    // bytes, and 5292000 / (4 * 44100) is 30 again.
    EXPECT_NEAR(double(chunk->alen) / (4.0 * rate_), length, 0.05);
    Mix_FreeChunk(chunk);

    // The main menu's music object starts it on its own, heard wherever the listener is.
    platform::GameObject& bgm =
        world_.Instantiate("templates/sounds/main_menu_bgm.json", common::Vec3(100, 100, 0));
    // Nothing here calls Play(); one frame has to be enough for the object to start its source.
    world_.Frame(1.0 / 60);
    EXPECT_EQ(audio_->VoicesOf(*bgm.GetComponent<AudioSource>()), 1);
}

}  // namespace
}  // namespace client

namespace client {
namespace {

TEST(AudioSystemAttach, WithoutADeviceItSaysWhyAndTheGameGoesOnSilent) {
    // The device is opened once per process; run alone (as ctest runs each case) this is the first try.
    if (SDL_WasInit(SDL_INIT_AUDIO)) GTEST_SKIP() << "a device is already open in this process";
    // SDL finds no driver of this name, so opening the device fails on any machine.
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    platform::World world;
    std::string error;
    EXPECT_EQ(AudioSystem::Attach(world, error), nullptr);
    EXPECT_NE(error.find("no audio device"), std::string::npos) << error;
    std::string again;
    // A second try must fail with the same words, not succeed or leave the message empty.
    EXPECT_EQ(AudioSystem::Attach(world, again), nullptr);
    EXPECT_EQ(again, error);
    auto& o = world.CreateObject("Shot");
    auto& s = o.AddComponent<platform::AudioSource>();
    s.clip = platform::Assets::Load<platform::AudioClip>(kShot);
    s.Play();
    world.Advance(0.1);
    // Checked at half of the 0.1 s advanced, which leaves room for how the world splits that time
    // into steps.
    EXPECT_GT(s.time(), 0.05f) << "the model runs on as on a server";
}

}  // namespace
}  // namespace client
