/*
 * Builds a client world that joins a server on the loopback address, and steps such worlds from
 * the test's own thread. The constructor only prepares the connection; nothing is exchanged until
 * RunUntil gives the world frames, so a client that is left out of the list passed to it stands
 * still. Worlds turns clients into the raw pointers RunUntil takes, so the clients must outlive
 * that list.
 */
#pragma once
// A game client world over real UDP, with the session scene, for end-to-end tests.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "session/network_starter.h"
#include "session/player_info.h"

namespace e2e {

struct UdpClient {
    std::unique_ptr<platform::World> world;
    UdpClient(uint16_t port, const std::string& nickname, const std::string& name,
              std::vector<std::string> args = {}) {
        // The process id and client name form the folder, so clients of one test need different
        // names. It is emptied before the world is built, so no earlier preferences are read.
        auto prefs = std::filesystem::temp_directory_path() / ("velkor-e2e-" + std::to_string(::getpid())) /
                     name / "prefs.json";
        std::filesystem::remove_all(prefs.parent_path());
        world = std::make_unique<platform::World>(
            platform::WorldOptions{.name = name, .seed = 1, .args = std::move(args), .prefsPath = prefs});
        platform::World::Scope scope(*world);
        world->prefs().SetString("Settings.nickname", nickname);
        world->LoadScene("scenes/session.json");
        // Set before the first frame, because that is when the starter acts on it.
        world->FindObjectOfType<session::NetworkStarter>()->networkType =
            session::NetworkStarter::NetworkType::Client;
        world->Get<platform::NetworkManager>().SetConnectionData("127.0.0.1", port);
    }
    platform::NetworkManager& net() { return world->Get<platform::NetworkManager>(); }
    bool connected() { return net().IsConnectedClient(); }
};

// Steps the worlds in real time until `done` holds (at most `seconds`).
inline bool RunUntil(const std::vector<platform::World*>& worlds, const std::function<bool()>& done,
                     double seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        for (auto* w : worlds) w->Frame(1.0 / 60);
        // Checked after a frame, so `done` sees its results. With no worlds this is a plain poll.
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return false;
}

inline std::vector<platform::World*> Worlds(std::initializer_list<UdpClient*> clients) {
    std::vector<platform::World*> out;
    for (auto* c : clients) out.push_back(c->world.get());
    return out;
}

inline std::string Nickname(UdpClient& viewer, uint64_t clientId) {
    // GetPlayerInfo takes no world, so the scope selects whose records are searched. A missing
    // record gives "", which lets callers poll.
    platform::World::Scope scope(*viewer.world);
    auto* r = session::PlayerInfo::GetPlayerInfo(clientId);
    return r ? r->nickname.Value().str : "";
}

}  // namespace e2e
