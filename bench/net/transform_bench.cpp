// Figures of transform replication: bandwidth per client with ten characters running and turning,
// and how far a remote character is drawn from where it was, at several round trips.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "integration/harness/temp_assets.h"
#include "platform/core/registry.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/net/sim_transport.h"
#include "platform/net/udp_transport.h"

using namespace platform;
using common::Vec2;

namespace {

// A character running in circles at 3 units/s and turning, each on its own phase.
Vec2 RunPath(double t, double phase) {
    // The speed is r * w = 2 * 1.5 = 3 units/s. Centres lie 3 units apart along x per unit of
    // phase; phase 0 at t = 0 gives (2, 0). The path depends on nothing but time and phase, so the
    // true position at any moment can be computed elsewhere.
    const double r = 2, w = 1.5;
    return {static_cast<float>(phase * 3 + r * std::cos(w * t + phase)),
            static_cast<float>(r * std::sin(w * t + phase))};
}

// Driven by the estimated server time, not by frame steps, so that the owner's position can be
// checked against RunPath on the server's clock.
class BenchRunner : public Component {
public:
    double phase = 0;
    void Update() override {
        const double t = world().Get<NetworkManager>().EstimatedServerTime();
        transform().SetPosition(RunPath(t, phase));
        transform().SetRotation(static_cast<float>(t * 120 + phase * 50));
    }
};
VELKOR_COMPONENT(BenchRunner);

// One server and its clients, all stepped from a single thread. The order of the members matters:
// the simulated transports are built on *sim, so sim is declared before the worlds and destroyed
// after them.
struct Match {
    nettest::TempAssets assets;
    std::unique_ptr<SimNetwork> sim;
    std::unique_ptr<World> server;
    std::vector<std::unique_ptr<World>> clients;
    // characters[i] is owned by clients[i].
    std::vector<uint64_t> characters;
    bool udp;

    Match(bool useUdp, int clientCount, SimConditions conditions = {}) : udp(useUdp) {
        Log::SetConsoleEnabled(false);
        assets.Write("templates/runner.json", R"({"name": "Runner", "components": [
            {"type": "NetworkObject"}, {"type": "NetworkTransform", "authority": 0}]})");
        if (!udp) {
            // The conditions are set before any world starts, so connecting and spawning already
            // run under them.
            sim = std::make_unique<SimNetwork>(7);
            sim->SetConditions(conditions);
        }
        auto make = [&](const std::string& name) {
            auto w = std::make_unique<World>(
                WorldOptions{.name = name, .seed = 1, .prefsPath = assets.dir() / (name + ".json")});
            if (udp)
                w->Get<NetworkManager>().SetTransport(std::make_unique<UdpTransport>());
            else
                w->Get<NetworkManager>().SetTransport(std::make_unique<SimTransport>(*sim));
            return w;
        };
        server = make("server");
        auto& sn = server->Get<NetworkManager>();
        // Port 0 lets the system pick a free UDP port, which is why the real one is read only
        // after StartServer. The simulated network uses the fixed port directly.
        sn.SetConnectionData("127.0.0.1", udp ? 0 : 7777);
        sn.StartServer();
        const uint16_t port = udp ? static_cast<UdpTransport&>(sn.transport()).boundPort() : 7777;
        for (int i = 0; i < clientCount; ++i) {
            clients.push_back(make("client" + std::to_string(i)));
            auto& cn = clients.back()->Get<NetworkManager>();
            cn.SetConnectionData("127.0.0.1", port);
            cn.StartClient();
        }
        // Every client must be connected before the spawns below, which take the owner from its
        // LocalClientId.
        RunUntil([&] {
            for (auto& c : clients)
                if (!c->Get<NetworkManager>().IsConnectedClient()) return false;
            return true;
        });
        for (auto& c : clients) {
            auto& g = server->Instantiate("templates/runner.json");
            g.GetComponent<NetworkObject>()->SpawnWithOwnership(c->Get<NetworkManager>().LocalClientId());
            characters.push_back(g.GetComponent<NetworkObject>()->NetworkObjectId());
        }
        // Waits until every client has every character, not just its own: the loop below and the
        // watcher in BM_InterpolationError use the found object at once.
        RunUntil([&] {
            for (auto& c : clients)
                for (uint64_t id : characters)
                    if (!c->Get<NetworkManager>().GetSpawnedObject(id)) return false;
            return true;
        });
        // Only the owner's copy gets a runner. The copies on the server and on the other clients
        // have to get their movement over the network, which is what is measured.
        for (size_t i = 0; i < clients.size(); ++i) {
            auto* o = clients[i]->Get<NetworkManager>().GetSpawnedObject(characters[i]);
            o->gameObject().AddComponent<BenchRunner>().phase = static_cast<double>(i);
        }
    }
    // One frame of every world: 1/60 s of simulated time, or of real time over UDP.
    void Step() {
        constexpr double dt = 1.0 / 60;
        if (udp) {
            // The deadline is taken before the worlds run, so their work is part of the 1/60 s
            // instead of being added to it.
            auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(dt);
            server->Frame(dt);
            for (auto& c : clients) c->Frame(dt);
            std::this_thread::sleep_until(until);
        } else {
            // The network's time moves on before the worlds run their frames for the same step.
            sim->Advance(dt);
            server->Frame(dt);
            for (auto& c : clients) c->Frame(dt);
        }
    }
    // Gives up silently after 6000 steps, which is 100 s at 60 steps per second, so a condition
    // that never comes true does not hang the run.
    void RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i) Step();
    }
};

