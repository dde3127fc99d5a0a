// Bots as processes against the dedicated server over loopback UDP: the velkor-bot program plays a
// retake round to its win hint and stops cleanly, bots join the free-respawn mode, and a bot that
// leaves mid-round leaves the side counts right. How rounds end (a defuse, an explosion) and the
// respawn delay depend on play and are checked in the seeded simulator and the match tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bots/bot.h"
#include "e2e/support/child_process.h"
#include "e2e/support/fast_assets.h"
#include "e2e/support/real_time.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/ui/widgets.h"
#include "presentation/ui_updater.h"
#include "session/player_info.h"

namespace {

const char* const kCtWin = "反恐精英获得胜利！";
const char* const kTWin = "恐怖分子获得胜利！";
const char* const kRoundStart = "回合开始！";

std::filesystem::path TempFolder() {
    return e2e::ScratchFolder("bots");
}

// The tests wait for the children's info lines, which the test environment's log level would hide.
// `assets` (when given) is the child's assets folder.
std::unique_ptr<e2e::ChildProcess> Start(const std::string& binary, const std::vector<std::string>& args,
                                         const std::string& assets = {}) {
    std::map<std::string, std::string> saved;
    std::map<std::string, std::string> env{{"VELKOR_LOG_LEVEL", "info"}};
    if (!assets.empty()) env["VELKOR_ASSETS"] = assets;
    for (auto& [key, value] : env) {
        const char* old = std::getenv(key.c_str());
        saved[key] = old ? old : "";
        ::setenv(key.c_str(), value.c_str(), 1);
    }
    auto child = std::make_unique<e2e::ChildProcess>(binary, args);
    for (auto& [key, value] : saved)
        if (value.empty())
            ::unsetenv(key.c_str());
        else
            ::setenv(key.c_str(), value.c_str(), 1);
    return child;
}

std::string FastRetakeAssets() {
    const std::string assets = e2e::FastRetakeAssets(TempFolder());
    EXPECT_FALSE(assets.empty())
        << "the retake scene or the bomb no longer has the timings the test shortens";
    return assets;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// One played round as the first bot's HUD echo shows it.
struct Round {
    std::string winner;  // the win hint, empty while the round is on
};

std::vector<Round> RoundsIn(const std::string& output) {
    std::vector<Round> rounds;
    for (const std::string& line : Lines(output)) {
        if (line.find(std::string("hint: ") + kRoundStart) != std::string::npos) rounds.emplace_back();
        if (rounds.empty()) continue;
        for (const char* win : {kCtWin, kTWin})
            if (line.find(std::string("hint: ") + win) != std::string::npos && rounds.back().winner.empty())
                rounds.back().winner = win;
    }
    return rounds;
}

// A bot world inside the test process, over UDP like any other client.
struct Bot {
    std::unique_ptr<platform::World> world;
    std::string nickname;
    Bot(uint16_t port, int number, const std::string& scene) {
        bots::BotWorldOptions o;
        o.name = "e2e-bot-" + std::to_string(number);
        o.nickname = nickname = "Bot " + std::to_string(number);
        o.scene = scene;
        o.seed = 7000 + static_cast<uint64_t>(number);
        o.prefsPath = TempFolder() / o.name / "prefs.json";
        o.port = port;
        world = bots::CreateBotWorld(std::move(o));
    }
    platform::NetworkManager& net() { return world->Get<platform::NetworkManager>(); }
    platform::GameObject* Own() {
        platform::World::Scope scope(*world);
        if (!net().IsConnectedClient()) return nullptr;
        auto* no = net().GetPlayerNetworkObject(net().LocalClientId());
        return no ? &no->gameObject() : nullptr;
    }
    common::Team Side() {
        platform::World::Scope scope(*world);
        auto* r = session::PlayerInfo::ClientInstance();
        return r ? r->teamSide.Value() : common::Team::None;
    }
    std::string Text(platform::Ref<platform::Text> presentation::UIUpdater::*field) {
        platform::World::Scope scope(*world);
        auto* ui = presentation::UIUpdater::Instance();
        platform::Text* t = ui ? (ui->*field).get() : nullptr;
        return t ? t->text : "";
    }
    std::string Hint() { return Text(&presentation::UIUpdater::serverHint); }
    std::string StayingHint() { return Text(&presentation::UIUpdater::serverHintStay); }
};

// Steps the bots in real time until `done` (at most `seconds`).
bool RunBots(const std::vector<Bot*>& bots, const std::function<bool()>& done, double seconds) {
    return e2e::RunRealTime(
        [&] {
            for (Bot* b : bots) b->world->Frame(1.0 / 60);
        },
        done, seconds);
}

}  // namespace

TEST(BotMatch, VelkorBotPlaysARetakeRoundToItsWinHintAndStopsCleanly) {
    const uint16_t port = e2e::PickPort(61);
    auto server =
        Start(VELKOR_SERVER_BINARY,
              {"-mode", "retake", "-min", "2", "-port", std::to_string(port), "-url", "127.0.0.1:9/none"},
              FastRetakeAssets());
    ASSERT_TRUE(server->WaitFor("server start on port", 15)) << server->Output();
    auto bots =
        Start(VELKOR_BOT_BINARY, {"-connect", "127.0.0.1:" + std::to_string(port), "-count", "2", "-print"});
    ASSERT_TRUE(bots->WaitFor("Bot 2 connected", 15)) << bots->Output();

    // Two bots are enough for a round, and cheap enough to keep real time on a busy machine. A round
    // lasts at most 2 s of freeze, the 15 s bomb and its launch; the next one starts 2 s after the win.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (RoundsIn(bots->Output()).size() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string output = bots->Output();
    const auto rounds = RoundsIn(output);
    ASSERT_GE(rounds.size(), 2u) << "no second round started\n" << output;
    EXPECT_FALSE(rounds[0].winner.empty()) << "the first round ended without a win hint\n" << output;

    EXPECT_EQ(bots->Stop(), 0);
    EXPECT_TRUE(server->WaitFor("disconnected", 5)) << server->Output();
}

TEST(BotMatch, FourBotsJoinTheFreeRespawnModeAndEachGetsACharacter) {
    const uint16_t port = e2e::PickPort(62);
    auto server = Start(VELKOR_SERVER_BINARY,
                        {"-mode", "respawn", "-port", std::to_string(port), "-url", "127.0.0.1:9/none"});
    ASSERT_TRUE(server->WaitFor("server start on port", 15)) << server->Output();
    std::vector<std::unique_ptr<Bot>> owned;
    std::vector<Bot*> bots;
    for (int i = 1; i <= 4; ++i)
        bots.push_back(owned.emplace_back(std::make_unique<Bot>(port, i, "scenes/respawn.json")).get());
    EXPECT_TRUE(RunBots(
        bots, [&] { return std::all_of(bots.begin(), bots.end(), [](Bot* b) { return b->Own(); }); }, 15))
        << server->Output();
    // No rounds in this mode: nobody is put on a side.
    for (Bot* b : bots) EXPECT_EQ(b->Side(), common::Team::None) << b->nickname;
}

TEST(BotMatch, ABotThatLeavesMidRoundLeavesTheSideCountsRight) {
    const uint16_t port = e2e::PickPort(63);
    auto server =
        Start(VELKOR_SERVER_BINARY,
              {"-mode", "retake", "-min", "3", "-port", std::to_string(port), "-url", "127.0.0.1:9/none"},
              FastRetakeAssets());
    ASSERT_TRUE(server->WaitFor("server start on port", 15)) << server->Output();
    std::vector<std::unique_ptr<Bot>> owned;
    std::vector<Bot*> bots;
    for (int i = 1; i <= 4; ++i)
        bots.push_back(owned.emplace_back(std::make_unique<Bot>(port, i, "scenes/retake.json")).get());
    ASSERT_TRUE(RunBots(
        bots, [&] { return bots[0]->Hint() == kRoundStart; }, 30))
        << server->Output();
    ASSERT_TRUE(RunBots(
        bots, [&] { return std::all_of(bots.begin(), bots.end(), [](Bot* b) { return b->Own(); }); }, 2));

    std::map<common::Team, int> sides;
    for (Bot* b : bots) ++sides[b->Side()];
    ASSERT_EQ(sides[common::Team::CounterTerrorists] + sides[common::Team::Terrorist], 4);
    // The leaver comes from a side that keeps a player, so that the round goes on and shows the count.
    auto leaver = std::find_if(bots.begin(), bots.end(), [&](Bot* b) { return sides[b->Side()] >= 2; });
    ASSERT_NE(leaver, bots.end());
    Bot* gone = *leaver;
    bots.erase(leaver);
    {
        platform::World::Scope scope(*gone->world);
        gone->net().Shutdown();
    }
    RunBots(
        {gone}, [&] { return !gone->net().transport().closing(); }, 2);
    owned.erase(std::find_if(owned.begin(), owned.end(), [&](auto& b) { return b.get() == gone; }));

    // The count line the server sends must match the characters still standing on each side.
    auto expected = [&] {
        int ct = 0, t = 0;
        for (Bot* b : bots)
            if (b->Own()) (b->Side() == common::Team::CounterTerrorists ? ct : t)++;
        return std::to_string(ct) + " CT Vs " + std::to_string(t) + " T";
    };
    EXPECT_TRUE(RunBots(
        bots, [&] { return bots[0]->StayingHint() == expected(); }, 15))
        << "count line \"" << bots[0]->StayingHint() << "\", standing " << expected() << "\n"
        << server->Output();
    EXPECT_TRUE(server->WaitFor("disconnected", 5));
}

TEST(BotMatch, VelkorBotNamesABadOptionAndStopsWithStatusTwo) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-count", "0"}, "invalid value for -count: \"0\" (expected 1..256)"},
        {{"-skill", "1.5"}, "invalid value for -skill: \"1.5\" (expected a number from 0 to 1)"},
        {{"-connect", "localhost"}, "invalid value for -connect: \"localhost\" (expected HOST:PORT"},
        {{"-mode", "deathmatch"}, "invalid value for -mode: \"deathmatch\" (expected retake or respawn)"},
        {{"-speed", "3"}, "unknown option: \"-speed\""},
        {{"-count"}, "missing value for -count"},
    };
    for (const auto& [args, message] : cases) {
        e2e::ChildProcess bad(VELKOR_BOT_BINARY, args);
        EXPECT_EQ(bad.Wait(10), 2);
        EXPECT_NE(bad.Output().find(message), std::string::npos) << bad.Output();
    }
    e2e::ChildProcess help(VELKOR_BOT_BINARY, {"-help"});
    EXPECT_EQ(help.Wait(10), 0);
    EXPECT_NE(help.Output().find("-connect HOST:PORT"), std::string::npos);
}
