// The player's way through the menus in the real client: the main menu on a desktop window and a
// phone's, offline play against a bot and back, twice, and a match that cannot load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app_driver.h"
#include "menus/prompt_screen.h"
#include "menus/session_requests.h"
#include "platform/audio/audio_source.h"
#include "platform/core/assets.h"
#include "platform/input/input_system.h"
#include "platform/net/network_manager.h"

using apptest::AppDriver;

namespace {

// Runs the client through AppDriver: a test picks options and an emptied preferences folder, steps
// frames, clicks objects by name, and reads back the scene, the objects shown and the prompt's
// text. Prefs has to run before the driver is built, because it deletes the folder the driver is
// given. Steps that take an unknown number of frames wait in RunUntil with a limit, while the
// others run a fixed count. Tests that look up a world's objects, services or preferences directly
// open a World::Scope first.
std::filesystem::path Prefs(const std::string& name) {
    // In the build folder, fresh for each test: no settings of an earlier run, nothing left in /tmp.
    auto dir = std::filesystem::path(VELKOR_BINARY_DIR) / "menu-flow-prefs" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir / "prefs.json";
}

velkor_app::ClientOptions Options(int w, int h) {
    velkor_app::ClientOptions o;
    o.width = w;
    o.height = h;
    o.bots = 1;
    o.mode = "respawn";
    return o;
}

// The last panel found is the one read. No panel, or a panel without a text object, gives an empty
// string, which the tests take to mean that no prompt is open.
std::string PromptText(AppDriver& d) {
    platform::World::Scope scope(d.world());
    auto panels = d.world().FindObjectsOfType<menus::PromptPanel>();
    return panels.empty() || !panels.back()->messageText ? "" : panels.back()->messageText->text;
}

}  // namespace

TEST(MenuFlow, TheMainMenuFitsADesktopAndAPhoneScreen) {
    // Each size gets its own driver, destroyed at the end of the pass, so the second call to Prefs
    // clears the folder only once the first client is gone.
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{2340, 1080}}) {
        AppDriver d(Options(w, h), Prefs("fit"));
        d.Frames(3);
        const std::string shot = "menu_main_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        d.Frame(shot);
        EXPECT_EQ(d.world().activeScene(), "scenes/main_menu.json");
        EXPECT_EQ(d.TextOf("VersionText"), std::string("Version ") + platform::Application::version());
        // Every button is on screen and big enough for a thumb (at least 9 mm on a 6.5" phone).
        platform::World::Scope scope(d.world());
        // Rectangles are in canvas units, so they are multiplied by this scale before being
        // compared with the window's pixels.
        const float scale = d.world().Get<platform::Screen>().canvasScale();
        for (const char* b :
             {"PlayOnlineButton", "PlayOfflineButton", "HostButton", "SettingsButton", "QuitButton"}) {
            platform::GameObject* o = d.Find(b);
            ASSERT_NE(o, nullptr) << b;
            const auto r = o->GetComponent<platform::RectTransform>()->screenRect();
            EXPECT_GE(r.min.x * scale, 0) << b;
            EXPECT_LE(r.max.x * scale, float(w)) << b;
            EXPECT_GE(r.min.y * scale, 0) << b;
            EXPECT_LE(r.max.y * scale, float(h)) << b;
            // The least height is 57.6 pixels in the 720 window and 86.4 in the 1080 one.
            EXPECT_GE((r.max.y - r.min.y) * scale, h * 0.08f) << b;
        }
        // The menu's music plays, and the cursor is the free one.
        platform::GameObject* bgm = d.world().FindByName("MainMenuBgm");
        ASSERT_NE(bgm, nullptr);
        EXPECT_TRUE(bgm->GetComponent<platform::AudioSource>()->isPlaying());
        EXPECT_FALSE(d.window().input().relativeMouse());
    }
}

