#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "directory_process.h"

using testing_support::DirectoryProcess;
using testing_support::HttpCall;
using testing_support::List;
using testing_support::Record;

namespace {

TEST(DirectoryE2E, RegistrationsGetIdsHeartbeatsAnswerAndTheListFillsTheAddress) {
    DirectoryProcess d({});
    auto first = HttpCall("POST", d.Url("/server"), Record("Velkor 服务器", 5555));
    // Same address, other port: this makes a second entry, whereas registering again on a listed
    // port does not.
    auto second = HttpCall("POST", d.Url("/server"), Record("second", 5556));
    ASSERT_EQ(first.status, 200) << first.error;
    // A successful registration answers with the bare id as text. std::stoi throws on a body that
    // does not start with a number, which also fails the test.
    int id1 = std::stoi(first.text), id2 = std::stoi(second.text);
    EXPECT_NE(id1, id2);
    // 2 is what an unregistered game server calls itself.
    EXPECT_NE(id1, 2);
    EXPECT_NE(id2, 2);

    EXPECT_EQ(HttpCall("GET", d.Url("/server/heartbeat/" + std::to_string(id1))).text, "true");
    EXPECT_EQ(HttpCall("GET", d.Url("/server/heartbeat/12345")).text, "false");
    EXPECT_EQ(HttpCall("POST", d.Url("/server/update"), Record("Velkor 服务器", 5555, 3, id1)).text, "true");

    auto list = HttpCall("GET", d.Url("/server/list"));
    // Only the text up to the first closing brace is compared, so the first entry must match byte
    // for byte, key order included. The 3 players come from the update above; the second entry is
    // covered by the count below.
    EXPECT_EQ(
        list.text.substr(0, list.text.find('}') + 1),
        R"([{"id":)" + std::to_string(id1) +
            R"(,"name":"Velkor 服务器","address":"127.0.0.1","port":5555,"maxPlayer":10,"currentPlayer":3})");
    EXPECT_EQ(List(d).size(), 2u);
    EXPECT_TRUE(
        d.WaitForLog("registered server " + std::to_string(id1) + " \"Velkor 服务器\" at 127.0.0.1:5555"));
    // Unknown paths and methods are not endpoints.
    EXPECT_EQ(HttpCall("GET", d.Url("/server")).status, 404);
    EXPECT_EQ(HttpCall("GET", d.Url("/server/list", "/other")).status, 404);
}

TEST(DirectoryE2E, AnotherAddressCannotUpdateOrKeepAliveAnEntry) {
    DirectoryProcess d({"--ttl", "2"});
    int id = std::stoi(HttpCall("POST", d.Url("/server"), Record("owned", 5555, 1)).text);
    const std::string other = "127.0.0.2";
    auto beat = HttpCall("GET", d.Url("/server/heartbeat/" + std::to_string(id)), {}, other);
    ASSERT_TRUE(beat.error.empty()) << beat.error;
    EXPECT_EQ(beat.text, "false");
    HttpCall("POST", d.Url("/server/update"), Record("renamed", 5555, 9, id), other);
    auto list = List(d);
    // The update named the first entry's id but came from elsewhere: entry 0 keeps its name and 1
    // player instead of taking \"renamed\" and 9, and the list grows to two.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "owned");
    EXPECT_EQ(list[0]["currentPlayer"], 1);
    EXPECT_EQ(list[0]["address"], "127.0.0.1");
    // What the other address got is an entry of its own, listed under its address.
    EXPECT_EQ(list[1]["address"], other);
    EXPECT_TRUE(d.WaitForLog("refused heartbeat for server " + std::to_string(id) + " from 127.0.0.2"));
    EXPECT_TRUE(d.WaitForLog("refused update of server " + std::to_string(id) + " from 127.0.0.2"));
}

TEST(DirectoryE2E, AServerNotHeardFromForTheTtlLeavesTheList) {
    DirectoryProcess d({"--ttl", "1"});
    HttpCall("POST", d.Url("/server"), Record("stops", 5555));
    int kept = std::stoi(HttpCall("POST", d.Url("/server"), Record("beats", 5556)).text);
    // Eight waits of 200 ms make 1.6 s, longer than the 1 s limit. The silent entry runs out,
    // while the other is never more than about 0.2 s from its last heartbeat. Changing the limit
    // means changing this loop too.
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        HttpCall("GET", d.Url("/server/heartbeat/" + std::to_string(kept)));
    }
    auto list = List(d);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "beats");
    EXPECT_TRUE(d.WaitForLog("expired server"));
    EXPECT_TRUE(d.WaitForLog("\"stops\""));
}

