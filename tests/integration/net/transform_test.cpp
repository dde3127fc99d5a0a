// The network clock and transform replication under simulated network conditions.
#include <cmath>

#include "bad_messages.h"
#include "net_test_support.h"
#include "platform/net/network_transform.h"
#include "platform/physics/rigidbody2d.h"

using namespace platform;
using namespace nettest;
using wire::Msg;

namespace {

class Transforms : public NetTest {
protected:
    Transforms() {
        assets.Write("templates/mover.json", R"({"name": "Mover", "components": [
            {"type": "NetworkObject"}, {"type": "NetworkTransform", "authority": 0}]})");
        assets.Write("templates/body.json", R"({"name": "Body", "components": [
            {"type": "NetworkObject"}, {"type": "Rigidbody2D", "bodyType": "Dynamic"},
            {"type": "NetworkTransform", "authority": 0}]})");
        assets.Write("templates/crate.json", R"({"name": "Crate", "components": [
            {"type": "NetworkObject"}, {"type": "NetworkTransform", "authority": 1, "syncScale": true}]})");
        assets.Write("templates/spinner.json", R"({"name": "Spinner", "components": [
            {"type": "NetworkObject"}, {"type": "NetworkTransform", "authority": 1, "syncScale": true}],
            "children": [{"name": "Blade", "components": [
            {"type": "NetworkTransform", "authority": 1, "syncScale": true}]}]})");
    }
    NetworkObject& Spawn(Peer& server, const char* templ, uint64_t owner) {
        auto& g = server->Instantiate(templ);
        g.GetComponent<NetworkObject>()->SpawnWithOwnership(owner);
        return *g.GetComponent<NetworkObject>();
    }
};

// A run along a circle at 3 units/s, turning, as a function of the server clock.
Vec2 Path(double t) {
    const double r = 2, w = 1.5;
    return {static_cast<float>(r * std::cos(w * t)), static_cast<float>(r * std::sin(w * t))};
}

// Moves its object along the path in its frame, as an owner's movement code would.
class PathRunner : public Component {
public:
    void Update() override {
        const double t = world().Get<NetworkManager>().EstimatedServerTime();
        transform().SetPosition(Path(t));
        transform().SetRotation(static_cast<float>(t * 90));
    }
};

}  // namespace

TEST_F(Transforms, ARemoteRunnerIsDrawnWhereItWasAtTheReportedTimeUnderLatencyJitterAndLoss) {
    // 120 frames a second: every arrival is seen at a frame, so at 60 the clock could not be read
    // closer than half a frame (8 ms) in the worst case.
    Harness h(
        {.seed = 3, .frameDt = 1.0 / 120, .conditions = {.latency = 0.1, .jitter = 0.02, .loss = 0.02}});
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient("owner");
    Peer& watcher = h.ConnectClient("watcher");
    NetworkObject& o = Spawn(server, "templates/mover.json", owner.clientId());
    const uint64_t id = o.NetworkObjectId();
    ASSERT_TRUE(h.RunUntil([&] { return owner.Find(id) && watcher.Find(id); }));
    owner.Find(id)->gameObject().AddComponent<PathRunner>();
    Transform& seen = watcher.Find(id)->transform();

    double worst = 0, previous = -1e9, clockWorst = 0;
    for (int frame = 0; frame < 120 * 12; ++frame) {
        h.Step();
        const double reading = watcher.net().ServerTime();
        EXPECT_GE(reading, previous);  // never backwards
        previous = reading;
        if (frame < 120 * 3) continue;  // the clock and the buffer settle first
        const double upstream = server.net().UpstreamDelay(owner.clientId());
        Vec2 expected = Path(reading - upstream);
        worst = std::max(worst, static_cast<double>(Distance(seen.position().xy(), expected)));
        clockWorst =
            std::max(clockWorst, std::fabs(watcher.net().EstimatedServerTime() - server.net().ServerTime()));
    }
    EXPECT_LT(worst, 0.05);
    EXPECT_LT(clockWorst, 0.005);
    EXPECT_NEAR(server.net().UpstreamDelay(owner.clientId()), 0.1, 0.03);
    // The drawn time trails the server by the one-way delay plus the buffer, no more.
    const double delay = server.net().ServerTime() - watcher.net().ServerTime();
    EXPECT_GT(delay, 0.1);
    EXPECT_LT(delay, 0.1 + 2 * 0.02 + 2.0 / 30 + 0.05);
    EXPECT_NEAR(watcher.net().RoundTripTime(), 0.2, 0.04);
}