TEST(MenuFlow, OfflinePlayStartsAHostWithBotsAndLeavingReturnsToTheMenuEachTime) {
    AppDriver d(Options(1280, 720), Prefs("offline"));
    d.Frames(2);
    // The second round shows that leaving the first match left nothing behind that stops another
    // from starting.
    for (int round = 0; round < 2; ++round) {
        d.Click("PlayOfflineButton");
        ASSERT_TRUE(d.RunUntil(
            [&] {
                // There is no match to ask for its state until one is created, so the pointer is
                // tested first.
                return d.app().match() &&
                       d.app().match()->state() == velkor_app::LocalMatch::State::Connected;
            },
            10));
        EXPECT_EQ(d.app().worlds().size(), 2u) << "the player and its one bot";
        ASSERT_TRUE(d.RunUntil([&] { return d.Shows("MenuButton"); }, 10));
        d.Frames(30);
        if (round == 0) d.Frame("match_offline.png");
        EXPECT_FALSE(d.Shows("LoadingScreen")) << "the match's loading screen ends once the player is in";
        d.Key(SDL_SCANCODE_ESCAPE);
        ASSERT_TRUE(d.Shows("GameMenu"));
        ASSERT_TRUE(d.Shows("LeaveButton"));
        if (round == 0) d.Frame("match_game_menu.png");
        d.Click("LeaveButton");
        ASSERT_TRUE(d.RunUntil([&] { return d.Shows("PlayOfflineButton"); }, 10));
        EXPECT_TRUE(d.app().inMenu());
        EXPECT_EQ(d.app().worlds().size(), 1u) << "the bot's world is gone";
        platform::World::Scope scope(d.world());
        // The remaining world is used again for the next round, so its network manager must have
        // stopped listening by now.
        EXPECT_FALSE(d.world().Get<platform::NetworkManager>().IsListening());
        d.Frames(2);
        EXPECT_FALSE(d.window().input().relativeMouse()) << "back in the menu the cursor is free";
    }
}

TEST(MenuFlow, AMatchWhoseSceneFailsToLoadShowsAPromptOverAWorkingMenu) {
    // The scene names a template whose file is not JSON.
    platform::Assets::SetFileReader([](const std::filesystem::path& f, std::string& out, std::string& error) {
        // Only the file name is compared, so the match works whatever folder the assets are read
        // from. This scene is valid JSON; the failure comes one level down, in the template it
        // names.
        if (f.filename() == "broken_match.json") {
            out = R"({"objects": [{"template": "templates/menus/broken.json"}]})";
            return true;
        }
        if (f.filename() == "broken.json") {
            out = "{ not json";
            return true;
        }
        // Every other file still comes from disk, since the menu under test needs its own scenes
        // and templates.
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            error = "cannot open";
            return false;
        }
        out.assign(std::istreambuf_iterator<char>(in), {});
        return true;
    });
    auto o = Options(1280, 720);
    // Only the match's scene is replaced; the client still starts in its usual main menu.
    o.scene = "scenes/broken_match.json";
    {
        AppDriver d(o, Prefs("broken"));
        d.Frames(2);
        d.Click("PlayOfflineButton");
        d.Frames(3);
        d.Frame("menu_scene_failed.png");
        EXPECT_EQ(d.world().activeScene(), "scenes/main_menu.json");
        EXPECT_TRUE(d.app().inMenu());
        EXPECT_FALSE(d.Shows("LoadingScreen"));
        EXPECT_EQ(PromptText(d), "场景加载失败：scenes/broken_match.json");
        d.Click("ConfirmButton");
        // Confirming closes the prompt, and the menu beneath it is still there to use.
        EXPECT_EQ(PromptText(d), "");
        EXPECT_TRUE(d.Shows("PlayOfflineButton"));
    }
    // The reader was set through a static call and outlives the driver, so it is cleared once the
    // driver's block has ended; otherwise later tests in this process would read through it too.
    platform::Assets::SetFileReader({});
}

