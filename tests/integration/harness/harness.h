#pragma once
// The multi-world harness: one server (or host) world and any number of client worlds in one
// process, connected through a simulated network and stepped together in exact time.
//
//     nettest::Harness h({.scene = "scenes/game.json"});
//     auto& server = h.StartServer();            // or h.StartHost()
//     auto& c1 = h.ConnectClient();              // connects and waits for the connected notice
//     h.RunUntil([&] { return c1.Find<PlayerInfo>(id) != nullptr; });
//     h.Advance(1.0);
//     EXPECT_EQ(server.log().Count("..."), 1);
//
// Worlds get their own seed (from the harness seed) and a preferences file in a temporary folder.
// To configure a peer before it starts (approval callback, payload, scene objects), create it with
// CreateServer/CreateClient, set it up, then call Start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/sim_transport.h"

namespace nettest {

class Harness;

// One world of the harness with its network manager and simulated transport.
class Peer {
public:
    platform::World& world() const { return *world_; }
    platform::World* operator->() const { return world_.get(); }
    platform::NetworkManager& net() const { return world_->Get<platform::NetworkManager>(); }
    platform::SimTransport& transport() const { return *transport_; }
    platform::Log& log() const { return world_->log(); }
    const std::string& name() const { return name_; }

    uint64_t clientId() const { return net().LocalClientId(); }
    bool connected() const { return net().IsConnectedClient(); }

    // The spawned object with that id on this peer, or null.
    platform::NetworkObject* Find(uint64_t networkObjectId) const {
        return net().GetSpawnedObject(networkObjectId);
    }
    // A component of the spawned object with that id (on it or its children), or null.
    template <typename T>
    T* Find(uint64_t networkObjectId) const {
        platform::NetworkObject* o = Find(networkObjectId);
        return o ? o->gameObject().GetComponentInChildren<T>(true) : nullptr;
    }
    // Every component of a type on this peer's live objects.
    template <typename T>
    std::vector<T*> All() const {
        return world_->FindObjectsOfType<T>(true);
    }

    // Starts the network in the role the peer was created for.
    bool Start();

private:
    friend class Harness;
    enum class Role { Server, Host, Client };
    std::string name_;
    Role role_ = Role::Client;
    platform::SimTransport* transport_ = nullptr;
    std::unique_ptr<platform::World> world_;
};

class Harness {
public:
    struct Options {
        uint64_t seed = 1;
        // Every world steps by this much per frame.
        double frameDt = 1.0 / 60;
        // Conditions of every link, both directions (change later through network()).
        platform::SimConditions conditions;
        // Loaded into each world before its network starts (empty: none).
        std::string scene;
        // Runs on each new world before its scene loads (to choose its map, say).
        std::function<void(platform::World&)> beforeScene;
        // The port every peer's transport starts with (the session starter's default); a scene whose
        // starter listens elsewhere needs the same value here so its clients find the server.
        uint16_t port = 5555;
    };

    Harness();
    explicit Harness(Options options);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // A server or host world, configured but not started; at most one.
    Peer& CreateServer(std::string name = "server");
    Peer& CreateHost(std::string name = "host");
    // Creates (if needed) and starts the server or host; the test fails if it cannot start.
    Peer& StartServer();
    Peer& StartHost();

    // A client world, configured but not started.
    Peer& CreateClient(std::string name = "");
    // A client that starts connecting now.
    Peer& AddClient(std::string name = "");
    // A client that has connected (its connected notice raised); the test fails otherwise.
    Peer& ConnectClient(std::string name = "");
    // Removes a world at once, as if its process died (its links go silent and time out).
    void Kill(Peer& peer);

    // One frame of every world (the server first), after the network's clock moves on.
    void Step();
    void Advance(double seconds);
    // Steps until `done` holds, for at most `timeout` simulated seconds; returns whether it held.
    bool RunUntil(const std::function<bool()>& done, double timeout = 10);

    double now() const { return network_.now(); }
    uint16_t port() const { return options_.port; }
    double frameDt() const { return options_.frameDt; }
    platform::SimNetwork& network() { return network_; }
    Peer& server();
    Peer& client(size_t i) { return *clients_.at(i); }
    size_t clientCount() const { return clients_.size(); }
    // The server (if any) then the clients.
    std::vector<Peer*> peers();

    // Every captured log line of a peer, one per line, for failure messages.
    static std::string Dump(const Peer& peer);

private:
    std::unique_ptr<Peer> MakePeer(std::string name, Peer::Role role);

    Options options_;
    platform::SimNetwork network_;
    std::filesystem::path prefsDir_;
    uint64_t worldCount_ = 0;
    std::unique_ptr<Peer> server_;
    std::vector<std::unique_ptr<Peer>> clients_;
};

}  // namespace nettest