TEST_F(Transforms, OwnerPosesReachTheServerAndOtherClientsAndServerMovesReachEveryoneWithScale) {
    Harness h({.conditions = {.latency = 0.03}});
    Peer& host = h.StartHost();
    Peer& owner = h.ConnectClient("owner");
    Peer& other = h.ConnectClient("other");
    NetworkObject& mover = Spawn(host, "templates/mover.json", owner.clientId());
    NetworkObject& crate = Spawn(host, "templates/crate.json", 0);
    ASSERT_TRUE(h.RunUntil(
        [&] { return other.Find(mover.NetworkObjectId()) && other.Find(crate.NetworkObjectId()); }));
    Transform& mine = owner.Find(mover.NetworkObjectId())->transform();
    for (int i = 0; i < 60; ++i) {
        mine.SetPosition(Vec2(i * 0.05f, -i * 0.02f));
        mine.SetRotation(i * 2.0f);
        crate.transform().SetPosition(Vec2(5 - i * 0.1f, 1));
        crate.transform().SetLocalScale(Vec3(1 + i * 0.01f, 1, 1));
        h.Step();
    }
    h.Advance(1.0);
    const Vec3 final(59 * 0.05f, -59 * 0.02f, 0);
    EXPECT_LT((mover.transform().position() - final).Length(), 0.01);  // the server applied it
    EXPECT_NEAR(mover.transform().rotation(), 118, 0.01);
    for (Peer* p : {&other}) {
        EXPECT_LT((p->Find(mover.NetworkObjectId())->transform().position() - final).Length(), 0.01);
        EXPECT_NEAR(p->Find(mover.NetworkObjectId())->transform().rotation(), 118, 0.01);
    }
    for (Peer* p : {&owner, &other}) {
        Transform& t = p->Find(crate.NetworkObjectId())->transform();
        EXPECT_LT((t.position() - Vec3(5 - 5.9f, 1, 0)).Length(), 0.01) << p->name();
        EXPECT_NEAR(t.localScale().x, 1.59f, 1e-4) << p->name();
    }
    // The owner is never pulled back by its own echo, and a late joiner starts at the current pose.
    EXPECT_LT((mine.position() - final).Length(), 1e-6);
    Peer& late = h.ConnectClient("late");
    EXPECT_LT((late.Find(crate.NetworkObjectId())->transform().position() - Vec3(-0.9f, 1, 0)).Length(),
              0.01);
    EXPECT_NEAR(late.Find(crate.NetworkObjectId())->transform().localScale().x, 1.59f, 1e-4);
}

// The spawn message carries the root's pose once; the transform on the root adds none of its own, a
// transform on a child carries its local pose. Both land exactly, for a late joiner too.
TEST_F(Transforms, ASpawnPlacesRootAndChildExactlyWhereTheServerHasThem) {
    Harness h({.conditions = {.latency = 0.03}});
    Peer& server = h.StartServer();
    Peer& early = h.ConnectClient("early");
    auto& g = server->Instantiate("templates/spinner.json");
    g.transform().SetPosition(Vec3(1.2345f, -7.777f, 0.5f));
    g.transform().SetRotation(33.3f);
    g.transform().SetLocalScale(Vec3(1.7f, 0.9f, 1));
    Transform& blade = *g.transform().Find("Blade");
    blade.SetLocalPosition(Vec3(0.3001f, 0.1f, -0.25f));
    blade.SetLocalRotation(-12.34f);
    blade.SetLocalScale(Vec3(0.5f, 0.25f, 1));
    NetworkObject& o = *g.GetComponent<NetworkObject>();
    o.Spawn();
    ASSERT_TRUE(h.RunUntil([&] { return early.Find(o.NetworkObjectId()) != nullptr; }));
    Peer& late = h.ConnectClient("late");
    for (Peer* p : {&early, &late}) {
        ASSERT_NE(p->Find(o.NetworkObjectId()), nullptr) << p->name();
        Transform& root = p->Find(o.NetworkObjectId())->transform();
        Transform& child = *root.Find("Blade");
        EXPECT_EQ(root.localPosition(), g.transform().localPosition()) << p->name();
        EXPECT_EQ(root.localRotation(), 33.3f) << p->name();
        EXPECT_EQ(root.localScale(), Vec3(1.7f, 0.9f, 1)) << p->name();
        EXPECT_EQ(child.localPosition(), Vec3(0.3001f, 0.1f, -0.25f)) << p->name();
        EXPECT_EQ(child.localRotation(), -12.34f) << p->name();
        EXPECT_EQ(child.localScale(), Vec3(0.5f, 0.25f, 1)) << p->name();
    }
}