TEST(MenuFlow, AnUnreachableDirectoryOrServerIsToldOnceAndTheBrowserStaysUsable) {
    auto o = Options(1280, 720);
    o.url = "127.0.0.1:9/none";  // nothing listens on the discard port
    AppDriver d(o, Prefs("unreachable"));
    d.Frames(2);
    d.Click("PlayOnlineButton");
    ASSERT_TRUE(d.RunUntil([&] { return !PromptText(d).empty(); }, 10));
    EXPECT_EQ(PromptText(d), "无法连接服务器列表，请检查网络后重试");
    // The status line reports the retrying on its own, apart from the prompt, which the player can
    // dismiss.
    EXPECT_EQ(d.TextOf("Status"), "无法连接服务器列表，正在重试……");
    d.Frame("browser_directory_unreachable.png");
    d.Click("ConfirmButton");
    // The browser retries every 3 s; a directory that stays away is not told again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    while (std::chrono::steady_clock::now() < until) d.Frame();
    // The 3.5 s wait is real time and spans one 3 s retry, so an empty text means the repeated
    // failure opened no second prompt.
    EXPECT_EQ(PromptText(d), "");

    // A server that never answers: the join gives up after the transport's timeout.
    {
        platform::World::Scope scope(d.world());
        auto& net = d.world().Get<platform::NetworkManager>();
        // A short timeout lets the join fail well within the limit of the wait below.
        net.transport().timeout = 1;
        net.SetConnectionData("127.0.0.1", 9);
        d.world().Get<menus::SessionRequests>().Ask(
            {.action = menus::SessionAction::Join, .address = "127.0.0.1", .port = 9});
    }
    d.Frame();
    // The app must have left the menu first, or the wait for its return would prove nothing.
    EXPECT_FALSE(d.app().inMenu());
    // Both conditions are needed: the return to the menu and the prompt that explains it.
    ASSERT_TRUE(d.RunUntil([&] { return d.app().inMenu() && !PromptText(d).empty(); }, 10));
    EXPECT_EQ(PromptText(d), "无法连接到服务器：连接超时，请检查地址或稍后再试");
    EXPECT_EQ(d.world().activeScene(), "scenes/server_browser.json") << "back where the join was asked";
    d.Click("ConfirmButton");
    EXPECT_TRUE(d.Shows("RefreshButton"));
}

TEST(MenuFlow, TheStoredFrameRateSetsTheRateTheAppRunsAt) {
    AppDriver d(Options(1280, 720), Prefs("rate"));
    d.Frames(2);
    // The preferences are empty here, so this is the default rate.
    EXPECT_EQ(d.world().app().targetFrameRate, 60);
    d.Click("SettingsButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("BackButton"); }, 5));
    {
        platform::World::Scope scope(d.world());
        // The preference is written directly, not through a control on the settings page; the new
        // rate is checked after going back to the main menu.
        d.world().prefs().SetFloat("Settings.targetFrameRate", 30);
    }
    d.Click("BackButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("PlayOfflineButton"); }, 5));
    EXPECT_EQ(d.world().app().targetFrameRate, 30);
}

TEST(MenuFlow, ADamagedPreferencesFileIsToldOnceAtTheMainMenu) {
    const auto prefs = Prefs("damaged");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the driver opens it.
    std::ofstream(prefs) << "{ not the settings";
    AppDriver d(Options(1280, 720), prefs);
    d.Frames(3);
    // rfind from position 0 matches only at the start, so the rest of the message is free to vary;
    // it is printed on failure.
    EXPECT_EQ(PromptText(d).rfind("设置文件已损坏", 0), 0u) << PromptText(d);
    d.Click("ConfirmButton");
    d.Click("SettingsButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("BackButton"); }, 5));
    // Going to the settings and back shows the main menu a second time, which is when a repeated
    // warning would appear.
    d.Click("BackButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shows("PlayOfflineButton"); }, 5));
    EXPECT_EQ(PromptText(d), "") << "told once";
}
