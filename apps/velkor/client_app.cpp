/*
 * Moves one process between its menus and at most one match, around a player world that outlives
 * both. Begin opens the first activity; after that Poll, run once per frame, advances the match,
 * reacts to its state changes and then takes the requests the menus queued. Matches asked for in
 * the menus go through StartMatch, and EndMatch brings the player back to a menu with an optional
 * prompt. The list of worlds to step holds bare pointers, so it is rebuilt when a match has
 * started or gone.
 */
#include "client_app.h"

#include <unistd.h>

#include <cstdio>

#include "menus/loading_screen.h"
#include "menus/prompt_screen.h"
#include "menus/scene_loading.h"
#include "menus/session_requests.h"
#include "platform/core/world.h"

namespace velkor_app {

using platform::World;

namespace {
constexpr const char* kPromptScreen = "templates/menus/prompt_screen.json";
}

ClientApp::ClientApp(ClientOptions options, std::filesystem::path prefsPath) : options_(std::move(options)) {
    platform::WorldOptions w;
    w.name = "player";
    w.platform = platform::Platform::Desktop;
    w.prefsPath = std::move(prefsPath);
    // The session reads the directory's address from the process's options; nothing else of ours
    // is meant for it (a -port of ours is not the menu's host port).
    if (!options_.url.empty()) w.args = {"-url", options_.url};
    player_ = std::make_unique<World>(std::move(w));
    // The process id keeps two games running on one machine from sharing a directory for their
    // bots' preferences.
    botPrefs_ = std::filesystem::temp_directory_path() / ("velkor-" + std::to_string(::getpid()) + "-bots");
    RefreshWorlds();
}

// The match was built on a reference to the player's world, so it goes first. The error code form
// of remove_all is used so that a file system error does not throw out of a destructor.
ClientApp::~ClientApp() {
    match_.reset();
    player_.reset();
    std::error_code ec;
    std::filesystem::remove_all(botPrefs_, ec);
}

void ClientApp::RefreshWorlds() {
    // Without a match the player's world is stepped alone. Skipping this after match_ is reset
    // would leave pointers to worlds the match had listed.
    worlds_ = match_ ? match_->worlds() : std::vector<World*>{player_.get()};
}

// Saves the nickname first, so it is in the preferences before a scene loads, and sets up the
// prompt surface before the menu or match that may need it. On failure the reason is left in
// `error` and nothing is shown here.
bool ClientApp::Begin(std::string& error) {
    World::Scope scope(*player_);
    if (!options_.nickname.empty()) {
        player_->prefs().SetString("Settings.nickname", options_.nickname);
        player_->prefs().Flush();
    }
    // The one prompt surface of the process: it survives every scene load.
    try {
        player_->Instantiate(kPromptScreen);
    } catch (const std::exception& e) {
        error = std::string("cannot load the prompt screen: ") + e.what();
        return false;
    }
    if (options_.menu) {
        try {
            player_->LoadScene(menus::ScenePath(kMainMenu));
        } catch (const std::exception& e) {
            error = std::string("cannot load the main menu: ") + e.what();
            return false;
        }
        return true;
    }
    // Set before the match starts, so that Poll ends the process, not just the match, when it is
    // over.
    fromFlags_ = true;
    match_ = std::make_unique<LocalMatch>(*player_, options_, botPrefs_);
    if (!match_->Load(error) || !match_->Start(error)) {
        match_.reset();
        return false;
    }
    RefreshWorlds();
    return true;
}

void ClientApp::Prompt(const std::string& message) {
    World::Scope scope(*player_);
    // The callback is empty because closing the prompt needs no further step. Without a prompt
    // surface the message is dropped.
    if (menus::PromptScreen* p = menus::PromptScreen::Instance()) p->ShowPromptScreen(message, [] {});
}

// The prompt comes after the load, so it appears over the new menu. If the menu itself cannot load
// there is nowhere left to go, and the app is asked to quit.
void ClientApp::LoadMenu(const std::string& menu, const std::string& prompt) {
    World::Scope scope(*player_);
    try {
        player_->LoadScene(menus::ScenePath(menu));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velkor: cannot load the menu %s: %s\n", menu.c_str(), e.what());
        player_->app().Quit();
        return;
    }
    if (!prompt.empty()) Prompt(prompt);
}

void ClientApp::StartMatch(const ClientOptions& o, const std::string& menuOnFailure) {
    // Kept for Poll as well: a match may start here and still end before the player is in.
    returnMenu_ = menuOnFailure;
    match_ = std::make_unique<LocalMatch>(*player_, o, botPrefs_);
    std::string error;
    // Remembered before Load so that a failure can tell whether the menu scene was replaced.
    const std::string menuScene = player_->activeScene();
    if (!match_->Load(error)) {
        std::fprintf(stderr, "velkor: %s\n", error.c_str());
        match_.reset();
        RefreshWorlds();
        const std::string prompt = "场景加载失败：" + (o.scene.empty() ? MatchScene(o.mode) : o.scene);
        // A scene that fails to build replaces nothing: the menu is still there. One that loaded but
        // is no match (no session starter) is left for the menu.
        if (player_->activeScene() != menuScene) return LoadMenu(menuOnFailure, prompt);
        World::Scope scope(*player_);
        if (menus::LoadingScreen* l = menus::LoadingScreen::Instance()) l->EndLoading();
        Prompt(prompt);
        return;
    }
    {
        // Covers the match until the player is in (a join may take the transport's timeout).
        World::Scope scope(*player_);
        if (menus::LoadingScreen* l = menus::LoadingScreen::Instance())
            l->BeginLoad(o.host ? "正在进入游戏……" : "正在连接服务器……");
    }
    if (!match_->Start(error)) {
        std::fprintf(stderr, "velkor: %s\n", error.c_str());
        // The cause is told from the start of the error text. If that wording changes, the player
        // gets the general message with the raw error in it.
        const bool portTaken = o.host && error.starts_with("cannot host");
        EndMatch(menuOnFailure, portTaken ? "无法创建服务器：UDP 端口 " + std::to_string(o.port) + " 已被占用"
                                          : "无法开始游戏：" + error);
        return;
    }
    if (o.host)
        std::printf("velkor: hosting the %s match on UDP port %u with %d bots\n", o.mode.c_str(),
                    match_->port(), o.bots);
    RefreshWorlds();
}

// Shuts the match down before destroying it, and also works when there is none. Clearing asked_
// keeps the start time of a match that never got in from being counted for a later one.
void ClientApp::EndMatch(const std::string& menu, const std::string& prompt) {
    if (match_) match_->Shutdown();
    match_.reset();
    asked_.reset();
    RefreshWorlds();
    LoadMenu(menu, prompt);
}

// The match is handled before the requests, so a match that ended this frame is already closed
// when a new one is asked for.
bool ClientApp::Poll() {
    World::Scope scope(*player_);
    if (match_) {
        // Read before match_->Poll() moves the state on, so the step from Connecting to Connected
        // is seen on a single frame and the loading screen is lifted once.
        const auto before = match_->state();
        const auto now = match_->Poll();
        if (before == LocalMatch::State::Connecting && now == LocalMatch::State::Connected) {
            if (menus::LoadingScreen* l = menus::LoadingScreen::Instance()) l->EndLoading();
            if (asked_) {
                const double ms =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - *asked_).count() * 1e3;
                std::printf("velkor: in the match %.0f ms after the menu asked (%s)\n", ms,
                            ++joins_ == 1 ? "first match of this run" : "again");
                asked_.reset();
            }
        }
        if (now == LocalMatch::State::Ended) {
            if (fromFlags_) {
                // Ending after the player got in is a normal exit; never getting in is a failure
                // the shell can see.
                exitCode_ = match_->joined() ? 0 : 1;
                return true;
            }
            // Held in a local string because EndMatch destroys the match before it shows the
            // prompt. A player who was in returns to the main menu, while a failed join from the
            // browser returns to the browser.
            const std::string why = match_->endMessage();
            EndMatch(match_->joined() ? kMainMenu : returnMenu_, why);
        }
    }
    auto& requests = player_->Get<menus::SessionRequests>();
    // Drains the queue within the frame. After a successful start, further start requests in it
    // are dropped, but a Leave still closes the new match.
    while (auto r = requests.Take()) {
        using menus::SessionAction;
        if (r->action == SessionAction::Leave) {
            if (!match_) continue;
            std::printf("velkor: left the match\n");
            // Leaving by choice turns a command-line run into an ordinary one: the menu opens, and
            // later matches no longer end the process.
            fromFlags_ = false;
            EndMatch(kMainMenu, "");
            continue;
        }
        if (match_) continue;  // one match at a time; a stale tap from the menu's last frame
        asked_ = std::chrono::steady_clock::now();
        // Each match starts from a copy of the command-line options, so what one request changes
        // does not carry over to the next. The nickname is cleared because Begin has already saved
        // it to the preferences.
        ClientOptions o = options_;
        o.menu = false;
        o.nickname.clear();
        switch (r->action) {
            case SessionAction::PlayOffline:
                o.host = true;
                o.port = 0;  // any free port: nobody else is meant to come
                StartMatch(o, kMainMenu);
                break;
            case SessionAction::Host:
                o.host = true;
                o.bots = 0;
                StartMatch(o, kMainMenu);
                break;
            case SessionAction::Join:
                o.host = false;
                o.address = r->address;
                o.port = r->port;
                StartMatch(o, kServerBrowser);
                break;
            // Handled before the switch, so it does not get this far.
            case SessionAction::Leave:
                break;
        }
    }
    return false;
}

// Leaves the player's world alive and alone in the list; calling it without a match does no harm.
void ClientApp::Shutdown() {
    if (match_) match_->Shutdown();
    match_.reset();
    RefreshWorlds();
}

}  // namespace velkor_app