TEST_F(Transforms, ATeleportSnapsInsteadOfSliding) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& c = h.ConnectClient();
    NetworkObject& crate = Spawn(server, "templates/crate.json", 0);
    h.Advance(0.5);
    Transform& seen = c.Find(crate.NetworkObjectId())->transform();
    crate.GetComponent<NetworkTransform>()->Teleport(Vec3(10, 0, 0), 0);
    float largestStep = 0;
    Vec3 last = seen.position();
    for (int i = 0; i < 60; ++i) {
        h.Step();
        Vec3 now = seen.position();
        if (now.x > 0 && now.x < 10) largestStep = 1;  // a pose between the two: it slid
        last = now;
    }
    EXPECT_EQ(largestStep, 0);
    EXPECT_EQ(last, Vec3(10, 0, 0));
}

TEST_F(Transforms, AReceiverLeavesAnObjectAtRestUntouched) {
    // Setting the pose it already has would count as a move and wake the physics every frame.
    Harness h;
    Peer& server = h.StartServer();
    Peer& c = h.ConnectClient();
    NetworkObject& crate = Spawn(server, "templates/crate.json", 0);
    crate.transform().SetPosition(Vec3(3, 1, 0));
    h.Advance(1.0);
    Transform& seen = c.Find(crate.NetworkObjectId())->transform();
    ASSERT_EQ(seen.position(), Vec3(3, 1, 0));
    const uint64_t changes = c->transformChanges();
    h.Advance(0.5);
    EXPECT_EQ(c->transformChanges(), changes);
    crate.transform().SetPosition(Vec3(4, 1, 0));
    h.Advance(0.5);
    EXPECT_EQ(seen.position(), Vec3(4, 1, 0));
    EXPECT_GT(c->transformChanges(), changes);
}

TEST_F(Transforms, BadSamplesAreDroppedAndOldOnesNeverMoveThePoseBack) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& good = h.ConnectClient();
    RawPeer raw(std::make_unique<SimTransport>(h.network()));
    raw.t->connectionData.port = h.port();
    raw.t->Connect();
    auto run = [&](double seconds) {
        const double until = h.now() + seconds;
        while (h.now() < until) {
            h.Step();
            raw.Pump();
        }
    };
    run(0.2);
    raw.Hello();
    run(0.2);
    ASSERT_EQ(raw.clientId, 2u);
    NetworkObject& mine = Spawn(server, "templates/mover.json", raw.clientId);
    NetworkObject& theirs = Spawn(server, "templates/mover.json", good.clientId());
    run(0.2);
    server.net().config.warningInterval = 0;
    // One sample: object, header (behaviour 0, position, optional floats), position. Stamps are
    // offsets from the server's clock, as a client's reading of it would give.
    auto sample = [&](double offset, uint64_t object, float x, bool full = false) {
        NetWriter w;
        w.VarS(std::llround((server.net().ServerTime() + offset) * 10000));
        w.U8(0);         // nothing received to acknowledge
        w.VarU(1 << 5);  // one sample, no reference
        w.VarU(object);
        w.U8(full ? (4 | 64) : 4);
        if (full) {
            w.F32(x), w.F32(0);
        } else {
            w.VarS(std::llround(x * 128)), w.VarS(0);
        }
        raw.Send(Msg::Transforms, w.Take(), Channel::Unreliable);
        run(0.05);
    };
    sample(0, mine.NetworkObjectId(), 2);
    EXPECT_FLOAT_EQ(mine.transform().position().x, 2);
    sample(-0.5, mine.NetworkObjectId(), -7);  // older than the one applied: ignored
    sample(-0.2, mine.NetworkObjectId(), -8);
    EXPECT_FLOAT_EQ(mine.transform().position().x, 2);
    sample(0, mine.NetworkObjectId(), std::numeric_limits<float>::quiet_NaN(), true);
    sample(0, theirs.NetworkObjectId(), 5);
    sample(0, 999, 5);
    EXPECT_FLOAT_EQ(mine.transform().position().x, 2);
    EXPECT_FLOAT_EQ(theirs.transform().position().x, 0);
    EXPECT_EQ(server.log().Count("float not finite"), 1);
    EXPECT_EQ(server.log().Count("a transform it does not own"), 1);
    EXPECT_EQ(server.log().Count("unknown object"), 1);
    sample(0, mine.NetworkObjectId(), 3);
    EXPECT_FLOAT_EQ(mine.transform().position().x, 3);
    // The other client follows what the server accepted.
    run(1.0);
    EXPECT_NEAR(good.Find(mine.NetworkObjectId())->transform().position().x, 3, 0.01);
}

