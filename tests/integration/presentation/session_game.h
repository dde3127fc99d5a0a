#pragma once
// A dedicated server and clients in the game's session scene, each client's starter set to join as a
// client, all connected with every player record arrived before the test begins.
#include <gtest/gtest.h>

#include <vector>

#include "common/team.h"
#include "integration/harness/harness.h"
#include "platform/core/layers.h"
#include "platform/physics/collider2d.h"
#include "session/network_starter.h"
#include "session/player_info.h"

namespace presentationtest {

struct SessionGame {
    nettest::Harness h{nettest::Harness::Options{.scene = "scenes/session.json", .port = 5555}};
    nettest::Peer* server = nullptr;
    std::vector<nettest::Peer*> clients;

    explicit SessionGame(int n) {
        server = &h.CreateServer();
        (*server)->app().platform = platform::Platform::LinuxServer;
        h.Step();
        for (int i = 0; i < n; ++i) AddClient();
        EXPECT_TRUE(h.RunUntil([&] {
            for (nettest::Peer* c : clients) {
                platform::World::Scope scope(c->world());
                if (!c->connected() || session::PlayerInfo::PlayerInfoDictionary().size() < clients.size())
                    return false;
            }
            return true;
        }));
        h.Advance(0.3);
    }
    // A client that starts connecting now (a test waits for it itself).
    nettest::Peer& AddClient() {
        nettest::Peer& c = h.CreateClient();
        c->FindObjectOfType<session::NetworkStarter>()->networkType =
            session::NetworkStarter::NetworkType::Client;
        clients.push_back(&c);
        return c;
    }
};

// The same, with a wall along x = 0 from y = -6 to 6 on the server only (only its sight lines
// count), over the latency of a phone: interest tests hold over latency, not only on a perfect link.
struct WalledSessionGame : SessionGame {
    explicit WalledSessionGame(int n) : SessionGame(n) {
        h.network().SetConditions({.latency = 0.08, .jitter = 0.01});
        platform::World::Scope s(server->world());
        auto& wall = (*server)->CreateObject("Wall");
        wall.layer = platform::Layers::Walls;
        wall.AddComponent<platform::BoxCollider2D>().SetSize({0.2f, 12});
    }
    void SetTeam(nettest::Peer& c, common::Team t) {
        platform::World::Scope s(server->world());
        session::PlayerInfo::GetPlayerInfo(c.clientId())->teamSide.SetValue(t);
    }
};

}  // namespace presentationtest
