// Bad input from the network: every kind of malformed or forbidden message is dropped with a warning
// and changes nothing; a peer that keeps sending them is disconnected.
#include <limits>

#include "bad_messages.h"
#include "net_test_support.h"

using namespace platform;
using namespace nettest;
using wire::Msg;

namespace {

// Sends broken or forbidden messages at a real server or client and checks that they are dropped,
// logged sparingly and leave the state alone. The fixture sets up a server, an ordinary client,
// and a raw peer that writes its own packets, with one probe object owned by each client. Probes
// record the calls that reach them, so an unchanged event list shows that nothing got through. The
// harness steps the ordinary peers, but the raw peer handles its traffic only when pumped. The
// handshake and client tests build their own setup, the last with the raw peer acting as server.
class BadInput : public NetTest {
protected:
    void SetUp() override {
        server = &h.StartServer();
        // Connects before the raw peer, which therefore becomes client 2, an id that later checks
        // and log texts rely on.
        good = &h.ConnectClient("good");
        raw = std::make_unique<RawPeer>(std::make_unique<SimTransport>(h.network()));
        raw->t->connectionData.port = h.port();
        raw->t->Connect();
        ASSERT_TRUE(Run([&] { return raw->connected; }));
        raw->Hello();
        ASSERT_TRUE(Run([&] { return raw->Got(Msg::Synced); }));
        ASSERT_EQ(raw->clientId, 2u);
        theirs = &SpawnProbe(*server, good->clientId());
        mine = &SpawnProbe(*server, raw->clientId);
        h.Advance(0.1);
    }
    // Pumps the raw peer before each check; a plain RunUntil would never let it see a reply or
    // notice that it was closed.
    bool Run(const std::function<bool()>& done, double timeout = 5) {
        return h.RunUntil(
            [&] {
                raw->Pump();
                return done();
            },
            timeout);
    }
    NetProbe& Probe(NetworkObject* o) { return *o->GetComponent<NetProbe>(); }

    Harness h;
    Peer* server = nullptr;
    Peer* good = nullptr;
    std::unique_ptr<RawPeer> raw;
    NetworkObject* theirs = nullptr;
    NetworkObject* mine = nullptr;
};

}  // namespace

TEST_F(BadInput, EachMalformedOrForbiddenMessageIsDroppedWithAWarning) {
    const uint64_t my = mine->NetworkObjectId(), their = theirs->NetworkObjectId();
    for (const BadMessage& c : BadMessages(my, their)) {
        SCOPED_TRACE(c.name);
        // Clears the log for each case, so the count of exactly one can't be met by an earlier
        // warning.
        server->log().ClearCaptured();
        raw->SendRaw(c.packet, c.channel);
        h.Advance(1.1);  // past the warning interval, so each case gets its own line
        raw->Pump();
        EXPECT_EQ(server->log().Count(LogLevel::Warning, c.warning), 1) << Harness::Dump(*server);
        // At this slow pace the bad messages don't add up to a disconnect, so the same peer can go
        // through the whole table.
        EXPECT_FALSE(raw->closed);
    }
    // Nothing reached a handler or a variable.
    EXPECT_EQ(Probe(mine).events, std::vector<std::string>{"spawn"});
    EXPECT_EQ(Probe(theirs).events, std::vector<std::string>{"spawn"});
    EXPECT_EQ(Probe(mine).score.Value(), 0);
    EXPECT_EQ(Probe(theirs).ownerNote.Value(), "");
    EXPECT_EQ(good->Find<NetProbe>(their)->ownerNote.Value(), "");
    EXPECT_TRUE(good->connected());

    // A well-formed call on another client's object gets the ownership line, and no call.
    server->log().ClearCaptured();
    raw->SendRaw(FirePacket(their));
    h.Advance(0.1);
    EXPECT_EQ(server->log().Count(LogLevel::Error,
                                  "Only the owner can invoke a ServerRpc that requires ownership!"),
              1);
    EXPECT_EQ(Probe(theirs).Count("fire"), 0);
    // A good message still works.
    raw->SendRaw(OpenPacket(my, "still here"));
    h.Advance(0.1);
    EXPECT_EQ(Probe(mine).Count("open still here from 2"), 1);
}