TEST_F(Transforms, ARigidBodyIsKinematicWhereItsTransformIsNotOwned) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& a = h.ConnectClient();
    Peer& b = h.ConnectClient();
    NetworkObject& o = Spawn(server, "templates/body.json", a.clientId());
    const uint64_t id = o.NetworkObjectId();
    h.Advance(0.2);
    auto type = [&](Peer& p) { return p.Find<Rigidbody2D>(id)->bodyType(); };
    EXPECT_EQ(type(a), RigidbodyType2D::Dynamic);
    EXPECT_EQ(type(server), RigidbodyType2D::Kinematic);
    EXPECT_EQ(type(b), RigidbodyType2D::Kinematic);
    o.ChangeOwnership(b.clientId());
    h.Advance(0.2);
    EXPECT_EQ(type(a), RigidbodyType2D::Kinematic);
    EXPECT_EQ(type(b), RigidbodyType2D::Dynamic);
    // The owner's body moves by its velocity; the others follow the poses it sends.
    {
        World::Scope s(b.world());
        b.Find<Rigidbody2D>(id)->SetVelocity({3, 0});
    }
    h.Advance(1.0);
    b.Find<Rigidbody2D>(id)->SetVelocity({});
    h.Advance(0.5);
    const float x = b.Find(id)->transform().position().x;
    EXPECT_GT(x, 2.5f);
    EXPECT_NEAR(o.transform().position().x, x, 0.01);
    EXPECT_NEAR(a.Find(id)->transform().position().x, x, 0.01);
}

TEST(NetworkConditions, TheSimulatedNetworkTakesThemFromACommandLine) {
    std::string error;
    auto c = SimConditions::Parse(
        std::vector<std::string>{"-latency", "80", "-jitter", "10", "-loss", "0.01"}, error);
    ASSERT_TRUE(c);
    Harness h({.conditions = *c});
    TempAssets assets;
    WriteProbeAssets(assets);
    h.StartServer();
    Peer& client = h.ConnectClient();
    h.Advance(3);
    EXPECT_NEAR(client.net().RoundTripTime(), 0.16, 0.03);
}

