// The mixer backend on a client of a real retake match: the scene's own templates, the binder's
// listener on the client's character, sounds coming and going with the game's objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "client/audio/audio_system.h"
#include "integration/match/match_fixture.h"

namespace {

TEST(AudioInAMatch, AClientHearsTheMatchFromItsCharacterWithEveryClipDecoded) {
    const auto file = std::filesystem::path(::testing::TempDir()) /
                      ("velkor_audio_match_" + std::to_string(::getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    matchtest::Match m("scenes/retake.json");
    nettest::Peer& c = m.Connect();
    std::string error;
    client::AudioSystem* audio = client::AudioSystem::Attach(c.world(), error);
    ASSERT_NE(audio, nullptr) << error;
    m.Connect();
    m.Connect();
    int most = 0;
    const double end = m.h.now() + 16;
    while (m.h.now() < end) {
        m.Step();
        most = std::max(most, audio->activeVoices());
    }
    EXPECT_GT(most, 0) << "spawns, the round's start and the planted bomb are heard";
    platform::GameObject* own = m.CharacterOf(c);
    ASSERT_NE(own, nullptr);
    EXPECT_LT((audio->listenerPosition() - own->transform().position().xy()).Length(), 0.5f)
        << "heard from the client's own character";
    EXPECT_EQ(c.log().Count("cannot be played"), 0) << nettest::Harness::Dump(c);
    std::filesystem::remove(file);
}

}  // namespace