TEST_F(BadInput, APeerThatKeepsSendingGarbageIsDisconnectedWithFewWarnings) {
    int gone = 0;
    // A Ref turns false once its object is destroyed, which the plain pointer could not show after
    // the disconnect.
    Ref<NetworkObject> owned = mine;
    server->net().onClientDisconnected.Add([&](uint64_t id) { gone += id == raw->clientId; });
    server->log().ClearCaptured();
    auto bad = BadMessages(mine->NetworkObjectId(), theirs->NetworkObjectId());
    // Cycles through the table without its first four entries and its last: with 20 cases, i % 15
    // gives indexes 4 to 18. No step runs in between, so all forty go out in one burst.
    for (int i = 0; i < 40; ++i) raw->SendRaw(bad[4 + i % (bad.size() - 5)].packet);
    ASSERT_TRUE(Run([&] { return raw->closed; }));
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(server->log().Count("keeps sending bad messages"), 1);
    // Forty drops may leave at most two lines, so a flood of messages does not become a flood of
    // log text.
    EXPECT_LE(server->log().Count("dropped a bad"), 2);
    EXPECT_TRUE(good->connected());
    EXPECT_FALSE(owned);  // its objects went with it
}

TEST_F(BadInput, RefusedCallsAreReportedOncePerIntervalAndACallerThatKeepsMakingThemIsDropped) {
    const std::string refused = "Only the owner can invoke a ServerRpc that requires ownership!";
    const uint64_t their = theirs->NetworkObjectId();
    std::vector<uint64_t> gone;
    server->net().onClientDisconnected.Add([&](uint64_t id) { gone.push_back(id); });
    server->log().ClearCaptured();

    // A normal client is refused now and then, when its call crosses a change of ownership; it stays.
    for (int i = 0; i < 5; ++i) {
        {
            // The client still counts itself as owner when it calls, so the call does leave its
            // side.
            World::Scope s(good->world());
            good->Find<NetProbe>(their)->FireServerRpc({}, {}, 1);
        }
        // Comes before any step, so the call arrives after ownership has gone and is refused on
        // the server.
        theirs->RemoveOwnership();
        h.Advance(0.5);
        // Gives the object back so the next pass starts with a valid owner. One pass takes two
        // seconds, longer than the log interval, which is why five refusals give five lines.
        theirs->ChangeOwnership(good->clientId());
        h.Advance(1.5);
    }
    EXPECT_EQ(server->log().Count(LogLevel::Error, refused), 5);
    EXPECT_EQ(server->net().stats().refusedCalls, 5u);
    EXPECT_TRUE(gone.empty());

    // The other one keeps calling at 20 a second: a line per interval at most, then it is dropped with
    // a line naming it.
    server->log().ClearCaptured();
    // Stops after 400 calls, or 20 simulated seconds, in case the server never closes the
    // connection.
    for (int i = 0; i < 400 && !raw->closed; ++i) {
        raw->SendRaw(FirePacket(their));
        h.Advance(0.05);
        raw->Pump();
    }
    EXPECT_TRUE(raw->closed);
    EXPECT_EQ(gone, std::vector<uint64_t>{raw->clientId});
    const int lines = server->log().Count(LogLevel::Error, refused);
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 3) << Harness::Dump(*server);
    const std::string who = "client 2 at " + static_cast<SimTransport&>(*raw->t).address + ":";
    EXPECT_EQ(server->log().Count("closing the connection to " + who), 1) << Harness::Dump(*server);
    EXPECT_EQ(Probe(theirs).Count("fire"), 0);
    EXPECT_TRUE(good->connected());
}

