// Feeds arbitrary packets to the networking layer's decoders: the first byte picks the direction
// (to the server from an admitted client, or to a connected client from its server) and the
// channel; the rest is the packet. Both ends hold spawned objects with variables and RPCs of every
// kind, so well-formed prefixes reach deep into the handlers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "integration/harness/temp_assets.h"
#include "integration/net/bad_messages.h"
#include "integration/net/probe.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/net/sim_transport.h"

using namespace platform;
using namespace nettest;

namespace {

// Holds two separate conversations on one simulated network: a raw peer talking to a real server
// on port 7777, and a raw peer posing as the server of a real client on port 7001. The network is
// declared before the worlds and peers that use it, so it is destroyed after them.
struct Fixture {
    TempAssets assets;
    SimNetwork net{1};
    std::unique_ptr<World> server, client;
    std::unique_ptr<RawPeer> rawClient, fakeServer;
    uint64_t serverProbe = 0, otherProbe = 0;
    int inputs = 0;

    Fixture() {
        Log::SetConsoleEnabled(false);
        WriteProbeAssets(assets);
        assets.Write("templates/mover.json", R"({"name": "Mover", "components": [
            {"type": "NetworkObject"}, {"type": "NetworkTransform", "authority": 0},
            {"type": "NetProbe"}]})");
        server = MakeWorld("server");
        auto& sn = server->Get<NetworkManager>();
        sn.config.badMessageLimit = 1e18;  // keep the fuzzing connection open
        sn.transport().connectionData = {"0.0.0.0", 7777};
        sn.StartServer();
        // This runs before the client world and the fake server exist, which is why Step tests
        // those pointers for null.
        ConnectRawClient();
        client = MakeWorld("client");
        // The fake server must be listening before ConnectClient starts the client.
        fakeServer = std::make_unique<RawPeer>(std::make_unique<SimTransport>(net));
        fakeServer->t->connectionData.port = 7001;
        fakeServer->t->Listen();
        ConnectClient();
    }
    std::unique_ptr<World> MakeWorld(const std::string& name) {
        auto w = std::make_unique<World>(
            WorldOptions{.name = name, .seed = 1, .prefsPath = assets.dir() / (name + "-prefs.json")});
        // The simulated transport is installed before either manager is started, so no real socket
        // is used.
        w->Get<NetworkManager>().SetTransport(std::make_unique<SimTransport>(net));
        return w;
    }
    // Moves the network and both worlds on by 1 ms of simulated time, then lets the raw peers
    // collect what has arrived.
    void Step() {
        net.Advance(0.001);
        server->Frame(0.001);
        if (client) client->Frame(0.001);
        if (rawClient) rawClient->Pump();
        if (fakeServer) fakeServer->Pump();
    }
    void ConnectRawClient() {
        rawClient = std::make_unique<RawPeer>(std::make_unique<SimTransport>(net));
        rawClient->t->connectionData.port = 7777;
        rawClient->t->Connect();
        // Each wait ends as soon as its condition holds and gives up after 20 steps, or 20 ms of
        // simulated time, so a handshake that stalls cannot hang the fuzzer.
        for (int i = 0; i < 20 && !rawClient->connected; ++i) Step();
        rawClient->Hello();
        for (int i = 0; i < 20 && !rawClient->Got(wire::Msg::Synced); ++i) Step();
        // Objects for its messages to aim at: one it owns, one it does not.
        World::Scope s(*server);
        auto& a = server->Instantiate("templates/probe.json");
        a.GetComponent<NetworkObject>()->SpawnWithOwnership(rawClient->clientId);
        serverProbe = a.GetComponent<NetworkObject>()->NetworkObjectId();
        auto& b = server->Instantiate("templates/probe.json");
        b.GetComponent<NetworkObject>()->Spawn();
        otherProbe = b.GetComponent<NetworkObject>()->NetworkObjectId();
        auto& m = server->Instantiate("templates/mover.json");
        m.GetComponent<NetworkObject>()->SpawnWithOwnership(rawClient->clientId);
    }
    void ConnectClient() {
        auto& cn = client->Get<NetworkManager>();
        cn.transport().connectionData = {"127.0.0.1", 7001};
        cn.config.badMessageLimit = 1e18;
        cn.StartClient();
        // The handshake is played by hand: the client's Hello has to arrive before Welcome and
        // Synced are sent, and the five steps afterwards let the client handle them.
        for (int i = 0; i < 20 && !fakeServer->Got(wire::Msg::Hello); ++i) Step();
        fakeServer->Send(wire::Msg::Welcome, wire::Body(wire::Welcome{3, 1, 30}));
        fakeServer->Send(wire::Msg::Synced, {});
        for (int i = 0; i < 5; ++i) Step();
    }
    // Bit 0 of the first byte gives the direction and bit 1 the channel; the other bits are
    // ignored. So 0 is to the server and reliable, 1 to the client and reliable, 2 to the server
    // and unreliable, 3 to the client and unreliable. An empty input has no such byte and is
    // skipped, while a single byte sends an empty packet.
    void Input(const uint8_t* data, size_t size) {
        if (size == 0) return;
        const bool toClient = data[0] & 1;
        const Channel ch = (data[0] & 2) ? Channel::Unreliable : Channel::Reliable;
        std::vector<uint8_t> packet(data + 1, data + size);
        if (toClient)
            fakeServer->SendRaw(packet, ch);
        else
            rawClient->SendRaw(packet, ch);
        Step();
        // Keep state bounded: objects the input spawned, records of calls, closed connections.
        if (++inputs % 2000 == 0 || !client->Get<NetworkManager>().IsListening()) {
            // The client is restarted every 2000 inputs, or sooner if an input made it stop. The
            // recorded messages are cleared before reconnecting, since an old Hello among them
            // would end ConnectClient's wait at once.
            client->Get<NetworkManager>().Shutdown();
            fakeServer->messages.clear();
            Step();
            ConnectClient();
        }
        // If the server dropped the raw client, a new one is connected and given fresh objects, so
        // later inputs still have a live connection.
        if (rawClient->closed) ConnectRawClient();
        for (auto* p : server->FindObjectsOfType<NetProbe>(true)) p->events.clear();
        for (auto* p : client->FindObjectsOfType<NetProbe>(true)) p->events.clear();
        server->log().ClearCaptured();
        client->log().ClearCaptured();
        rawClient->messages.clear();
    }
};

