#pragma once
// The worlds of one velkor process: the player's own world, a host (server and client at once) or a
// client of another server, and on a host the in-process bots, each a client world of its own on its
// own UDP loopback connection to the host, as any other player's.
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
    // `prefsPath`: the player's preferences file (empty: the user's own).
    explicit LocalMatch(ClientOptions options, std::filesystem::path prefsPath = {});
    ~LocalMatch();
    LocalMatch(const LocalMatch&) = delete;
    LocalMatch& operator=(const LocalMatch&) = delete;

    // Loads the mode's scene into the player's world and sets its role; false (with `error`) when
    // the scene does not load.
    bool Load(std::string& error);
    // Runs the player's first frame, in which the network starts; on a host, then adds the bots once
    // the port is known. False (with `error`) when the host cannot listen or a bot cannot load.
    bool Start(std::string& error);

    platform::World& player() { return *player_; }
    // The player's world first, then the bots'.
    std::vector<platform::World*> worlds() const;
    // The UDP port the host listens on (after Start).
    uint16_t port() const { return port_; }

    // Once a frame: prints who joined and left, and tells whether to stop (a client that lost its
    // server or never reached it).
    bool Poll();
    // Exit status for the way the run ended (1: a client never joined).
    int exitCode() const { return exitCode_; }

    // Closes every connection, bots first, and waits a moment for the other ends to hear of it.
    void Shutdown();

private:
    ClientOptions options_;
    std::unique_ptr<platform::World> player_;
    std::vector<std::unique_ptr<platform::World>> bots_;
    std::filesystem::path botPrefs_;
    uint16_t port_ = 0;
    std::set<uint64_t> clients_;
    enum class State { Connecting, Connected, Gone } state_ = State::Connecting;
    int exitCode_ = 0;
};

}  // namespace velkor_app