TEST(BadInputHandshake, SilentConnectionsArePushedOutOldestFirstAndTimeOutSoANewcomerGetsIn) {
    TempAssets assets;
    WriteProbeAssets(assets);
    Harness h;
    Peer& server = h.StartServer();
    // Ten silent connections from one address, then forty from as many others.
    std::vector<std::unique_ptr<RawPeer>> silent;
    auto connect = [&](int n, const char* address) {
        for (int i = 0; i < n; ++i) {
            auto t = std::make_unique<SimTransport>(h.network());
            // A null address leaves each transport with its own, so a limit per address does not
            // apply to that group.
            if (address) t->address = address;
            t->connectionData.port = h.port();
            t->Connect();
            silent.push_back(std::make_unique<RawPeer>(std::move(t)));
        }
        h.Advance(0.1);
    };
    // Pumps every peer before counting, since the connected and closed flags change only then.
    auto pump = [&] {
        int open = 0;
        for (auto& p : silent) {
            p->Pump();
            open += p->connected && !p->closed;
        }
        return open;
    };
    const auto& stats = server.net().stats();
    connect(10, "10.9.9.9");
    // One address keeps four waiting connections, so six of the ten are pushed out.
    EXPECT_EQ(pump(), 4);
    // The oldest went first.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(silent[i]->closed, i < 6) << i;
    connect(40, nullptr);
    // Four and forty make 44 waiting, and 32 may stay, so 12 more go; with the first six that is
    // the 18 evictions checked next.
    EXPECT_EQ(pump(), 32);
    EXPECT_EQ(stats.pendingEvicted, 18u);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(silent[i]->closed) << i;
    Peer& newcomer = h.ConnectClient("newcomer");
    EXPECT_TRUE(newcomer.connected());
    // About a second later every silent one is gone, with a line or two in the log for all of them.
    h.Advance(1.0);
    EXPECT_EQ(pump(), 0);
    // Each of the 50 silent peers ends in one of the two counters, whichever way it was closed, so
    // the sum holds even if the newcomer pushed one out.
    EXPECT_EQ(stats.helloTimeouts + stats.pendingEvicted, 50u);
    EXPECT_LE(server.log().Count(LogLevel::Warning, "connection"), 4) << Harness::Dump(server);
    EXPECT_TRUE(newcomer.connected());
}

TEST(BadInputHandshake, OversizedPayloadsAndSilentConnectionsAreRefused) {
    TempAssets assets;
    WriteProbeAssets(assets);
    Harness h;
    Peer& server = h.StartServer();
    int admitted = 0;
    server.net().onClientConnected.Add([&](uint64_t) { ++admitted; });
    RawPeer big(std::make_unique<SimTransport>(h.network())),
        silent(std::make_unique<SimTransport>(h.network()));
    for (RawPeer* p : {&big, &silent}) {
        p->t->connectionData.port = h.port();
        p->t->Connect();
    }
    ASSERT_TRUE(h.RunUntil([&] {
        big.Pump();
        silent.Pump();
        return big.connected && silent.connected;
    }));
    // One byte over the limit of 1024, the smallest size that must be refused.
    big.Hello(1025);
    ASSERT_TRUE(h.RunUntil([&] {
        big.Pump();
        return big.closed;
    }));
    EXPECT_TRUE(server.log().Contains("over 1024 bytes"));
    // This peer never says hello, so only the server's own timeout can close it; the wait is
    // longer to leave room for that.
    ASSERT_TRUE(h.RunUntil(
        [&] {
            silent.Pump();
            return silent.closed;
        },
        15));
    EXPECT_EQ(admitted, 0);
}

