// A player's first minute in the real client: launch, the main menu, a new nickname saved, the
// server browser listing a real directory's servers, joining one, the match's HUD, leaving through
// the game menu; and a full server's refusal as a prompt that leads back to a working menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "app_driver.h"
#include "e2e/directory/directory_process.h"
#include "e2e/support/child_process.h"
#include "menus/prompt_screen.h"
#include "platform/core/preferences.h"
#include "platform/net/network_manager.h"
#include "session/player_info.h"
#include "session/server_list_panel.h"

using apptest::AppDriver;
using e2e::ChildProcess;
using platform::World;

namespace {

// The browser's row of the server of that name, when it shows that count.
platform::GameObject* Row(AppDriver& d, const std::string& name, const std::string& count = {}) {
    World::Scope scope(d.world());
    for (auto* row : d.world().FindObjectsOfType<session::ServerInfoUi>())
        if (row->nameText && row->nameText->text == name &&
            (count.empty() || row->playerCountText->text == count))
            return &row->gameObject();
    return nullptr;
}

void ClickAt(AppDriver& d, platform::GameObject& o) {
    const SDL_Point p = d.PointOf(o);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = p.x;
    e.button.y = p.y;
    SDL_PushEvent(&e);
    d.Frame();
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    d.Frame();
}

std::string PromptText(AppDriver& d) {
    World::Scope scope(d.world());
    auto panels = d.world().FindObjectsOfType<menus::PromptPanel>();
    return panels.empty() || !panels.back()->messageText ? "" : panels.back()->messageText->text;
}

}  // namespace