// Poses travel as deltas against a pose each client confirmed it holds. Whatever is lost, late or
// out of order, the clients draw, frame by frame, exactly what they draw when every pose goes whole,
// and once it rests each holds exactly the pose the server has, as the wire rounds it.
TEST_F(Transforms, DeltaPosesDrawWhatWholePosesDrawUnderLossJitterAndReordering) {
    struct Case {
        const char* name;
        SimConditions conditions;
        // Whether the last samples before a rest may all be lost (then no rest is checked).
        bool restsMayBeMissed;
    };
    const Case cases[] = {
        {"clean", {}, false},
        {"late, jittered and reordered, some lost", {.latency = 0.05, .jitter = 0.03, .loss = 0.05}, false},
        {"half lost", {.latency = 0.08, .jitter = 0.02, .loss = 0.5}, true},
    };
    struct Drawn {
        float x, y, rotation;
        bool operator==(const Drawn&) const = default;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Drawn> drawn[2];
        for (bool deltas : {false, true}) {
            Harness h({.seed = 11, .conditions = c.conditions});
            Peer& server = h.StartServer();
            server.net().config.poseDeltas = deltas;
            Peer& a = h.ConnectClient("a");
            Peer& b = h.ConnectClient("b");
            NetworkObject& o = Spawn(server, "templates/crate.json", 0);
            const uint64_t id = o.NetworkObjectId();
            ASSERT_TRUE(h.RunUntil([&] { return a.Find(id) && b.Find(id); }));
            double angle = 0;
            auto step = [&] {
                h.Step();
                for (Peer* p : {&a, &b}) {
                    const Transform& t = p->Find(id)->transform();
                    drawn[deltas].push_back({t.position().x, t.position().y, t.rotation()});
                }
            };
            for (int leg = 0; leg < 10; ++leg) {
                // Runs round a circle a while at a speed of its own, turning, then rests.
                const double speed = (0.8 + 0.37 * (leg % 4)) * (leg % 3 == 2 ? -1 : 1);
                for (int frame = 0; frame < 70 + 13 * leg; ++frame) {
                    angle += speed * h.frameDt();
                    o.transform().SetPosition(
                        {2 * static_cast<float>(std::cos(angle)), 2 * static_cast<float>(std::sin(angle))});
                    o.transform().SetRotation(static_cast<float>(angle * 57.29577951308232));
                    step();
                }
                for (int frame = 0; frame < 48; ++frame) step();
                if (c.restsMayBeMissed) continue;
                const Vec3 at = o.transform().position();
                const double q = 1.0 / 128;
                float turn = std::fmod(o.transform().rotation(), 360.0f);
                if (turn < 0) turn += 360;
                const auto steps = static_cast<uint16_t>(std::lround(turn / 360.0f * 65536.0f) & 0xFFFF);
                const Drawn rounded{static_cast<float>(std::round(at.x / q) * q),
                                    static_cast<float>(std::round(at.y / q) * q),
                                    static_cast<float>(steps * (360.0 / 65536.0))};
                for (size_t i : {size_t{1}, size_t{2}})
                    EXPECT_EQ(drawn[deltas].end()[-i], rounded) << "leg " << leg;
            }
            const auto& stats = server.net().stats();
            if (deltas) {
                EXPECT_GT(stats.posesAsDeltas * (c.restsMayBeMissed ? 5 : 2), stats.posesSent)
                    << stats.posesAsDeltas << " of " << stats.posesSent;
            }
        }
        ASSERT_EQ(drawn[0].size(), drawn[1].size());
        size_t differ = 0;
        for (size_t i = 0; i < drawn[0].size(); ++i) differ += !(drawn[0][i] == drawn[1][i]);
        EXPECT_EQ(differ, 0u) << "of " << drawn[0].size() << " frames drawn";
    }
}

// A pose off the plane travels exactly, as floats; its z only while it changes (and a few ticks
// after), which is all a client needs, since it keeps the z it has.
TEST_F(Transforms, AZOffThePlaneReachesClientsExactlyAndIsKeptWhileItStays) {
    Harness h({.seed = 5, .conditions = {.latency = 0.03, .loss = 0.05}});
    Peer& server = h.StartServer();
    Peer& client = h.ConnectClient();
    NetworkObject& o = Spawn(server, "templates/crate.json", 0);
    const uint64_t id = o.NetworkObjectId();
    ASSERT_TRUE(h.RunUntil([&] { return client.Find(id) != nullptr; }));
    const Transform& seen = client.Find(id)->transform();
    // Moves in x at each z, then rests; x goes as floats, so it arrives exactly.
    for (float z : {0.5f, 0.5f, -0.25f, 0.0f}) {
        for (int frame = 0; frame < 40; ++frame) {
            const Vec3 at = o.transform().position();
            o.transform().SetPosition(Vec3{at.x + 0.0123f, 1.001f, z});
            h.Step();
        }
        h.Advance(0.6);
        EXPECT_EQ(seen.position().z, z);
        EXPECT_EQ(seen.position().y, z != 0 ? 1.001f : std::round(1.001f * 128) / 128);
        if (z != 0) {
            EXPECT_EQ(seen.position().x, o.transform().position().x);
        }
    }
}
