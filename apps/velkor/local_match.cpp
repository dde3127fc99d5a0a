#include "local_match.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "bots/bot.h"
#include "maps/tiled_map_loader.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/udp_transport.h"
#include "session/network_starter.h"

namespace velkor_app {

using platform::World;

namespace {
// How long leaving waits for the other ends to acknowledge the disconnect.
constexpr double kCloseGrace = 2.0;
constexpr double kFrame = 1.0 / 60;

std::string SceneOf(const std::string& mode) {
    return mode == "respawn" ? "scenes/respawn.json" : "scenes/retake.json";
}
}  // namespace

LocalMatch::LocalMatch(ClientOptions options, std::filesystem::path prefsPath)
    : options_(std::move(options)) {
    platform::WorldOptions w;
    w.name = options_.host ? "host" : "client";
    w.platform = platform::Platform::Desktop;
    w.prefsPath = std::move(prefsPath);
    player_ = std::make_unique<World>(std::move(w));
    if (!options_.map.empty()) maps::ChooseMap(*player_, options_.map);
    botPrefs_ = std::filesystem::temp_directory_path() / ("velkor-" + std::to_string(::getpid()) + "-bots");
}

LocalMatch::~LocalMatch() {
    bots_.clear();
    player_.reset();
    std::error_code ec;
    std::filesystem::remove_all(botPrefs_, ec);
}

std::vector<World*> LocalMatch::worlds() const {
    std::vector<World*> out{player_.get()};
    for (auto& b : bots_) out.push_back(b.get());
    return out;
}

bool LocalMatch::Load(std::string& error) {
    World::Scope scope(*player_);
    if (!options_.nickname.empty()) {
        player_->prefs().SetString("Settings.nickname", options_.nickname);
        player_->prefs().Flush();
    }
    const std::string scene = SceneOf(options_.mode);
    try {
        player_->LoadScene(scene);
    } catch (const std::exception& e) {
        error = "cannot load scene " + scene + ": " + e.what();
        return false;
    }
    auto* starter = player_->FindObjectOfType<session::NetworkStarter>();
    if (!starter) {
        error = "the scene " + scene + " has no session starter";
        return false;
    }
    auto& net = player_->Get<platform::NetworkManager>();
    if (options_.host) {
        starter->networkType = session::NetworkStarter::NetworkType::Host;
        starter->serverPort = options_.port;
        // A player's own match is found by its address, not listed in the directory.
        starter->directoryDuties = false;
    } else {
        starter->networkType = session::NetworkStarter::NetworkType::Client;
        net.SetConnectionData(options_.address, options_.port);
    }
    return true;
}

bool LocalMatch::Start(std::string& error) {
    player_->Frame(kFrame);
    World::Scope scope(*player_);
    auto& net = player_->Get<platform::NetworkManager>();
    if (!options_.host) return true;
    if (!net.IsHost()) {
        error = "cannot host on UDP port " + std::to_string(options_.port) + " (in use or not available)";
        return false;
    }
    auto* udp = dynamic_cast<platform::UdpTransport*>(&net.transport());
    port_ = udp ? udp->boundPort() : options_.port;
    for (int i = 1; i <= options_.bots; ++i) {
        bots::BotWorldOptions b;
        b.name = "bot-" + std::to_string(i);
        b.nickname = "Bot " + std::to_string(i);
        b.scene = SceneOf(options_.mode);
        b.map = options_.map;
        b.skill = options_.skill;
        b.seed = static_cast<uint64_t>(::getpid()) * 1000003ULL + static_cast<uint64_t>(i);
        b.prefsPath = botPrefs_ / b.name / "prefs.json";
        b.address = "127.0.0.1";
        b.port = port_;
        try {
            bots_.push_back(bots::CreateBotWorld(std::move(b)));
        } catch (const std::exception& e) {
            error = std::string("cannot start the bots: ") + e.what();
            return false;
        }
    }
    return true;
}

bool LocalMatch::Poll() {
    World::Scope scope(*player_);
    auto& net = player_->Get<platform::NetworkManager>();
    if (options_.host) {
        std::set<uint64_t> now;
        for (const auto& c : net.ConnectedClientsList()) now.insert(c.clientId);
        for (uint64_t id : now)
            if (!clients_.contains(id) && id != net.LocalClientId())
                std::printf("velkor: client %llu joined (%zu players)\n", static_cast<unsigned long long>(id),
                            now.size());
        for (uint64_t id : clients_)
            if (!now.contains(id))
                std::printf("velkor: client %llu left (%zu players)\n", static_cast<unsigned long long>(id),
                            now.size());
        clients_ = std::move(now);
        return !net.IsListening();
    }
    if (state_ == State::Connecting && net.IsConnectedClient()) {
        state_ = State::Connected;
        std::printf("velkor: joined %s:%u as client %llu\n", options_.address.c_str(), options_.port,
                    static_cast<unsigned long long>(net.LocalClientId()));
    } else if (state_ != State::Gone && !net.IsListening()) {
        if (state_ == State::Connected) {
            std::printf("velkor: lost the connection to %s:%u (the server stopped or went away)\n",
                        options_.address.c_str(), options_.port);
        } else {
            std::fprintf(stderr, "velkor: could not join %s:%u (no server answered, or it refused us)\n",
                         options_.address.c_str(), options_.port);
            exitCode_ = 1;
        }
        state_ = State::Gone;
        return true;
    }
    return false;
}

void LocalMatch::Shutdown() {
    // Bots first, so the host hears them leave like any player; then the host closes on the others.
    for (auto& b : bots_) {
        World::Scope scope(*b);
        b->Get<platform::NetworkManager>().Shutdown();
    }
    {
        World::Scope scope(*player_);
        player_->Get<platform::NetworkManager>().Shutdown();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCloseGrace);
    for (;;) {
        bool closing = false;
        for (World* w : worlds()) {
            w->Frame(kFrame);
            closing = closing || w->Get<platform::NetworkManager>().transport().closing();
        }
        if (!closing || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace velkor_app
