/*
 * Runs one match as a set of worlds stepped in this process. Load puts the scene and the network
 * role into the player's world, and Start steps that world once so the network comes up, then, on
 * a host, creates the bot worlds against the port actually bound. Poll compares the network's
 * present condition with what the last call remembered and moves the state on from there. Shutdown
 * disconnects every world and keeps stepping them until their transports have finished closing.
 * The calls belong in that order, and the destructor runs Shutdown if nobody has.
 */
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

using platform::NetworkManager;
using platform::World;

namespace {
// How long leaving waits for the other ends to acknowledge the disconnect.
constexpr double kCloseGrace = 2.0;
// The step for frames run here, in Start and Shutdown. Shutdown sleeps only 10 ms between such
// frames, so world time may run ahead of the clock there.
constexpr double kFrame = 1.0 / 60;
}  // namespace

std::string MatchScene(const std::string& mode) {
    // Any mode but "respawn", an unknown one included, gets the retake scene.
    return mode == "respawn" ? "scenes/respawn.json" : "scenes/retake.json";
}

LocalMatch::LocalMatch(World& player, ClientOptions options, std::filesystem::path botPrefs)
    : player_(player), options_(std::move(options)), botPrefs_(std::move(botPrefs)) {}

// Shutdown still steps the bots and the player's world, so the bots are freed after it and the
// player's world must outlive this object.
LocalMatch::~LocalMatch() {
    if (!shutDown_) Shutdown();
    bots_.clear();
}

// The pointers are borrowed: a bot's dies with this object, and a list taken before Start lacks
// the bots.
std::vector<World*> LocalMatch::worlds() const {
    std::vector<World*> out{&player_};
    for (auto& b : bots_) out.push_back(b.get());
    return out;
}

bool LocalMatch::Load(std::string& error) {
    World::Scope scope(player_);
    const std::string scene = options_.scene.empty() ? MatchScene(options_.mode) : options_.scene;
    if (!options_.map.empty()) maps::ChooseMap(player_, options_.map);
    try {
        player_.LoadScene(scene);
    } catch (const std::exception& e) {
        error = "cannot load scene " + scene + ": " + e.what();
        return false;
    }
    // The role is written into the loaded starter before the world's first frame, which acts on
    // it.
    auto* starter = player_.FindObjectOfType<session::NetworkStarter>();
    if (!starter) {
        error = "the scene " + scene + " has no session starter";
        return false;
    }
    auto& net = player_.Get<NetworkManager>();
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

// For a client, true means only that the attempt has begun; Poll tells how it went.
bool LocalMatch::Start(std::string& error) {
    player_.Frame(kFrame);
    World::Scope scope(player_);
    auto& net = player_.Get<NetworkManager>();
    if (!options_.host) return true;
    if (!net.IsHost()) {
        error = "cannot host on UDP port " + std::to_string(options_.port) + " (in use or not available)";
        return false;
    }
    auto* udp = dynamic_cast<platform::UdpTransport*>(&net.transport());
    // The bound port can differ from the one asked for, as when port 0 lets the system pick; the
    // bots need the real one.
    port_ = udp ? udp->boundPort() : options_.port;
    for (int i = 1; i <= options_.bots; ++i) {
        bots::BotWorldOptions b;
        b.name = "bot-" + std::to_string(i);
        b.nickname = "Bot " + std::to_string(i);
        b.scene = MatchScene(options_.mode);
        b.map = options_.map;
        b.skill = options_.skill;
        // Keeps seeds apart between bots and between processes: bot 1 gets 2000007 in process 2
        // and 3000010 in process 3.
        b.seed = static_cast<uint64_t>(::getpid()) * 1000003ULL + static_cast<uint64_t>(i);
        b.prefsPath = botPrefs_ / b.name / "prefs.json";
        b.address = "127.0.0.1";
        b.port = port_;
        try {
            bots_.push_back(bots::CreateBotWorld(std::move(b)));
        } catch (const std::exception& e) {
            // Bots made before the failure stay in bots_ until the destructor closes them.
            error = std::string("cannot start the bots: ") + e.what();
            return false;
        }
    }
    return true;
}

LocalMatch::State LocalMatch::Poll() {
    // Ended is final, so the message stays and nothing is printed twice.
    if (state_ == State::Ended) return state_;
    World::Scope scope(player_);
    auto& net = player_.Get<NetworkManager>();
    if (options_.host) {
        // Two set differences find the changes: from {1, 2} to {2, 3}, client 3 joined and client
        // 1 left, both reported with 2 players.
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
        if (net.IsListening()) {
            joined_ = true;
            state_ = State::Connected;
        } else {
            endMessage_ = "服务器已停止";
            state_ = State::Ended;
        }
        return state_;
    }
    // While still listening but not connected, neither branch applies and the state stays
    // Connecting.
    if (state_ == State::Connecting && net.IsConnectedClient()) {
        state_ = State::Connected;
        joined_ = true;
        std::printf("velkor: joined %s:%u as client %llu\n", options_.address.c_str(), options_.port,
                    static_cast<unsigned long long>(net.LocalClientId()));
    } else if (!net.IsListening()) {
        using End = NetworkManager::ClientEnd;
        // state_ still holds the previous poll's result, which tells a lost connection from one
        // never made.
        if (state_ == State::Connected) {
            std::printf("velkor: lost the connection to %s:%u (the server stopped or went away)\n",
                        options_.address.c_str(), options_.port);
            endMessage_ = "与服务器的连接已断开";
        } else {
            std::fprintf(stderr, "velkor: could not join %s:%u (no server answered, or it refused us)\n",
                         options_.address.c_str(), options_.port);
            // A refused client hears no reason: a full server and another version look the same.
            endMessage_ = net.lastClientEnd() == End::Unreachable
                              ? "无法连接到服务器：连接超时，请检查地址或稍后再试"
                              : "服务器拒绝了连接：服务器已满，或游戏版本不一致";
        }
        state_ = State::Ended;
    }
    return state_;
}

void LocalMatch::Shutdown() {
    // Set first, so the destructor does not close everything again.
    shutDown_ = true;
    // Bots first, so the host hears them leave like any player; then the host closes on the others.
    for (auto& b : bots_) {
        World::Scope scope(*b);
        b->Get<NetworkManager>().Shutdown();
    }
    {
        World::Scope scope(player_);
        player_.Get<NetworkManager>().Shutdown();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCloseGrace);
    for (;;) {
        bool closing = false;
        for (World* w : worlds()) {
            // Each world gets its frame before the test, so one still closing never keeps the
            // others from being stepped.
            w->Frame(kFrame);
            closing = closing || w->Get<NetworkManager>().transport().closing();
        }
        // At least one round of frames runs; after that the wait ends once no transport is
        // closing, or when the shared deadline passes.
        if (!closing || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace velkor_app