TEST(FirstMinute, FromLaunchThroughTheBrowserIntoAMatchAndBackAndAFullServersPrompt) {
    testing_support::DirectoryProcess directory({});
    const std::string url = "127.0.0.1:" + std::to_string(directory.port()) + "/velkor-support";
    const uint16_t open = e2e::PickPort(71), full = e2e::PickPort(72);
    // The servers' start lines are information; this process stays at warnings.
    ::setenv("VELKOR_LOG_LEVEL", "info", 1);
    ChildProcess server(VELKOR_SERVER_BINARY,
                        {"-port", std::to_string(open), "-url", url, "-name", "lan-match"});
    ChildProcess fullServer(VELKOR_SERVER_BINARY,
                            {"-port", std::to_string(full), "-url", url, "-name", "full-house", "-max", "1"});
    ASSERT_TRUE(server.WaitFor("server start on port", 15)) << server.Output();
    ASSERT_TRUE(fullServer.WaitFor("server start on port", 15)) << fullServer.Output();
    ChildProcess filler(VELKOR_BOT_BINARY,
                        {"-connect", "127.0.0.1:" + std::to_string(full), "-count", "1", "-print"});
    ::setenv("VELKOR_LOG_LEVEL", "warning", 1);
    ASSERT_TRUE(filler.WaitFor("connected", 15)) << filler.Output();

    const auto prefs = std::filesystem::temp_directory_path() /
                       ("velkor-first-minute-" + std::to_string(::getpid())) / "prefs.json";
    velkor_app::ClientOptions o;
    o.url = url;
    AppDriver d(o, prefs);
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("PlayOnlineButton"); }, 5));
    std::printf("launch to the main menu drawn: %.0f ms\n", d.SecondsSinceStart() * 1e3);
    d.Frame("first_minute_1_main_menu.png");

    // Settings: a new nickname typed into its field and saved; back to the main menu.
    const std::string nickname = "新手小王";
    d.Click("SettingsButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("NicknameField"); }, 5));
    d.Click("NicknameField");
    for (int i = 0; i < 12; ++i) d.Key(SDL_SCANCODE_BACKSPACE);
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    std::snprintf(typed.text.text, sizeof typed.text.text, "%s", nickname.c_str());
    SDL_PushEvent(&typed);
    d.Frames(2);
    d.Frame("first_minute_settings.png");
    d.Click("SaveButton");
    {
        World::Scope scope(d.world());
        EXPECT_EQ(d.world().prefs().GetString("Settings.nickname", ""), nickname);
    }
    d.Click("BackButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("PlayOnlineButton"); }, 5));

    d.Click("PlayOnlineButton");
    ASSERT_TRUE(d.RunUntil([&] { return Row(d, "lan-match") && Row(d, "full-house", "1/1"); }, 15));
    d.Frames(2);
    d.Frame("first_minute_2_server_browser.png");
    EXPECT_EQ(d.TextOf("Status"), "共 2 个服务器，点击加入");

    const auto asked = std::chrono::steady_clock::now();
    ClickAt(d, *Row(d, "lan-match"));
    ASSERT_TRUE(d.RunUntil(
        [&] {
            auto* me = session::PlayerInfo::ClientInstance();
            return me && me->nickname.Value().str == nickname && d.Shows("MenuButton") &&
                   !d.Shows("LoadingScreen");
        },
        15));
    std::printf("menu to the first game frame (cold): %.0f ms\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count() * 1e3);
    d.Frames(30);
    d.Frame("first_minute_3_match.png");
    d.Key(SDL_SCANCODE_ESCAPE);
    d.Frame("first_minute_4_game_menu.png");
    d.Click("LeaveButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("PlayOnlineButton"); }, 10));
    EXPECT_TRUE(d.app().inMenu());
    d.Frame("first_minute_5_back_at_menu.png");

    // Joining again is warm: the scene's data and the textures are already loaded.
    d.Click("PlayOnlineButton");
    ASSERT_TRUE(d.RunUntil([&] { return Row(d, "lan-match") != nullptr; }, 15));
    const auto again = std::chrono::steady_clock::now();
    ClickAt(d, *Row(d, "lan-match"));
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("MenuButton") && !d.Shows("LoadingScreen"); }, 15));
    std::printf("menu to the first game frame (warm): %.0f ms\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count() * 1e3);
    d.Key(SDL_SCANCODE_ESCAPE);
    d.Click("LeaveButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("PlayOnlineButton"); }, 10));

    // The server goes away mid-match: the player is told and is back at the main menu.
    d.Click("PlayOnlineButton");
    ASSERT_TRUE(d.RunUntil([&] { return Row(d, "lan-match") != nullptr; }, 15));
    {
        // A server that stops may not say goodbye: a short silence is enough to call it gone here.
        World::Scope scope(d.world());
        d.world().Get<platform::NetworkManager>().transport().timeout = 3;
    }
    ClickAt(d, *Row(d, "lan-match"));
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("MenuButton") && !d.Shows("LoadingScreen"); }, 15));
    server.Stop();
    ASSERT_TRUE(d.RunUntil([&] { return d.app().inMenu() && !PromptText(d).empty(); }, 20));
    EXPECT_EQ(PromptText(d), "与服务器的连接已断开");
    EXPECT_EQ(d.world().activeScene(), "scenes/main_menu.json");
    d.Frame("first_minute_connection_lost.png");
    d.Click("ConfirmButton");

    // The full server refuses; a tap on its row leads to a prompt over the browser, and on.
    d.Click("PlayOnlineButton");
    ASSERT_TRUE(d.RunUntil([&] { return Row(d, "full-house", "1/1") != nullptr; }, 15));
    ClickAt(d, *Row(d, "full-house"));
    ASSERT_TRUE(d.RunUntil([&] { return !PromptText(d).empty(); }, 15));
    d.Frames(2);
    d.Frame("first_minute_6_full_server_prompt.png");
    EXPECT_EQ(PromptText(d), "服务器拒绝了连接：服务器已满，或游戏版本不一致");
    EXPECT_TRUE(d.app().inMenu());
    d.Click("ConfirmButton");
    EXPECT_EQ(PromptText(d), "");
    d.Click("BackButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("PlayOfflineButton"); }, 5));
    {
        World::Scope scope(d.world());
        EXPECT_EQ(d.world().prefs().GetString("Settings.nickname", ""), nickname)
            << "nothing of the settings lost";
    }
}