TEST(BadInputAtClient, GarbageFromTheServerIsDroppedWithoutHarm) {
    TempAssets assets;
    WriteProbeAssets(assets);
    Harness h;
    RawPeer fake(std::make_unique<SimTransport>(h.network()));
    fake.t->connectionData.port = 7001;
    // Must listen before the client starts, or there is nothing on that port to answer it.
    ASSERT_TRUE(fake.t->Listen());
    Peer& c = h.CreateClient();
    c.transport().connectionData.port = 7001;
    ASSERT_TRUE(c.Start());
    ASSERT_TRUE(h.RunUntil([&] {
        fake.Pump();
        return fake.Got(Msg::Hello);
    }));
    // The client counts as connected once it has both messages; until then the spawns below would
    // not test an admitted client.
    fake.Send(Msg::Welcome, wire::Body(wire::Welcome{5, 10, 30}));
    fake.Send(Msg::Synced, {});
    ASSERT_TRUE(h.RunUntil([&] { return c.connected(); }));

    // A probe's spawn as the server sends it, with one field or one value broken.
    struct Spawn {
        wire::SpawnHeader header;
        uint64_t variable = 0;  // of behaviour 0; 1 is the health, a float
        float value = 0;
    };
    // Writes the fields in the order the client reads them: header, a count of one variable, its
    // entry and float, then an empty second count. Any other order would break every case, not
    // just the intended field.
    auto body = [](const Spawn& m) {
        NetWriter w;
        wire::Write(w, m.header);
        wire::Write(w, wire::SpawnCount{1});
        wire::Write(w, wire::SpawnValue{0, m.variable});
        w.F32(m.value);
        wire::Write(w, wire::SpawnCount{0});
        return w.Take();
    };
    Spawn good;
    good.header.objectId = 1;
    good.header.path = "templates/probe.json";
    good.header.scale = {1, 1, 1};
    good.variable = 1;
    good.value = 50;
    struct Case {
        const char* name;
        std::function<void(Spawn&)> breakIt;
        const char* warning;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"a missing template", [](Spawn& m) { m.header.path = "templates/missing.json"; },
         "cannot spawn object"},
        {"unknown flags", [](Spawn& m) { m.header.flags = 128; }, "unknown spawn flags"},
        {"a path entry never sent", [](Spawn& m) { m.header.pathRef = 40; }, "unknown template index"},
        {"object id 0", [](Spawn& m) { m.header.objectId = 0; }, "object id 0"},
        {"a pose that is not finite", [&](Spawn& m) { m.header.position.y = inf; }, "float not finite"},
        {"a value that is not finite", [&](Spawn& m) { m.value = inf; }, "float not finite"},
        {"an unknown variable", [](Spawn& m) { m.variable = 40; }, "unknown variable in a spawn"},
    };
    uint64_t id = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.log().ClearCaptured();
        // A fresh copy each time, so one case's damage doesn't carry over to the next.
        Spawn m = good;
        // Set before breakIt, or the case with object id 0 would be overwritten. The ids run from
        // 2 to 8 and leave 1 for the good spawn at the end.
        m.header.objectId = ++id;
        k.breakIt(m);
        fake.Send(Msg::Spawn, body(m));
        h.Advance(1.1);  // past the warning interval
        EXPECT_EQ(c.log().Count(k.warning), 1) << Harness::Dump(c);
        EXPECT_EQ(c.Find(m.header.objectId), nullptr);
        EXPECT_TRUE(c.All<NetProbe>().empty());
    }
    // An unknown type, a message only a client sends and a second welcome: the client must ignore
    // all three and stay connected.
    fake.Send(static_cast<Msg>(77), {});
    fake.Send(Msg::Hello, {});
    fake.Send(Msg::Welcome, wire::Body(wire::Welcome{5, 10, 30}));
    h.Advance(0.2);
    EXPECT_TRUE(c.connected());
    // The good one still spawns.
    fake.Send(Msg::Spawn, body(good));
    h.Advance(0.1);
    ASSERT_NE(c.Find<NetProbe>(1), nullptr);
    // The value written for variable 1 arrives as health, which shows that the layout used in the
    // broken cases was otherwise right.
    EXPECT_EQ(c.Find<NetProbe>(1)->health.Value(), 50);
}
