// The two game scenes load with the map, and their game mode finds its spawn points.
#include <gtest/gtest.h>

#include "integration/match/match_fixture.h"
#include "items/item_manage.h"
#include "match/players_spawn.h"
#include "match/retake_mode.h"

using matchtest::Match;

// Loads the two game scenes into a dedicated server through Match and checks that each mode object
// is wired to its spawn points. The points are counted on the server's transform tree first, and
// clients join only afterwards, so a scene with missing points stops at an ASSERT before a
// character is asked for. The last checks go through a real connection, which shows that the mode
// puts a character on those points.
TEST(GameScenes, TheRetakeSceneRunsItsModeOnTheMapsPoints) {
    Match m("scenes/retake.json");
    auto* mode = m.OnServer([&] { return (*m.server)->FindObjectOfType<match::RetakeMode>(); });
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(mode->warmUpSpawnPoints && mode->retakeSpawnPoints);
    EXPECT_GE(mode->warmUpSpawnPoints->transform().childCount(), 10);
    const auto& sites = mode->retakeSpawnPoints->transform();
    ASSERT_GE(sites.childCount(), 2);
    for (auto* site : sites.children()) {
        SCOPED_TRACE(site->gameObject().name);
        EXPECT_GE(match::RetakeMode::GetSpawnPoints(site->Find("CT")).size(), 5u);
        EXPECT_GE(match::RetakeMode::GetSpawnPoints(site->Find("T")).size(), 4u);
        EXPECT_GE(match::RetakeMode::GetSpawnPoints(site->Find("Bomb")).size(), 1u);
    }
    for (int i = 0; i < 3; ++i) m.Connect();
    // Outlasts the countdown of about ten seconds that the third connection starts and the freeze
    // of about five after it.
    m.Run(16);
    EXPECT_EQ(mode->roundState(), match::RetakeMode::RoundState::Playing)
        << nettest::Harness::Dump(*m.server);
    EXPECT_EQ(mode->CounterTerroristsCount(), 2);
    for (auto* c : m.clients) {
        platform::GameObject* o = m.CharacterOf(*c);
        ASSERT_NE(o, nullptr);
        EXPECT_NE(o->GetComponent<items::ItemManage>()->coldWeapon(), nullptr);
    }
}

TEST(GameScenes, TheRespawnSceneSpawnsEveryClient) {
    Match m("scenes/respawn.json");
    auto* mode = m.OnServer([&] { return (*m.server)->FindObjectOfType<match::PlayersSpawn>(); });
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(mode->spawnPoints);
    EXPECT_GE(mode->spawnPoints->transform().childCount(), 1);

    auto& c = m.Connect();
    EXPECT_NE(m.CharacterOf(c), nullptr);
}
