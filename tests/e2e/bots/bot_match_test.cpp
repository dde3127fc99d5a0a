// Bots playing real matches against the dedicated server over loopback UDP: rounds of the retake mode
// played to their ends, the free-respawn mode's kills and respawns, and a bot that leaves mid-round.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bots/bot.h"
#include "e2e/support/child_process.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/ui/widgets.h"
#include "presentation/kill_info.h"
#include "presentation/ui_updater.h"
#include "session/player_info.h"

namespace {

const char* const kCtWin = "反恐精英获得胜利！";
const char* const kTWin = "恐怖分子获得胜利！";
const char* const kRoundStart = "回合开始！";

std::filesystem::path TempFolder() {
    // Removed when the test program ends.
    static struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("velkor-e2e-bots-" + std::to_string(::getpid()));
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } folder;
    std::filesystem::create_directories(folder.path);
    return folder.path;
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

// An assets folder for the server: a copy of the game's own (2 MB) whose "scenes/retake.json" has short
// pauses (countdown, freeze, round end) so that three rounds fit in a couple of
// minutes; the bomb keeps its own timer. Only server-side tuning differs from the scene the bots load,
// and the path stays the same, since scene objects are matched by scene path.
std::string FastRetakeAssets() {
    namespace fs = std::filesystem;
    const char* env = std::getenv("VELKOR_ASSETS");
    const fs::path real = fs::absolute(env ? env : "assets");
    const fs::path root = TempFolder() / "assets";
    if (fs::exists(root / "scenes" / "retake.json")) return root.string();
    // A copy, not links: folder listings give paths relative to the root they really lie under.
    fs::copy(real, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ifstream in(real / "scenes" / "retake.json");
    nlohmann::json scene = nlohmann::json::parse(in);
    bool found = false;
    for (auto& o : scene["objects"])
        if (o.value("template", "") == "templates/match/retake_mode.json") {
            o["overrides"] = {
                {"RetakeMode", {{"countDownTime", 3}, {"roundFreezingTime", 2}, {"roundEndingTime", 2}}}};
            found = true;
        }
    EXPECT_TRUE(found) << "the retake scene no longer includes the retake mode template";
    std::ofstream(root / "scenes" / "retake.json", std::ios::trunc) << scene.dump(1);
    return root.string();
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
    bool allCtsDown = false;
};

std::vector<Round> RoundsIn(const std::string& output) {
    std::vector<Round> rounds;
    for (const std::string& line : Lines(output)) {
        if (line.find(std::string("hint: ") + kRoundStart) != std::string::npos) rounds.emplace_back();
        if (rounds.empty()) continue;
        // The last counter-terrorist's death ends the round before its count line comes.
        if (line.find("status: 0 CT Vs") != std::string::npos) rounds.back().allCtsDown = true;
        for (const char* win : {kCtWin, kTWin})
            if (line.find(std::string("hint: ") + win) != std::string::npos && rounds.back().winner.empty())
                rounds.back().winner = win;
    }
    return rounds;
}

int Finished(const std::vector<Round>& rounds) {
    return static_cast<int>(
        std::count_if(rounds.begin(), rounds.end(), [](const Round& r) { return !r.winner.empty(); }));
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

// Steps the bots in real time at 60 frames a second until `done` (at most `seconds`).
bool RunBots(const std::vector<Bot*>& bots, const std::function<bool()>& done, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    auto next = Clock::now();
    while (Clock::now() < until) {
        for (Bot* b : bots) b->world->Frame(1.0 / 60);
        if (done()) return true;
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        if (Clock::now() > next + std::chrono::milliseconds(100)) next = Clock::now();
    }
    return false;
}

}  // namespace

TEST(BotMatch, SixBotsPlayThreeRetakeRoundsToAWinEachWithADefuseOrAnExplosion) {
    const uint16_t port = e2e::PickPort(61);
    auto server = Start(VELKOR_SERVER_BINARY,
                        {"-mode", "retake", "-port", std::to_string(port), "-url", "127.0.0.1:9/none"},
                        FastRetakeAssets());
    ASSERT_TRUE(server->WaitFor("server start on port", 15)) << server->Output();
    auto bots =
        Start(VELKOR_BOT_BINARY, {"-connect", "127.0.0.1:" + std::to_string(port), "-count", "6", "-print"});
    ASSERT_TRUE(bots->WaitFor("Bot 6 connected", 15)) << bots->Output();

    // Three rounds, then more until one ends by a defuse or an explosion (eliminations may decide the
    // first three): a round lasts at most 2 + 45 + 2 s, when the bomb runs its whole timer.
    auto defusesOrExplosions = [](const std::vector<Round>& rounds) {
        // Counter-terrorists win only by defusing; terrorists win by the explosion or by leaving none.
        return std::count_if(rounds.begin(), rounds.end(), [](const Round& r) {
            return r.winner == kCtWin || (r.winner == kTWin && !r.allCtsDown);
        });
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (;;) {
        const auto rounds = RoundsIn(bots->Output());
        if ((Finished(rounds) >= 3 && defusesOrExplosions(rounds) >= 1) ||
            std::chrono::steady_clock::now() > until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string output = bots->Output();
    const auto rounds = RoundsIn(output);
    ASSERT_GE(Finished(rounds), 3) << output;
    // Every round but one still being played ended with a win hint.
    for (size_t i = 0; i + 1 < rounds.size(); ++i)
        EXPECT_FALSE(rounds[i].winner.empty()) << "round " << i + 1 << " ended without a win hint\n"
                                               << output;
    EXPECT_GE(defusesOrExplosions(rounds), 1) << output;
    EXPECT_EQ(bots->Stop(), 0);
    EXPECT_NE(server->Output().find("disconnected"), std::string::npos) << server->Output();
}

TEST(BotMatch, FourBotsInFreeRespawnKillAndComeBackTwentySecondsAfterEachDeath) {
    const uint16_t port = e2e::PickPort(62);
    auto server = Start(VELKOR_SERVER_BINARY,
                        {"-mode", "respawn", "-port", std::to_string(port), "-url", "127.0.0.1:9/none"});
    ASSERT_TRUE(server->WaitFor("server start on port", 15)) << server->Output();
    std::vector<std::unique_ptr<Bot>> owned;
    std::vector<Bot*> bots;
    for (int i = 1; i <= 4; ++i)
        bots.push_back(owned.emplace_back(std::make_unique<Bot>(port, i, "scenes/respawn.json")).get());
    ASSERT_TRUE(RunBots(
        bots, [&] { return std::all_of(bots.begin(), bots.end(), [](Bot* b) { return b->Own(); }); }, 15))
        << server->Output();

    struct Life {
        bool present = true;
        double diedAt = -1;
    };
    std::map<Bot*, Life> lives;
    std::vector<double> delays;
    int unreturned = 0;
    std::vector<platform::Ref<presentation::KillInfo>> feed;
    std::vector<std::string> killLines;
    auto observe = [&] {
        for (Bot* b : bots) {
            Life& life = lives[b];
            const bool present = b->Own() != nullptr;
            const double now = b->net().EstimatedServerTime();
            if (life.present && !present) life.diedAt = now;
            if (!life.present && present && life.diedAt >= 0) delays.push_back(now - life.diedAt);
            life.present = present;
        }
        platform::World::Scope scope(*bots[0]->world);
        for (auto* k : bots[0]->world->FindObjectsOfType<presentation::KillInfo>(true)) {
            if (std::any_of(feed.begin(), feed.end(), [&](const auto& r) { return r.get() == k; })) continue;
            feed.emplace_back(k);
            killLines.push_back((k->name1Text ? k->name1Text->text : "") + " > " +
                                (k->name2Text ? k->name2Text->text : ""));
        }
        // Two deaths seen through to their respawns show the timer twice.
        return delays.size() >= 2;
    };
    RunBots(bots, observe, 110);
    for (auto& [b, life] : lives)
        if (!life.present && life.diedAt >= 0 && b->net().EstimatedServerTime() - life.diedAt > 21)
            ++unreturned;

    ASSERT_GE(delays.size(), 1u) << "no bot died and came back\n" << server->Output();
    for (double d : delays) EXPECT_NEAR(d, 20.0, 0.75);
    EXPECT_EQ(unreturned, 0);
    ASSERT_FALSE(killLines.empty()) << "deaths but no kill feed line";
    for (const std::string& line : killLines) EXPECT_EQ(line.rfind("Bot ", 0), 0u) << line;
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