TEST(DirectoryE2E, AnUpdateWithoutAnEntryListsTheServerAndItsHeartbeatsKeepIt) {
    // A game server whose registration failed still calls itself 2.
    DirectoryProcess d({"--ttl", "1"});
    EXPECT_EQ(HttpCall("POST", d.Url("/server/update"), Record("late", 5555, 1, 2)).text, "true");
    // Again 1.6 s against a limit of 1 s: the entry can only still be listed afterwards if
    // heartbeats naming 2 renew it.
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(HttpCall("GET", d.Url("/server/heartbeat/2")).text, "true");
    }
    auto list = List(d);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "late");
    EXPECT_EQ(list[0]["currentPlayer"], 1);
    // A second update from the same address and port changes that entry, never adds one.
    HttpCall("POST", d.Url("/server/update"), Record("late", 5555, 2, 2));
    list = List(d);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["currentPlayer"], 2);
}

TEST(DirectoryE2E, OversizedAndBadRecordsAreRefusedWithoutChange) {
    DirectoryProcess d({});
    int id = std::stoi(HttpCall("POST", d.Url("/server"), Record("kept", 5555, 1)).text);
    // The raw list text is kept, so that the comparison after the refusals catches any change,
    // even a reordering or a single altered field.
    const std::string before = HttpCall("GET", d.Url("/server/list")).text;
    struct Case {
        const char* path;
        std::string body;
        long status;
    };
    // Two limits are told apart: a 5000-character name makes the whole body too large and gives
    // 413, while 65 characters fit the body but pass the 64 allowed for a name and give 400. The
    // update cases carry the kept entry's id, so one that was partly applied would show in the
    // list.
    const Case cases[] = {
        {"/server", Record(std::string(5000, 'x'), 5600), 413},
        {"/server/update", Record(std::string(5000, 'x'), 5555, 1, id), 413},
        {"/server", Record(std::string(65, 'n'), 5601), 400},
        {"/server/update", Record(std::string(65, 'n'), 5555, 1, id), 400},
        {"/server/update", Record("kept", 5555, -1, id), 400},
        {"/server", R"({"name":"x","port":5602,"maxPlayer":-10})", 400},
        {"/server", "not json", 400},
    };
    for (const auto& c : cases) {
        auto r = HttpCall("POST", d.Url(c.path), c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.substr(0, 80) << " " << r.error;
    }
    // An id that is not a number is a bad request, unlike a well-formed id nobody holds, which
    // gets 200-style text \"false\".
    EXPECT_EQ(HttpCall("GET", d.Url("/server/heartbeat/abc")).status, 400);
    EXPECT_EQ(HttpCall("GET", d.Url("/server/list")).text, before);
    EXPECT_TRUE(d.WaitForLog("(413)"));
    EXPECT_TRUE(d.WaitForLog("\"name\" is longer than 64 characters"));
    EXPECT_TRUE(d.WaitForLog("\"currentPlayer\" must not be negative"));
}

TEST(DirectoryE2E, AStoreKeepsTheListAcrossARestartAndSignalsStopItCleanly) {
    auto store = std::filesystem::temp_directory_path() /
                 ("velkor-directory-e2e-" + std::to_string(::getpid()) + ".json");
    // Process ids recur, so a file left by an interrupted run could otherwise fill the list before
    // the first registration.
    std::filesystem::remove(store);
    int id = 0;
    {
        DirectoryProcess d({"--store", store.string()});
        id = std::stoi(HttpCall("POST", d.Url("/server"), Record("persistent", 5555, 4)).text);
        // The first run ends on SIGTERM and the second on SIGINT, so both signals are held to exit
        // status 0. The process has to be gone before the next one opens the same store.
        EXPECT_EQ(d.Stop(SIGTERM), 0);
        EXPECT_NE(d.Log().find("stopping on SIGTERM"), std::string::npos);
    }
    {
        DirectoryProcess d({"--store", store.string()});
        auto list = List(d);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["id"], id);
        EXPECT_EQ(list[0]["name"], "persistent");
        EXPECT_EQ(list[0]["currentPlayer"], 4);
        EXPECT_EQ(HttpCall("GET", d.Url("/server/heartbeat/" + std::to_string(id))).text, "true");
        // New ids do not reuse the kept one.
        EXPECT_NE(std::stoi(HttpCall("POST", d.Url("/server"), Record("next", 5556)).text), id);
        EXPECT_EQ(d.Stop(SIGINT), 0);
    }
    std::filesystem::remove(store);
}

