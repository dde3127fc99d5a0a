#pragma once
// The player's process from launch to quit: one world for the player that lives as long as the
// process, and what it is doing now — the menus, a joined match, or a host match with its bots. The
// menus ask for a match (menus::SessionRequests); the app starts it, watches it and, when it ends or
// the player leaves, closes it (bots and all) and goes back to a menu with a prompt saying why.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_options.h"
#include "local_match.h"

namespace platform {
class World;
}

namespace velkor_app {

class ClientApp {
public:
    // `prefsPath`: the player's preferences file (empty: the user's own).
    explicit ClientApp(ClientOptions options, std::filesystem::path prefsPath = {});
    ~ClientApp();
    ClientApp(const ClientApp&) = delete;
    ClientApp& operator=(const ClientApp&) = delete;

    platform::World& player() { return *player_; }
    // The worlds to step this frame: the player's first, then a host's bots. Changes between frames.
    const std::vector<platform::World*>& worlds() const { return worlds_; }

    // The first activity: the main menu, or the match the command line asks for. False (with
    // `error`) when that cannot start.
    bool Begin(std::string& error);
    // After every frame: takes the menus' requests and watches the match. True: the process stops
    // (a match started from the command line ended by itself).
    bool Poll();
    // Ends the match, if any, closing its connections.
    void Shutdown();
    // 1 when a match started from the command line never got in.
    int exitCode() const { return exitCode_; }

    LocalMatch* match() { return match_.get(); }
    bool inMenu() const { return !match_; }
    // The menu scene loaded when a match ends or is left.
    static constexpr const char* kMainMenu = "main_menu";
    static constexpr const char* kServerBrowser = "server_browser";

private:
    // Starts a match from these options; on failure goes back to `menuOnFailure` with a prompt.
    void StartMatch(const ClientOptions& match, const std::string& menuOnFailure);
    // Closes the match and loads a menu scene; a non-empty `prompt` is shown there.
    void EndMatch(const std::string& menu, const std::string& prompt);
    void LoadMenu(const std::string& menu, const std::string& prompt);
    void Prompt(const std::string& message);
    void RefreshWorlds();

    ClientOptions options_;
    std::unique_ptr<platform::World> player_;
    std::unique_ptr<LocalMatch> match_;
    std::vector<platform::World*> worlds_;
    std::filesystem::path botPrefs_;
    // Where a failed match goes back to (the browser for a join from it).
    std::string returnMenu_ = kMainMenu;
    // Started from the command line: ends the process when it ends by itself.
    bool fromFlags_ = false;
    int exitCode_ = 0;
    // When the menu asked for the running match, for the time to its first frame.
    std::optional<std::chrono::steady_clock::time_point> asked_;
    int joins_ = 0;
};

}  // namespace velkor_app
