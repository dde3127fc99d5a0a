// The networking layer over real UDP (ENet on loopback): worlds stepped in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "integration/harness/harness.h"
#include "integration/net/bad_messages.h"
#include "integration/net/probe.h"
#include "platform/net/udp_transport.h"

using namespace platform;
using namespace nettest;
using wire::Msg;

namespace {

// Server and clients are worlds in one thread, and they only advance when Step runs. StartServer
// must come before Connect, which needs the port it stores.
class Udp : public ::testing::Test {
protected:
    // Written before any world exists, because SpawnProbe instantiates a template from these
    // assets.
    Udp() { WriteProbeAssets(assets); }

    World& AddWorld(const std::string& name) {
        // The seed follows the order of creation (1, 2, 3), so worlds differ yet repeat from run
        // to run. The name keeps the preference files apart.
        auto opts = WorldOptions{
            .name = name,
            .seed = worlds.size() + 1,
            .prefsPath = std::filesystem::temp_directory_path() / ("velkor-udp-" + name + ".json")};
        // Held by pointer, so the World references handed out stay valid when the vector grows.
        worlds.push_back(std::make_unique<World>(opts));
        World& w = *worlds.back();
        // Must happen before StartServer or StartClient on the manager.
        w.Get<NetworkManager>().SetTransport(std::make_unique<UdpTransport>());
        return w;
    }
    World& StartServer() {
        World& s = AddWorld("server");
        auto& net = s.Get<NetworkManager>();
        // Port 0 lets the system pick a free one; the real number can be read only after the
        // start. The cast below holds because AddWorld installed a UdpTransport.
        net.SetConnectionData("127.0.0.1", 0);
        EXPECT_TRUE(net.StartServer());
        port = static_cast<UdpTransport&>(net.transport()).boundPort();
        return s;
    }
    World& Connect(const std::string& name) {
        World& c = AddWorld(name);
        auto& net = c.Get<NetworkManager>();
        net.SetConnectionData("127.0.0.1", port);
        EXPECT_TRUE(net.StartClient());
        // Steps the server as well as the new client, since the handshake needs both sides to run.
        EXPECT_TRUE(RunUntil([&] { return net.IsConnectedClient(); }));
        return c;
    }
    // Passes the time that really went by since the last step, so a pause between steps arrives as
    // one long frame. The short sleep keeps the loop from spinning.
    void Step() {
        auto now = std::chrono::steady_clock::now();
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        for (auto& w : worlds) w->Frame(dt);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Tests the condition before the clock: one that already holds returns true without a step,
    // even with the time used up.
    bool RunUntil(const std::function<bool()>& done, double seconds = 5) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Step();
        }
        return true;
    }
    void RunFor(double seconds) {
        RunUntil([] { return false; }, seconds);
    }
    NetworkObject& SpawnProbe(World& server, uint64_t owner) {
        auto& g = server.Instantiate("templates/probe.json");
        g.GetComponent<NetworkObject>()->SpawnWithOwnership(owner);
        return *g.GetComponent<NetworkObject>();
    }
    // Null while the world does not hold the object, for instance on a client that the spawn has
    // not reached yet.
    static NetProbe* ProbeOf(World& w, uint64_t id) {
        NetworkObject* o = w.Get<NetworkManager>().GetSpawnedObject(id);
        return o ? o->GetComponent<NetProbe>() : nullptr;
    }

    // Declared before the worlds, so it is destroyed after them.
    TempAssets assets;
    std::vector<std::unique_ptr<World>> worlds;
    uint16_t port = 0;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

}  // namespace