// A loopback TCP connection that sends what it is told, when it is told.
class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        // INADDR_LOOPBACK is in host byte order, and the socket address needs network order, as
        // for the port.
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("connect");
    }
    ~RawConnection() { ::close(fd_); }
    // A copy would close the same descriptor twice. Declaring this also leaves the class without a
    // move constructor, which is why the test holds connections through unique_ptr.
    RawConnection(const RawConnection&) = delete;
    void Send(const std::string& text) {
        // The directory may already have closed the connection. MSG_NOSIGNAL turns that into an
        // error result, ignored here, instead of a SIGPIPE that would end the test program.
        [[maybe_unused]] auto n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // Everything until the directory closes the connection (or `seconds` pass).
    std::string ReadToClose(double seconds) {
        std::string text;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms wait returns here when nothing has arrived, so the time limit is looked at
            // again even if the peer stays silent.
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[1024];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // 0 means the peer closed and a negative value means an error such as a reset; either
            // way the text read so far is returned.
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        return text;
    }

private:
    int fd_ = -1;
};

TEST(DirectoryE2E, SlowClientsNeitherStallTheListNorHoldTheirConnectionsPastTheDeadline) {
    DirectoryProcess d({"--request-timeout", "1.5"});
    ASSERT_EQ(HttpCall("POST", d.Url("/server"), Record("listed", 5555)).status, 200);
    // 100 clients that send a request head a line at a time and never finish it.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawConnection>(d.port()));
        // No blank line follows, so the request head stays open however many header lines are
        // added.
        slow.back()->Send("GET /velkor-support/server/list HTTP/1.1\r\nHost: x\r\n");
    }
    double slowest = 0;
    // Five rounds with 200 ms pauses take about 1 s, inside the 1.5 s deadline, so the list is
    // asked for while the slow connections are still open.
    for (int round = 0; round < 5; ++round) {
        for (auto& c : slow) c->Send("X-Drip: " + std::to_string(round) + "\r\n");
        auto started = std::chrono::steady_clock::now();
        auto list = HttpCall("GET", d.Url("/server/list"));
        slowest = std::max(slowest,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        ASSERT_EQ(list.status, 200) << list.error;
        EXPECT_NE(list.text.find("\"listed\""), std::string::npos);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("list answered within %.1f ms with 100 slow connections open\n", slowest * 1e3);
    // Dripping does not buy time: the whole head was due within the deadline.
    for (auto& c : slow) c->Send("X-Drip: late\r\n");
    // Twelve characters are exactly the protocol, a space and the status code. The first and the
    // last connection opened stand for the hundred.
    EXPECT_EQ(slow.front()->ReadToClose(5).substr(0, 12), "HTTP/1.1 408");
    EXPECT_EQ(slow.back()->ReadToClose(5).substr(0, 12), "HTTP/1.1 408");
    // One line for the flood, not one per connection.
    EXPECT_TRUE(d.WaitForLog("did not arrive in full within 1.5 s"));
    // The outer search starts one character after the first \"(408)\", so it finds only a second
    // one. With none at all, npos + 1 wraps to 0 and the result is npos too: the check means at
    // most one.
    EXPECT_EQ(d.Log().find("(408)", d.Log().find("(408)") + 1), std::string::npos) << d.Log();
}

TEST(DirectoryE2E, TheEntryLimitsAreSetOnTheCommandLineAndTheAnswerSaysWhy) {
    DirectoryProcess d({"--max-per-address", "2", "--max-servers", "3"});
    EXPECT_EQ(HttpCall("POST", d.Url("/server"), Record("one", 5555)).status, 200);
    EXPECT_EQ(HttpCall("POST", d.Url("/server"), Record("two", 5556)).status, 200);
    auto third = HttpCall("POST", d.Url("/server"), Record("three", 5557));
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(third.text, "127.0.0.1 already has 2 servers listed, the most one address may have");
    EXPECT_EQ(HttpCall("POST", d.Url("/server"), Record("other", 5555), "127.0.0.2").status, 200);
    auto full = HttpCall("POST", d.Url("/server/update"), Record("late", 5555, 1, 2), "127.0.0.3");
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(full.text, "the directory is full: it lists 3 servers, its most");
    EXPECT_EQ(List(d).size(), 3u);
    // A listed server restarting on its port is no new entry.
    EXPECT_EQ(HttpCall("POST", d.Url("/server"), Record("one again", 5555)).status, 200);
    EXPECT_TRUE(d.WaitForLog("refused registration of \"three\" at 127.0.0.1:5557"));
}

TEST(DirectoryE2E, PeerTextIsLoggedWithItsControlCharactersEscaped) {
    DirectoryProcess d({});
    // A request path that decodes to a line break and an escape sequence, and a name with both.
    auto beat =
        HttpCall("GET", d.Url("/server/heartbeat/1%0a[00:00:00.000]%20[directory]%20[info]%20forged%1b[2J"));
    EXPECT_EQ(beat.status, 400);
    auto named =
        HttpCall("POST", d.Url("/server"), R"({"name":"evil\n[directory] [info] forged\u001b","port":5555})");
    EXPECT_EQ(named.status, 400);
    // Characters count from 1: \"evil\" takes 1 to 4 and the line break is the fifth. The raw
    // string leaves the escapes for the JSON parser, so the name holds real control characters by
    // the time it is checked.
    EXPECT_EQ(named.text, "\"name\" has a control character (U+000A at character 5)");
    ASSERT_TRUE(d.WaitForLog("has a control character"));
    const std::string log = d.Log();
    // The doubled backslashes stand for one in the log: %0a must show as a backslash and n, %1b as
    // a backslash and x1b, while %20 is a plain space.
    EXPECT_NE(log.find("heartbeat/1\\n[00:00:00.000] [directory] [info] forged\\x1b[2J"), std::string::npos)
        << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find("\nforged"), std::string::npos);
    EXPECT_EQ(log.find("\n[00:00:00.000]"), std::string::npos);
}

TEST(DirectoryE2E, TheCommandLineIsCheckedAndExplained) {
    auto [helpCode, help] = testing_support::RunDirectoryToExit({"-h"});
    EXPECT_EQ(helpCode, 0);
    EXPECT_NE(help.find("--ttl SECONDS"), std::string::npos);
    auto [badCode, bad] = testing_support::RunDirectoryToExit({"--ttl", "soon"});
    EXPECT_EQ(badCode, 2);
    EXPECT_NE(bad.find("invalid value for --ttl: \"soon\""), std::string::npos) << bad;
    // A port that is taken is named.
    DirectoryProcess running({});
    // `running` lives to the end of the test, so its port is still taken here. Failing to listen
    // gives status 1, apart from the 2 for a bad command line.
    auto [busyCode, busy] = testing_support::RunDirectoryToExit({"--port", std::to_string(running.port())});
    EXPECT_EQ(busyCode, 1);
    EXPECT_NE(busy.find("cannot listen on 127.0.0.1:" + std::to_string(running.port())), std::string::npos)
        << busy;
}

}  // namespace
