// One conformance suite for both transports: the simulated one (under bad conditions) and ENet over
// loopback UDP.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "platform/net/sim_transport.h"
#include "platform/net/udp_transport.h"

using namespace platform;

namespace {

// What differs between the two transports: how an endpoint is made, how time passes and how it is
// measured. The tests go through this interface, so one test body runs on simulated time and on
// real time.
class Kit {
public:
    virtual ~Kit() = default;
    virtual std::unique_ptr<Transport> Make() = 0;
    // Lets a little time pass.
    virtual void Tick() = 0;
    // Time on the kit's own clock. PumpUntil sets its deadlines by it, so a limit of 5 is five
    // simulated seconds for one kit and five real ones for the other.
    virtual double Elapsed() const = 0;
    // Loss, duplication and reordering on every link (the simulated network only).
    virtual void Roughen() {}
    // The port a listener ended up on.
    virtual uint16_t PortOf(Transport& t) = 0;
};

// Every transport it makes is built on the one net_, which is how a client finds the listener.
// Time stands still here except when Tick moves it.
class SimKit : public Kit {
public:
    std::unique_ptr<Transport> Make() override { return std::make_unique<SimTransport>(net_); }
    // A step of 5 ms: a wait of 20 simulated seconds is about 4000 passes and involves no
    // sleeping.
    void Tick() override { net_.Advance(0.005); }
    double Elapsed() const override { return net_.now(); }
    void Roughen() override {
        net_.SetConditions({.latency = 0.04, .jitter = 0.03, .loss = 0.2, .duplicate = 0.2, .reorder = 0.3});
    }
    uint16_t PortOf(Transport& t) override { return t.connectionData.port; }

private:
    SimNetwork net_{11};
};

class UdpKit : public Kit {
public:
    UdpKit() : start_(std::chrono::steady_clock::now()) {}
    std::unique_ptr<Transport> Make() override { return std::make_unique<UdpTransport>(); }
    // Loopback traffic needs real time, so this sleeps briefly instead of spinning.
    void Tick() override { std::this_thread::sleep_for(std::chrono::microseconds(500)); }
    double Elapsed() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    // Server asks for port 0, which lets the system pick a free one, so connectionData does not
    // hold the real port. The cast is valid because this kit's Make builds nothing but
    // UdpTransport.
    uint16_t PortOf(Transport& t) override { return static_cast<UdpTransport&>(t).boundPort(); }

private:
    std::chrono::steady_clock::time_point start_;
};

// One transport together with the events Pump has taken from it, in order of arrival. The tests
// ask questions of this record and leave the polling to Pump.
struct Endpoint {
    std::unique_ptr<Transport> t;
    std::vector<TransportEvent> events;
    // The connection of the newest Connected event. On a server with two clients it names the
    // second one, so a test that needs the first must look in events.
    ConnectionId last = 0;
    int Count(TransportEvent::Kind k) const {
        int n = 0;
        for (auto& e : events) n += e.kind == k;
        return n;
    }
    // Reads back what SendNumber wrote, in order of arrival. Payloads that are not exactly 4 bytes
    // long are skipped.
    std::vector<uint32_t> Numbers(Channel ch) const {
        std::vector<uint32_t> out;
        for (auto& e : events)
            if (e.kind == TransportEvent::Kind::Data && e.channel == ch && e.data.size() == 4) {
                // Copied with memcpy because the payload bytes need not be aligned for a uint32_t.
                uint32_t v;
                std::memcpy(&v, e.data.data(), 4);
                out.push_back(v);
            }
        return out;
    }
    // Searches from the newest event back and gives null if there is none of that kind. The
    // pointer goes into events, so it must not be kept across a Pump, which may make the vector
    // reallocate.
    const TransportEvent* Last(TransportEvent::Kind k) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == k) return &*it;
        return nullptr;
    }
};

void SendNumber(Transport& t, ConnectionId c, Channel ch, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    t.Send(c, ch, b);
}

