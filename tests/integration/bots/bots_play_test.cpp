// Bots on their own: a server world and bot worlds over the simulated network find, see and kill
// each other in the free-respawn mode, and play a retake round to a win.
#include <gtest/gtest.h>

#include "bots/bot.h"
#include "bots/mind.h"
#include "integration/bots/bot_match.h"
#include "match/players_spawn.h"
#include "match/retake_mode.h"
#include "platform/net/network_manager.h"

namespace {

using bottest::BotMatch;

TEST(BotsPlay, BotsHuntAndKillEachOtherInTheFreeRespawnMode) {
    BotMatch m("scenes/respawn.json");
    for (int i = 0; i < 3; ++i) m.AddBot(0.6f);
    auto* mode = [&] {
        platform::World::Scope s(m.server->world());
        return m.server->world().FindObjectOfType<match::PlayersSpawn>();
    }();
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(m.RunUntil([&] { return m.server->net().ConnectedClientsIds().size() == 3; }, 10))
        << nettest::Harness::Dump(*m.server);
    int deaths = 0;
    size_t waiting = 0;
    const bool killed = m.RunUntil(
        [&] {
            const size_t now = mode->respawnClientIds().size();
            if (now > waiting) deaths += static_cast<int>(now - waiting);
            waiting = now;
            return deaths >= 3;
        },
        240);
    EXPECT_TRUE(killed) << "deaths: " << deaths << "\n" << nettest::Harness::Dump(*m.server);
    // Every bot found its way somewhere and looked at somebody.
    for (auto& bot : m.bots) {
        const bots::BotBrain* brain = bots::FindBrain(*bot);
        ASSERT_NE(brain, nullptr);
        ASSERT_NE(brain->mind(), nullptr);
        EXPECT_FALSE(brain->mind()->grid().empty());
    }
}

TEST(BotsPlay, BotsPlayARetakeRoundToAWin) {
    BotMatch m("scenes/retake.json");
    for (int i = 0; i < 4; ++i) m.AddBot(0.5f);
    ASSERT_TRUE(m.RunUntil([&] { return m.SawHint("回合开始！"); }, 40)) << nettest::Harness::Dump(*m.server);
    // Each bot knows its round loadout from its own client's inventory notices.
    for (auto& bot : m.bots) {
        const bots::Mind* mind = bots::FindBrain(*bot)->mind();
        ASSERT_NE(mind, nullptr);
        EXPECT_TRUE(mind->inventory().hasColdWeapon()) << bot->name();
        EXPECT_TRUE(mind->inventory().mainWeapon() || mind->inventory().secondWeapon()) << bot->name();
    }
    const bool won =
        m.RunUntil([&] { return m.SawHint("反恐精英获得胜利！") || m.SawHint("恐怖分子获得胜利！"); }, 150);
    EXPECT_TRUE(won) << nettest::Harness::Dump(*m.server);
    EXPECT_TRUE(m.SawHint("回合开始！"));
}

}  // namespace
