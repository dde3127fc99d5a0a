// Figures of the networking layer: bytes per RPC, decode rate, loopback round trip.
#include <benchmark/benchmark.h>

#include <memory>

#include "integration/harness/temp_assets.h"
#include "platform/core/registry.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_variable.h"
#include "platform/net/rpc.h"
#include "platform/net/sim_transport.h"
#include "platform/net/udp_transport.h"

using namespace platform;
using common::Vec2;

namespace {

// A shooter-like component: one fire request with two vectors and a float, and an answer.
class BenchShooter : public NetworkBehaviour {
public:
    ServerRpc<Vec2, Vec2, float> FireServerRpc{this, "FireServerRpc", &BenchShooter::OnFire};
    ClientRpc<float> AnswerClientRpc{this, "AnswerClientRpc", &BenchShooter::OnAnswer};
    NetworkVariable<float> health{this, 100.0f};
    int64_t fired = 0, answers = 0;
    bool echo = false;

private:
    void OnFire(Vec2, Vec2, float t, const ServerRpcParams& p) {
        ++fired;
        if (echo) AnswerClientRpc(t, ClientRpcParams{{p.senderClientId}});
    }
    void OnAnswer(float) { ++answers; }
};
VELKOR_COMPONENT(BenchShooter);

struct Pair {
    nettest::TempAssets assets;
    std::unique_ptr<SimNetwork> sim;
    std::unique_ptr<World> server, client;
    BenchShooter* atServer = nullptr;
    BenchShooter* atClient = nullptr;

    explicit Pair(bool udp) {
        Log::SetConsoleEnabled(false);
        assets.Write(
            "templates/shooter.json",
            R"({"name": "Shooter", "components": [{"type": "NetworkObject"}, {"type": "BenchShooter"}]})");
        if (!udp) sim = std::make_unique<SimNetwork>(1);
        auto make = [&](const char* name) {
            auto w = std::make_unique<World>(WorldOptions{
                .name = name, .seed = 1, .prefsPath = assets.dir() / (std::string(name) + ".json")});
            if (udp)
                w->Get<NetworkManager>().SetTransport(std::make_unique<UdpTransport>());
            else
                w->Get<NetworkManager>().SetTransport(std::make_unique<SimTransport>(*sim));
            return w;
        };
        server = make("server");
        client = make("client");
        auto& sn = server->Get<NetworkManager>();
        sn.SetConnectionData("127.0.0.1", 0);
        sn.StartServer();
        uint16_t port = udp ? static_cast<UdpTransport&>(sn.transport()).boundPort() : 0;
        auto& cn = client->Get<NetworkManager>();
        cn.SetConnectionData("127.0.0.1", port);
        cn.StartClient();
        for (int i = 0; i < 100000 && !cn.IsConnectedClient(); ++i) Step();
        auto& g = server->Instantiate("templates/shooter.json");
        g.GetComponent<NetworkObject>()->SpawnWithOwnership(cn.LocalClientId());
        atServer = g.GetComponent<BenchShooter>();
        uint64_t id = g.GetComponent<NetworkObject>()->NetworkObjectId();
        for (int i = 0; i < 100000 && !cn.GetSpawnedObject(id); ++i) Step();
        atClient = cn.GetSpawnedObject(id)->GetComponent<BenchShooter>();
    }
    void Step(double dt = 0) {
        if (sim) sim->Advance(dt);
        server->Frame(dt);
        client->Frame(dt);
    }
};

// What one fire request costs on the wire: the framed message, and with ENet's headers when each
// goes in its own packet (one request per frame, as a player's shots are).
void BM_BytesPerRpc(benchmark::State& state) {
    Pair p(true);
    auto& ct = p.client->Get<NetworkManager>().transport();
    World::Scope scope(*p.client);
    TransportStats before = ct.stats();
    int64_t calls = 0;
    for (auto _ : state) {
        p.atClient->FireServerRpc({12.5f, -3.25f}, {0.6f, 0.8f}, 123.456f);
        p.Step();
        ++calls;
    }
    for (int i = 0; i < 200; ++i) p.Step();
    TransportStats after = ct.stats();
    state.counters["wire_bytes_per_rpc"] = static_cast<double>(after.bytesSent - before.bytesSent) / calls;
    state.counters["packets_per_rpc"] = static_cast<double>(after.packetsSent - before.packetsSent) / calls;
    // The message itself: kind, length, object, behaviour, rpc, 2 x Vec2 + float.
    NetWriter w;
    w.VarU(p.atClient->NetworkObjectId());
    w.VarU(0);
    w.VarU(0);
    for (int i = 0; i < 5; ++i) w.F32(1);
    std::vector<uint8_t> framed;
    wire::Frame(framed, wire::Msg::ServerRpc, w.buffer());
    state.counters["message_bytes"] = static_cast<double>(framed.size());
}
BENCHMARK(BM_BytesPerRpc)->Iterations(2000);

// Server-side decoding and dispatch of fire requests: packets of 100 messages from one client.
void BM_DecodeRate(benchmark::State& state) {
    Pair p(false);
    // The admitted client's connection, fed directly.
    auto& ct = static_cast<SimTransport&>(p.client->Get<NetworkManager>().transport());
    std::vector<uint8_t> packet;
    for (int i = 0; i < 100; ++i) {
        NetWriter w;
        w.VarU(p.atClient->NetworkObjectId());
        w.VarU(0);
        w.VarU(0);
        w.F32(12.5f), w.F32(-3.25f), w.F32(0.6f), w.F32(0.8f), w.F32(static_cast<float>(i));
        wire::Frame(packet, wire::Msg::ServerRpc, w.buffer());
    }
    auto& sn = p.server->Get<NetworkManager>();
    int64_t before = p.atServer->fired;
    for (auto _ : state) {
        state.PauseTiming();
        ct.Send(1, Channel::Reliable, packet);
        state.ResumeTiming();
        sn.NetworkReceive();
    }
    int64_t n = p.atServer->fired - before;
    state.SetItemsProcessed(n);
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeRate);

// A reliable server RPC answered by a client RPC, over ENet on loopback, both worlds stepped as
// fast as they go: one iteration is one round trip.
void BM_LoopbackRoundTrip(benchmark::State& state) {
    Pair p(true);
    p.atServer->echo = true;
    for (auto _ : state) {
        int64_t want = p.atClient->answers + 1;
        {
            World::Scope scope(*p.client);
            p.atClient->FireServerRpc({1, 2}, {0, 1}, 0.5f);
        }
        while (p.atClient->answers < want) p.Step();
    }
}
BENCHMARK(BM_LoopbackRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