class TransportConformance : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The parameter is a const char*, so it is turned into a string to compare the text and
        // not the addresses.
        if (std::string(GetParam()) == "sim")
            kit = std::make_unique<SimKit>();
        else
            kit = std::make_unique<UdpKit>();
    }
    // Endpoints are held by pointer so that the returned references stay valid when the vector
    // grows: tests keep the server while adding clients. The timeout of 1 second falls well within
    // PumpUntil's usual 5.
    Endpoint& Add() {
        auto e = std::make_unique<Endpoint>();
        e->t = kit->Make();
        e->t->timeout = 1.0;
        endpoints.push_back(std::move(e));
        return *endpoints.back();
    }
    // Must come before Client, which connects to the port stored here. The address and the
    // connection limit are set before Listen, and the port is read after it, when a port chosen by
    // the system is known.
    Endpoint& Server(int maxConnections = 8) {
        Endpoint& s = Add();
        s.t->connectionData = {"127.0.0.1",
                               static_cast<uint16_t>(std::string(GetParam()) == "sim" ? 9000 : 0)};
        s.t->maxConnections = maxConnections;
        EXPECT_TRUE(s.t->Listen()) << s.t->error();
        port = kit->PortOf(*s.t);
        return s;
    }
    // Only starts the connection. The Connected event turns up in events after some pumping, and
    // last stays 0 until then.
    Endpoint& Client() {
        Endpoint& c = Add();
        c.t->connectionData = {"127.0.0.1", port};
        EXPECT_TRUE(c.t->Connect()) << c.t->error();
        return c;
    }
    // One pass over the endpoints: send what is waiting, then drain the events into the record. No
    // time passes here, that is left to Tick.
    void Pump() {
        for (auto& e : endpoints) {
            if (!e->t) continue;
            e->t->Flush();
            TransportEvent ev;
            while (e->t->Poll(ev)) {
                // The connection is read before the event is moved into the record.
                if (ev.kind == TransportEvent::Kind::Connected) e->last = ev.connection;
                e->events.push_back(std::move(ev));
            }
        }
    }
    // Pumps and checks before looking at the clock, so a condition that already holds costs no
    // time, and a last pass is made after the final tick. Returns false once the time is up.
    bool PumpUntil(const std::function<bool()>& done, double seconds = 5) {
        const double until = kit->Elapsed() + seconds;
        for (;;) {
            Pump();
            if (done()) return true;
            if (kit->Elapsed() > until) return false;
            kit->Tick();
        }
    }
    // Waits for both sides, since they learn of the connection at different moments. The server's
    // count may already be 1 from an earlier client, so this does not prove that a second client
    // has reached it.
    void Connect(Endpoint& s, Endpoint& c) {
        ASSERT_TRUE(PumpUntil([&] {
            return c.Count(TransportEvent::Kind::Connected) == 1 &&
                   s.Count(TransportEvent::Kind::Connected) >= 1;
        }));
    }

    // Members are destroyed in reverse order, so the endpoints go before the kit that owns the
    // simulated network.
    std::unique_ptr<Kit> kit;
    std::vector<std::unique_ptr<Endpoint>> endpoints;
    uint16_t port = 0;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Transports, TransportConformance, ::testing::Values("sim", "udp"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(TransportConformance, ReliableArrivesOnceAndInOrderUnreliableNeverGoesBackwards) {
    // Set before any endpoint exists, so the handshake runs under the bad conditions too. Over UDP
    // this does nothing.
    kit->Roughen();
    Endpoint& s = Server();
    Endpoint& c = Client();
    Connect(s, c);
    constexpr uint32_t kCount = 400;
    for (uint32_t i = 0; i < kCount; ++i) {
        SendNumber(*c.t, c.last, Channel::Reliable, i);
        SendNumber(*c.t, c.last, Channel::Unreliable, i);
        SendNumber(*s.t, s.last, Channel::Reliable, i);
        // Pumps after i = 0, 20, 40 and so on, 20 times in all, so that sending overlaps with
        // delivery and up to 20 numbers per channel pile up in between.
        if (i % 20 == 0) {
            Pump();
            kit->Tick();
        }
    }
    ASSERT_TRUE(PumpUntil(
        [&] {
            return s.Numbers(Channel::Reliable).size() >= kCount &&
                   c.Numbers(Channel::Reliable).size() >= kCount;
        },
        20));
    std::vector<uint32_t> expected(kCount);
    for (uint32_t i = 0; i < kCount; ++i) expected[i] = i;
    // The condition never holds, so this simply pumps for another 0.2 seconds. A late second copy
    // of a reliable message would then lengthen the list and fail the comparison.
    PumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(s.Numbers(Channel::Reliable), expected);
    EXPECT_EQ(c.Numbers(Channel::Reliable), expected);
    auto u = s.Numbers(Channel::Unreliable);
    EXPECT_FALSE(u.empty());
    // Unreliable numbers may be missing but must rise strictly: 3, 5, 9 passes, while 3, 5, 5 (a
    // duplicate) or 5, 3 (out of order) fails.
    for (size_t i = 1; i < u.size(); ++i) ASSERT_LT(u[i - 1], u[i]) << "at " << i;
}

TEST_P(TransportConformance, ClosingDeliversWhatWasQueuedThenNotifiesBothSides) {
    Endpoint& s = Server();
    Endpoint& a = Client();
    Connect(s, a);
    Endpoint& b = Client();
    // Connect would not do here, because the server already counts one Connected from the first
    // client.
    ASSERT_TRUE(PumpUntil([&] {
        return b.Count(TransportEvent::Kind::Connected) == 1 && s.Count(TransportEvent::Kind::Connected) == 2;
    }));
    // A client closes after sending.
    for (uint32_t i = 0; i < 50; ++i) SendNumber(*a.t, a.last, Channel::Reliable, i);
    // Called with no pump since the sends, so the 50 numbers expected below have to be delivered
    // while the connection is closing.
    a.t->Disconnect(a.last);
    ASSERT_TRUE(PumpUntil([&] {
        return s.Count(TransportEvent::Kind::Disconnected) == 1 &&
               a.Count(TransportEvent::Kind::Disconnected) == 1;
    }));
    EXPECT_EQ(s.Numbers(Channel::Reliable).size(), 50u);
    EXPECT_EQ(s.Last(TransportEvent::Kind::Disconnected)->reason, DisconnectReason::Closed);
    // The server shuts down after sending.
    ConnectionId toB = s.events[1].connection;
    // Nothing was sent until both clients were connected, so the server's first two events are the
    // two Connected ones, in the order a, b.
    for (uint32_t i = 0; i < 30; ++i) SendNumber(*s.t, toB, Channel::Reliable, i);
    s.t->Shutdown();
    ASSERT_TRUE(
        PumpUntil([&] { return b.Count(TransportEvent::Kind::Disconnected) == 1 && !s.t->closing(); }));
    EXPECT_EQ(b.Numbers(Channel::Reliable).size(), 30u);
    EXPECT_EQ(b.Last(TransportEvent::Kind::Disconnected)->reason, DisconnectReason::Closed);
}

TEST_P(TransportConformance, ConnectingToNobodyTimesOutAndAFullListenerRefuses) {
    // Room for one connection, which the first client takes.
    Endpoint& s = Server(1);
    Endpoint& a = Client();
    Connect(s, a);
    Endpoint& extra = Client();
    ASSERT_TRUE(PumpUntil([&] { return extra.Count(TransportEvent::Kind::Disconnected) == 1; }));
    // ENet completes its handshake before the listener can say no, so a Connected may come first.
    EXPECT_EQ(extra.Last(TransportEvent::Kind::Disconnected)->reason, DisconnectReason::Refused);
    EXPECT_EQ(extra.events.back().kind, TransportEvent::Kind::Disconnected);

    s.t->Shutdown();
    // Waits until the old listener has finished closing, so the next client finds nobody on the
    // same port.
    PumpUntil([&] { return !s.t->closing(); });
    Endpoint& lonely = Client();
    const double start = kit->Elapsed();
    ASSERT_TRUE(PumpUntil([&] { return lonely.Count(TransportEvent::Kind::Disconnected) == 1; }, 10));
    EXPECT_EQ(lonely.Last(TransportEvent::Kind::Disconnected)->reason, DisconnectReason::Timeout);
    // The timeout is 1 second. Half of it is the lower limit, which shows that the client really
    // waited and did not give up at once.
    EXPECT_GE(kit->Elapsed() - start, 0.5);
}

TEST(SimTransportOnly, APeerThatGoesSilentTimesOutAndRunsRepeatExactly) {
    // Plays one fixed scenario and returns the server's events as text. The seed is its only
    // input, so two runs with one seed must give equal traces.
    auto run = [](uint64_t seed) {
        SimNetwork net(seed);
        net.SetConditions({.latency = 0.05, .jitter = 0.04, .loss = 0.1, .reorder = 0.2});
        SimTransport s(net), c(net);
        s.timeout = c.timeout = 1;
        s.Listen();
        c.Connect();
        std::vector<std::string> trace;
        ConnectionId sc = 0, cc = 0;
        auto pump = [&] {
            TransportEvent ev;
            while (s.Poll(ev)) {
                if (ev.kind == TransportEvent::Kind::Connected) sc = ev.connection;
                trace.push_back("s" + std::to_string(static_cast<int>(ev.kind)) + ":" +
                                std::to_string(ev.data.size()) + "@" + std::to_string(net.now()));
            }
            while (c.Poll(ev))
                if (ev.kind == TransportEvent::Kind::Connected) cc = ev.connection;
        };
        // 400 steps of 0.01 make 4 simulated seconds. The client sends for the first 200 steps and
        // is cut off at about 2.01, which leaves nearly 2 seconds for the 1 second timeout to
        // strike.
        for (int i = 0; i < 400; ++i) {
            pump();
            if (cc && i < 200)
                c.Send(cc, Channel::Unreliable, std::vector<uint8_t>(static_cast<size_t>(i % 7), 1));
            net.Advance(0.01);
            if (i == 200) net.Cut(c);
        }
        (void)sc;
        return trace;
    };
    auto first = run(5);
    EXPECT_EQ(first, run(5));
    EXPECT_NE(first, run(6));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back().substr(0, 3), "s1:");  // the silent client timed out
}
