// A connection flood over real UDP on loopback: thousands of ENet peers that connect and never say
// hello must not keep a real player out.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/udp_transport.h"

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds on the steady clock, so a change of the system time cannot disturb the measured spans or
// the time limits.
double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Peers that connect and then say nothing; counts how long the server kept each one.
class Flood {
public:
    explicit Flood(uint16_t port) {
        // The null address makes a host that only connects outwards, with kSlots peers, two
        // channels and no bandwidth limit.
        host_ = enet_host_create(nullptr, kSlots, 2, 0, 0);
        enet_address_set_host_ip(&server_, "127.0.0.1");
        server_.port = port;
    }
    ~Flood() {
        if (host_) enet_host_destroy(host_);
    }
    bool ok() const { return host_ != nullptr; }

    // Starts up to `n` more attempts, as far as free slots and the budget allow.
    void Attempt(int n, int budget) {
        for (int i = 0; i < n && attempts < budget; ++i) {
            // Returns null once all 256 slots are taken. The 2000 attempts therefore cannot be
            // open together: later ones need slots freed by earlier connections that have ended.
            ENetPeer* p = enet_host_connect(host_, &server_, 2, 0);
            if (!p) return;
            ++attempts;
        }
    }
    void Service() {
        ENetEvent ev;
        // A timeout of 0 never waits, so this handles what has arrived and returns to the caller's
        // loop.
        while (enet_host_service(host_, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                ++connected;
                since_[ev.peer] = Clock::now();
            } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                // ENet also reports a disconnect for an attempt that never got through. Such a
                // peer has no entry here and is not counted as closed by the server.
                if (auto it = since_.find(ev.peer); it != since_.end()) {
                    longestHeld = std::max(longestHeld, Since(it->second));
                    // ENet reuses peer slots, so the entry must go before the same pointer stands
                    // for a new connection.
                    since_.erase(it);
                    ++closedByServer;
                }
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                // A received packet belongs to the receiver and would leak if it were not
                // destroyed.
                enet_packet_destroy(ev.packet);
            }
        }
    }
    size_t open() const { return since_.size(); }

    int attempts = 0, connected = 0, closedByServer = 0;
    double longestHeld = 0;

private:
    static constexpr size_t kSlots = 256;
    ENetHost* host_ = nullptr;
    ENetAddress server_{};
    std::map<ENetPeer*, Clock::time_point> since_;
};

std::unique_ptr<World> MakeWorld(const std::string& name) {
    auto w = std::make_unique<World>(
        WorldOptions{.name = name,
                     .seed = 1,
                     .prefsPath = std::filesystem::temp_directory_path() / "velkor-flood-none.json"});
    w->Get<NetworkManager>().SetTransport(std::make_unique<UdpTransport>());
    return w;
}

}  // namespace

TEST(ConnectFlood, TwoThousandSilentConnectionsDoNotKeepARealPlayerOut) {
    constexpr int kAttempts = 2000;
    auto server = MakeWorld("server");
    NetworkManager& sn = server->Get<NetworkManager>();
    // Port 0 lets the system pick a free one, so the real number can be read only after the server
    // has started.
    sn.SetConnectionData("127.0.0.1", 0);
    ASSERT_TRUE(sn.StartServer());
    const uint16_t port = static_cast<UdpTransport&>(sn.transport()).boundPort();
    int admitted = 0;
    // The silent peers never say hello, so the player is the only client expected to raise this
    // count.
    sn.onClientConnected.Add([&](uint64_t) { ++admitted; });

    Flood flood(port);
    ASSERT_TRUE(flood.ok());
    std::unique_ptr<World> player;
    bool refused = false;
    auto last = Clock::now();
    auto step = [&] {
        // The sockets are real, so both worlds advance by the wall-clock time since the last step
        // and not by a fixed amount.
        const double dt = Since(last);
        last = Clock::now();
        flood.Service();
        if (player) player->Frame(dt);
        server->Frame(dt);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    };
    const auto start = Clock::now();
    // The flood, with the real player arriving half-way through it; bounded in attempts and time.
    while ((flood.attempts < kAttempts || !player || !player->Get<NetworkManager>().IsConnectedClient()) &&
           Since(start) < 30) {
        flood.Attempt(25, kAttempts);
        if (!player && flood.attempts >= kAttempts / 2) {
            player = MakeWorld("player");
            NetworkManager& pn = player->Get<NetworkManager>();
            pn.SetConnectionData("127.0.0.1", port);
            pn.onClientDisconnected.Add([&](uint64_t) { refused = true; });
            ASSERT_TRUE(pn.StartClient());
        }
        step();
    }
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->Get<NetworkManager>().IsConnectedClient()) << "attempts " << flood.attempts;
    EXPECT_FALSE(refused);
    EXPECT_EQ(admitted, 1);
    EXPECT_EQ(flood.attempts, kAttempts);
    // The last silent ones go at the hello timeout.
    const auto end = Clock::now();
    while (flood.open() > 0 && Since(end) < 10) step();
    EXPECT_EQ(flood.open(), 0u);
    EXPECT_TRUE(player->Get<NetworkManager>().IsConnectedClient());
    const auto& stats = sn.stats();
    // Each silent connection the flood saw open must have ended in one of two ways, timed out or
    // pushed out, and the player in neither.
    EXPECT_EQ(stats.helloTimeouts + stats.pendingEvicted, static_cast<uint64_t>(flood.connected));
    // The allowance grows with time and not with the number of connections: after 10 seconds at
    // most 24 such warnings may have been logged, however many peers were dropped.
    EXPECT_LE(server->log().Count(LogLevel::Warning, "connection"), 2 * (Since(start) + 2));
    std::printf(
        "flood: %d attempts, %d connected, %d closed by the server (%llu pushed out, %llu timed out), "
        "longest held %.2f s; the player was admitted\n",
        flood.attempts, flood.connected, flood.closedByServer,
        static_cast<unsigned long long>(stats.pendingEvicted),
        static_cast<unsigned long long>(stats.helloTimeouts), flood.longestHeld);
}