TEST_F(Udp, ASessionReplicatesCallsAndClosesAfterDeliveringWhatWasQueued) {
    World& server = StartServer();
    World& a = Connect("a");
    // Owner 1 is client a, the first to connect; the "from 1" below confirms it.
    NetworkObject& o = SpawnProbe(server, 1);
    // Set before b joins, so b must receive 11 together with the spawn and not as a later change.
    o.GetComponent<NetProbe>()->score.SetValue(11);
    World& b = Connect("b");
    const uint64_t id = o.NetworkObjectId();
    // The object was spawned after a had connected, so a has to wait for it. For b there is no
    // such wait: the next line relies on b holding the object once Connect returns.
    ASSERT_TRUE(RunUntil([&] { return ProbeOf(a, id) != nullptr; }));
    EXPECT_EQ(ProbeOf(b, id)->scoreAtSpawn, 11);
    {
        World::Scope s(a);
        ProbeOf(a, id)->FireServerRpc({1, 2}, {3, 4}, 0.25f);
    }
    {
        World::Scope s(b);
        // b does not own the object, so its call is refused on its own side, with the error in b's
        // log, and the server counts a single "fire".
        ProbeOf(b, id)->FireServerRpc({}, {}, 0);
    }
    ASSERT_TRUE(RunUntil([&] { return o.GetComponent<NetProbe>()->Count("fire") == 1; }));
    EXPECT_EQ(o.GetComponent<NetProbe>()->Count("fire 1,2 3,4 0.25 from 1"), 1);
    EXPECT_EQ(b.log().Count("Only the owner can invoke a ServerRpc that requires ownership!"), 1);

    // What client a had heard when it was told the connection closed.
    std::vector<std::string> atDisconnect;
    NetProbe* pa = ProbeOf(a, id);
    // Copies the events inside the handler, so a notice that came after the disconnect would be
    // missing from the copy.
    a.Get<NetworkManager>().onClientDisconnected.Add([&](uint64_t) { atDisconnect = pa->events; });
    {
        World::Scope s(server);
        // Sent to client 1 only, with the shutdown right behind it and no step in between. The
        // notice has to be delivered by the closing itself.
        o.GetComponent<NetProbe>()->NoticeClientRpc("last words", 3, ClientRpcParams{{1}});
        server.Get<NetworkManager>().Shutdown();
    }
    ASSERT_TRUE(RunUntil(
        [&] { return !a.Get<NetworkManager>().IsListening() && !b.Get<NetworkManager>().IsListening(); }));
    EXPECT_NE(std::find(atDisconnect.begin(), atDisconnect.end(), "notice last words 3"), atDisconnect.end());
}

TEST_F(Udp, MalformedMessagesAreDroppedAndAFloodDisconnects) {
    World& server = StartServer();
    // Takes client id 1 and owns the object that the raw peer must not be able to use.
    Connect("good");
    // Not one of the fixture's worlds, so Step does not advance it; the conditions below call Pump
    // themselves.
    RawPeer raw(std::make_unique<UdpTransport>());
    raw.t->connectionData = {"127.0.0.1", port};
    ASSERT_TRUE(raw.t->Connect());
    ASSERT_TRUE(RunUntil([&] {
        raw.Pump();
        return raw.connected;
    }));
    raw.Hello();
    // Waits for the synced message before raw.clientId is used as an owner.
    ASSERT_TRUE(RunUntil([&] {
        raw.Pump();
        return raw.Got(Msg::Synced);
    }));
    NetworkObject& theirs = SpawnProbe(server, 1);
    NetworkObject& mine = SpawnProbe(server, raw.clientId);
    auto cases = BadMessages(mine.NetworkObjectId(), theirs.NetworkObjectId());
    server.Get<NetworkManager>().config.warningInterval = 0;  // one line per message, so each is seen
    for (const BadMessage& c : cases) {
        SCOPED_TRACE(c.name);
        // With the log cleared for each case, a count of 1 belongs to this packet even if an
        // earlier one gave the same warning.
        server.log().ClearCaptured();
        raw.SendRaw(c.packet, c.channel);
        ASSERT_TRUE(RunUntil(
            [&] {
                raw.Pump();
                return server.log().Count(LogLevel::Warning, c.warning) == 1;
            },
            2));
    }
    // Single bad messages cost the sender nothing but the message: the connection is open and the
    // probe has seen only its spawn.
    EXPECT_FALSE(raw.closed);
    EXPECT_EQ(mine.GetComponent<NetProbe>()->events, std::vector<std::string>{"spawn"});
    // A valid packet over the same connection still arrives, which shows the peer was not silently
    // ignored.
    raw.SendRaw(OpenPacket(mine.NetworkObjectId(), "over udp"));
    ASSERT_TRUE(RunUntil([&] { return mine.GetComponent<NetProbe>()->Count("open over udp") == 1; }));

    // Repeats one case, chosen by its position in the list, 40 times without a pause, until the
    // server closes the connection.
    for (int i = 0; i < 40; ++i) raw.SendRaw(cases[4].packet);
    ASSERT_TRUE(RunUntil([&] {
        raw.Pump();
        return raw.closed;
    }));
    EXPECT_EQ(server.log().Count("keeps sending bad messages"), 1);
}
