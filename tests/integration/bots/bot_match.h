#pragma once
// A dedicated server world and bot worlds made by CreateBotWorld, all on one simulated network and
// stepped together: the server and every bot play a match by themselves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bots/bot.h"
#include "integration/harness/harness.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/sim_transport.h"
#include "presentation/ui_updater.h"

namespace bottest {

struct BotMatch {
    nettest::Harness h;
    nettest::Peer* server;
    std::string scene;
    std::vector<std::unique_ptr<platform::World>> bots;
    // Every server hint any bot showed, in order of change, per bot.
    std::vector<std::vector<std::string>> hints;

    explicit BotMatch(std::string sceneName, uint64_t seed = 1)
        : h(nettest::Harness::Options{.seed = seed, .frameDt = 1.0 / 30, .scene = sceneName, .port = 5555}),
          scene(std::move(sceneName)) {
        server = &h.CreateServer();
        (*server)->app().platform = platform::Platform::LinuxServer;
        h.Step();
    }
    ~BotMatch() { bots.clear(); }

    platform::World& AddBot(float skill = 0.5f) {
        const int n = static_cast<int>(bots.size()) + 1;
        bots::BotWorldOptions o;
        o.name = "bot" + std::to_string(n);
        o.nickname = "Bot " + std::to_string(n);
        o.scene = scene;
        o.skill = skill;
        o.seed = 7000 + static_cast<uint64_t>(n);
        auto transport = std::make_unique<platform::SimTransport>(h.network());
        o.transport = std::move(transport);
        bots.push_back(bots::CreateBotWorld(std::move(o)));
        hints.emplace_back();
        return *bots.back();
    }
    void Step() {
        h.Step();
        for (size_t i = 0; i < bots.size(); ++i) {
            bots[i]->Frame(h.frameDt());
            platform::World::Scope s(*bots[i]);
            auto* ui = presentation::UIUpdater::Instance();
            if (ui && ui->serverHint && (hints[i].empty() || hints[i].back() != ui->serverHint->text))
                hints[i].push_back(ui->serverHint->text);
        }
    }
    // Steps until `done` holds or `seconds` of simulated time have passed; whether it held.
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        const double end = h.now() + seconds;
        while (h.now() < end) {
            Step();
            if (done()) return true;
        }
        return false;
    }
    bool SawHint(const std::string& text) const {
        for (auto& list : hints)
            for (auto& t : list)
                if (t == text) return true;
        return false;
    }
};

// The character a bot world's own client controls, found as the bot itself finds it.
inline platform::GameObject* Own(platform::World& w) {
    platform::World::Scope s(w);
    auto& net = w.Get<platform::NetworkManager>();
    platform::NetworkObject* o = net.GetPlayerNetworkObject(net.LocalClientId());
    return o ? &o->gameObject() : nullptr;
}

}  // namespace bottest
