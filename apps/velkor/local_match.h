#pragma once
// One match in the player's world: a host (server and client at once) or a client of another server,
// and on a host the in-process bots, each a client world of its own on its own UDP loopback connection
// to the host, as any other player's. The player's world outlives the match (the menus run in it).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client_options.h"

namespace platform {
class World;
}

namespace velkor_app {

class LocalMatch {
public:
    // `botPrefs`: a folder for the bots' own preferences (created as needed).
    LocalMatch(platform::World& player, ClientOptions options, std::filesystem::path botPrefs);
    ~LocalMatch();
    LocalMatch(const LocalMatch&) = delete;
    LocalMatch& operator=(const LocalMatch&) = delete;

    // Loads the mode's scene into the player's world and sets its role; false (with `error`) when
    // the scene does not load.
    bool Load(std::string& error);
    // Runs the player's first frame, in which the network starts; on a host, then adds the bots once
    // the port is known. False (with `error`) when the host cannot listen or a bot cannot load.
    bool Start(std::string& error);

    platform::World& player() { return player_; }
    // The player's world first, then the bots'.
    std::vector<platform::World*> worlds() const;
    // The UDP port the host listens on (after Start).
    uint16_t port() const { return port_; }
    const ClientOptions& options() const { return options_; }

    enum class State { Connecting, Connected, Ended };
    // Once a frame: prints who joined and left, and tells how the match stands.
    State Poll();
    State state() const { return state_; }
    // Whether this client ever got in (a client that never did exits with 1 when run from flags).
    bool joined() const { return joined_; }
    // Why the match ended, for the player (Chinese): refused, unreachable or lost.
    const std::string& endMessage() const { return endMessage_; }

    // Closes every connection, bots first, and waits a moment for the other ends to hear of it.
    void Shutdown();

private:
    platform::World& player_;
    ClientOptions options_;
    std::vector<std::unique_ptr<platform::World>> bots_;
    std::filesystem::path botPrefs_;
    uint16_t port_ = 0;
    std::set<uint64_t> clients_;
    State state_ = State::Connecting;
    bool joined_ = false, shutDown_ = false;
    std::string endMessage_;
};

// The scene of a mode ("respawn" or "retake").
std::string MatchScene(const std::string& mode);

}  // namespace velkor_app
