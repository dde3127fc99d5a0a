#pragma once
// A dedicated server running one of the game modes on a small test scene, its clients, and the hints
// the first client shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/harness/harness.h"
#include "platform/core/world.h"
#include "platform/net/network_object.h"
#include "presentation/ui_updater.h"
#include "session/network_starter.h"

namespace matchtest {

struct Hint {
    double time;
    std::string text;
};

struct Match {
    nettest::Harness h;
    nettest::Peer* server;
    std::vector<nettest::Peer*> clients;
    std::vector<Hint> hints;  // transient hints shown by the first client, as they change
    std::vector<Hint> stays;  // its staying line, as it changes

    explicit Match(const char* scene, std::function<void(platform::World&)> beforeScene = {})
        : h(nettest::Harness::Options{.scene = scene, .beforeScene = std::move(beforeScene), .port = 5555}) {
        server = &h.CreateServer();
        (*server)->app().platform = platform::Platform::LinuxServer;
        h.Step();
    }
    template <typename F>
    auto OnServer(F f) {
        platform::World::Scope s(server->world());
        return f();
    }
    nettest::Peer& Connect() {
        nettest::Peer& c = h.CreateClient();
        c->FindObjectOfType<session::NetworkStarter>()->networkType =
            session::NetworkStarter::NetworkType::Client;
        clients.push_back(&c);
        EXPECT_TRUE(h.RunUntil([&] { return c.connected(); }));
        Run(0.2);
        return c;
    }
    void Leave(nettest::Peer& c) {
        {
            platform::World::Scope s(c.world());
            c.net().Shutdown();
        }
        Run(0.5);
    }
    // Steps the worlds, noting the first client's hint lines as they change.
    void Run(double seconds) {
        const double end = h.now() + seconds;
        while (h.now() < end - 1e-9) {
            h.Step();
            Note();
        }
    }
    void Step() {
        h.Step();
        Note();
    }
    void Note() {
        if (clients.empty()) return;
        platform::World::Scope s(clients.front()->world());
        auto* ui = presentation::UIUpdater::Instance();
        if (!ui) return;
        if (ui->serverHint && (hints.empty() || hints.back().text != ui->serverHint->text))
            hints.push_back({h.now(), ui->serverHint->text});
        if (ui->serverHintStay && (stays.empty() || stays.back().text != ui->serverHintStay->text))
            stays.push_back({h.now(), ui->serverHintStay->text});
    }
    platform::GameObject* CharacterOf(const nettest::Peer& c) {
        platform::NetworkObject* no = server->net().GetPlayerNetworkObject(c.clientId());
        return no ? &no->gameObject() : nullptr;
    }
    // Lines in the first client's kill feed.
    int KillFeedLines() {
        platform::World::Scope s(clients.front()->world());
        auto* ui = presentation::UIUpdater::Instance();
        return ui && ui->killInfos ? ui->killInfos->transform().childCount() : -1;
    }
    bool SawHint(const std::string& text) const {
        for (auto& h : hints)
            if (h.text == text) return true;
        return false;
    }
};

}  // namespace matchtest