// Per client, with ten characters each owned by one client: downstream (the other nine) and
// upstream (its own), transport headers included (ENet's own over UDP; a modelled 12 bytes a
// packet on the simulated network).
void Bandwidth(benchmark::State& state, bool udp) {
    // Shorter over UDP because there each simulated second takes a real one.
    const double seconds = udp ? 5 : 20;
    for (auto _ : state) {
        Match m(udp, 10);
        // Two seconds of running first, so that the connecting and spawning traffic stays out of
        // the figures.
        for (int i = 0; i < 120; ++i) m.Step();
        std::vector<TransportStats> before;
        // The transport's counters run from its start, so the measured span is the difference from
        // these values.
        for (auto& c : m.clients) before.push_back(c->Get<NetworkManager>().transport().stats());
        const int frames = static_cast<int>(seconds * 60);
        for (int i = 0; i < frames; ++i) m.Step();
        double down = 0, up = 0;
        for (size_t i = 0; i < m.clients.size(); ++i) {
            TransportStats after = m.clients[i]->Get<NetworkManager>().transport().stats();
            down += static_cast<double>(after.bytesReceived - before[i].bytesReceived);
            up += static_cast<double>(after.bytesSent - before[i].bytesSent);
        }
        const double n = static_cast<double>(m.clients.size());
        // A mean over the clients: 400,000 bytes received by 10 clients in 20 s give 2000 bytes
        // per second.
        state.counters["down_bytes_per_s"] = down / n / seconds;
        state.counters["up_bytes_per_s"] = up / n / seconds;
    }
}
void BM_BandwidthSimulated(benchmark::State& state) {
    Bandwidth(state, false);
}
void BM_BandwidthUdp(benchmark::State& state) {
    Bandwidth(state, true);
}
// One iteration is an entire match and would overwrite the counters of the one before. The
// counters are the result here, not the time.
BENCHMARK(BM_BandwidthSimulated)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandwidthUdp)->Iterations(1)->Unit(benchmark::kMillisecond);

// A watcher draws another client's runner; the error is the distance from where the runner was at
// the server time the watcher reports. Round trip in ms as the argument, ±10 % jitter, 1 % loss.
void BM_InterpolationError(benchmark::State& state) {
    const double rtt = static_cast<double>(state.range(0)) / 1000;
    for (auto _ : state) {
        // Latency is one way, so half the round trip, and the jitter is a tenth of that: 150 ms
        // gives 75 ms and 7.5 ms.
        Match m(false, 2, {.latency = rtt / 2, .jitter = rtt / 20, .loss = 0.01});
        World& watcher = *m.clients[1];
        auto& wn = watcher.Get<NetworkManager>();
        // Client 1 watches the character of client 0. The reference is held for the whole run, so
        // the character must stay spawned.
        Transform& seen = wn.GetSpawnedObject(m.characters[0])->transform();
        // Four seconds to settle before the first sample.
        for (int i = 0; i < 240; ++i) m.Step();
        double sum = 0, worst = 0, delay = 0;
        int n = 0;
        for (int i = 0; i < 60 * 20; ++i) {
            m.Step();
            // The owner's pose is already older when it reaches the server, so this part of the
            // delay is taken off the watcher's time as well. At a server time of 10.00 s and 0.08
            // s upstream, the drawn position is compared with the path at 9.92 s. Phase 0 is that
            // of client 0's runner.
            const double upstream = m.server->Get<NetworkManager>().UpstreamDelay(1);
            const double e = Distance(seen.position().xy(), RunPath(wn.ServerTime() - upstream, 0));
            sum += e;
            worst = std::max(worst, e);
            // The server's own clock less the time the watcher reports, averaged over the 1200
            // samples, shows how far in the past the watcher draws.
            delay += m.server->Get<NetworkManager>().ServerTime() - wn.ServerTime();
            ++n;
        }
        state.counters["mean_error"] = sum / n;
        state.counters["max_error"] = worst;
        state.counters["drawn_behind_server_s"] = delay / n;
    }
}
BENCHMARK(BM_InterpolationError)->Arg(50)->Arg(150)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