// Writes one file per seed in the layout Input reads: the mode byte, then the packet. The files
// are numbered from seed-0 in the order of the put calls, so inserting a seed renames those after
// it.
void WriteSeeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    int n = 0;
    auto put = [&](uint8_t mode, const std::vector<uint8_t>& packet) {
        std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary);
        out.put(static_cast<char>(mode));
        out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    };
    for (const BadMessage& m : BadMessages(1, 2)) put(m.channel == Channel::Unreliable ? 2 : 0, m.packet);
    put(0, FirePacket(1));
    put(0, OpenPacket(1, "hello"));
    // Pose samples for the mover (object 3, then the same id again as a difference of 0) and a clock
    // sample, as an owner sends them.
    NetWriter poses;
    // The 2 matches the two samples written below; change both together.
    wire::Write(poses, wire::TransformsHeader{12345, 2});
    poses.VarU(3), poses.U8(4 | 8), poses.VarS(100), poses.VarS(-50), poses.U16(1000);
    poses.VarS(0), poses.U8(4 | 32 | 64), poses.VarS(-3), poses.F32(1), poses.F32(2);
    std::vector<uint8_t> up;
    // Frame appends to the vector, so this one packet carries the pose samples and the clock ping.
    wire::Frame(up, wire::Msg::Transforms, poses.buffer());
    wire::Frame(up, wire::ClockPing{777});
    put(2, up);
    // And what a server sends back: a mover's spawn with its pose state, a pong, its samples.
    auto header = [](uint64_t id, const char* path, uint64_t owner) {
        wire::SpawnHeader h;
        h.objectId = id;
        h.path = path;
        h.owner = owner;
        h.scale = {1, 1, 1};
        return h;
    };
    std::vector<uint8_t> down;
    NetWriter mover;
    wire::Write(mover, header(3, "templates/mover.json", 0));
    // The first count goes with variable values and the second with component states: the mover
    // has none and one, the probe further down one and none.
    wire::Write(mover, wire::SpawnCount{0});
    wire::Write(mover, wire::SpawnCount{1});
    NetWriter state;
    state.F64(1);
    // Seven floats follow the double: four of 0, then three of 1.
    for (int i = 0; i < 7; ++i) state.F32(i < 4 ? 0.0f : 1.0f);
    wire::Write(mover, wire::SpawnState{0, state.Take()});
    wire::Frame(down, wire::Msg::Spawn, mover.buffer());
    put(1, down);
    // Emptied because Frame appends; otherwise the spawn would be repeated in the next seed.
    down.clear();
    // The pong carries the 777 of the ping above.
    wire::Frame(down, wire::ClockPong{777, 90000});
    wire::Frame(down, wire::Msg::Transforms, poses.buffer());
    put(3, down);
    // Server-to-client messages: a spawn of the probe template, a change, an RPC, a despawn.
    NetWriter spawn;
    // Object 10 is spawned first because the later messages in this packet name it.
    wire::Write(spawn, header(10, "templates/probe.json", 3));
    wire::Write(spawn, wire::SpawnCount{1});
    wire::Write(spawn, wire::SpawnValue{0, 0});
    spawn.VarS(5);
    wire::Write(spawn, wire::SpawnCount{0});
    std::vector<uint8_t> p;
    wire::Frame(p, wire::Msg::Spawn, spawn.buffer());
    NetWriter change;
    wire::Write(change, wire::MemberHeader{10, 0, 5});
    change.Str16(u"名称");
    wire::Frame(p, wire::Msg::VarChange, change.buffer());
    NetWriter rpc;
    wire::Write(rpc, wire::MemberHeader{10, 1, 3});
    rpc.Str("notice");
    rpc.VarS(1);
    wire::Frame(p, wire::Msg::ClientRpc, rpc.buffer());
    // The ownership change comes after the despawn, so it names an object that the same packet has
    // just removed.
    wire::Frame(p, wire::Despawn{10, true});
    wire::Frame(p, wire::Ownership{10, 0});
    put(1, p);
}

}  // namespace

// libFuzzer calls this once before any input. With the variable set, the program only writes the
// seeds and exits, so the fixture is never built.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("VELKOR_FUZZ_SEEDS")) {
        WriteSeeds(dir);
        std::exit(0);
    }
    return 0;
}

// The fixture is built on the first input and kept for the whole run, which saves the handshakes
// but carries state from one input to the next, so a failure may depend on earlier inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* fixture = new Fixture();
    fixture->Input(data, size);
    return 0;
}
