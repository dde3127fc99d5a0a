// Several velkor-directory processes sharing one list in a real redis-server on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "directory_process.h"
#include "redis_process.h"

using testing_support::DirectoryProcess;
using testing_support::HttpCall;
using testing_support::List;
using testing_support::Record;
using testing_support::RedisProcess;

namespace {

// Asks until the answer is 200 (a directory retries Redis now and then, not on every request).
testing_support::HttpResult Eventually200(const std::string& method, const std::string& url,
                                          const std::string& body = {}) {
    // About five seconds of tries. The last result is returned even when it is not 200, so callers
    // check the status themselves. A POST is sent anew each time, which is harmless for a
    // registration because the same endpoint keeps its id.
    testing_support::HttpResult r;
    for (int i = 0; i < 100; ++i) {
        r = HttpCall(method, url, body);
        if (r.status == 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return r;
}

// Gives the answer's text, "true" or "false", and not the status. With a source the heartbeat
// comes from that loopback address, which is how the tests play a stranger.
std::string Beat(const DirectoryProcess& d, int id, const std::string& source = {}) {
    return HttpCall("GET", d.Url("/server/heartbeat/" + std::to_string(id)), {}, source).text;
}

class RedisDirectory : public testing::Test {
protected:
    void SetUp() override {
        const std::string binary = testing_support::RedisServerBinary();
        // A skip in SetUp also keeps the test body from running, so the empty redis_ is never
        // used.
        if (binary.empty()) GTEST_SKIP() << "redis-server is not installed (./velkor.sh setup installs it)";
        redis_.emplace(binary);
    }
    std::vector<std::string> Args(std::vector<std::string> more = {}) const {
        // Needs redis_ to be filled, so it can be called from a test body but not before SetUp.
        std::vector<std::string> args{"--redis", redis_->Url()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Optional because building a RedisProcess starts the server, which must wait until the binary
    // is known to exist. As a member of the fixture it outlives the directories, which are local
    // to the test bodies.
    std::optional<RedisProcess> redis_;
};

TEST_F(RedisDirectory, ReplicasServeOneListAndKeepEachEntryWithItsOwner) {
    DirectoryProcess a(Args({"--max-per-address", "3"})), b(Args({"--max-per-address", "3"}));
    const int id = std::stoi(HttpCall("POST", a.Url("/server"), Record("Velkor 服务器", 5555, 1)).text);
    // 2 is what a server calls itself when its registration failed, so a real entry must not be
    // given that id.
    EXPECT_NE(id, 2);
    // Compared as raw text, which also fixes the order of the fields, the unescaped UTF-8 name and
    // the address the request came from.
    EXPECT_EQ(
        HttpCall("GET", b.Url("/server/list")).text,
        R"([{"id":)" + std::to_string(id) +
            R"(,"name":"Velkor 服务器","address":"127.0.0.1","port":5555,"maxPlayer":10,"currentPlayer":1}])");
    // The entry was made through a, so b can know it only from Redis.
    EXPECT_EQ(Beat(b, id), "true");
    // A list answer one replica keeps must follow a change made through another.
    EXPECT_EQ(List(a)[0]["currentPlayer"], 1);
    EXPECT_EQ(HttpCall("POST", b.Url("/server/update"), Record("Velkor 服务器", 5555, 4, id)).text, "true");
    // The same endpoint registering again, on the other replica, keeps its id.
    EXPECT_EQ(HttpCall("POST", b.Url("/server"), Record("Velkor 服务器", 5555, 4)).text, std::to_string(id));

    // Another address can neither keep the entry alive nor change it, on either replica.
    const std::string other = "127.0.0.2";
    for (const DirectoryProcess* d : {&a, &b}) EXPECT_EQ(Beat(*d, id, other), "false");
    // The answers are not looked at; what counts is the list below. Both updates name the same
    // endpoint, so together they may add one entry at most.
    for (const DirectoryProcess* d : {&a, &b})
        HttpCall("POST", d->Url("/server/update"), Record("hijacked", 5555, 9, id), other);
    auto listed = List(a);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["name"], "Velkor 服务器");
    // 4 is what the owner sent through b; a 9 would mean that the stranger's update had got
    // through.
    EXPECT_EQ(listed[0]["currentPlayer"], 4);
    // The sender got an entry of its own, once, however many replicas it went through.
    EXPECT_EQ(listed[1]["address"], other);
    EXPECT_NE(listed[1]["id"], id);
    EXPECT_TRUE(a.WaitForLog("refused heartbeat for server " + std::to_string(id) + " from 127.0.0.2"));
    EXPECT_TRUE(a.WaitForLog("refused update of server " + std::to_string(id) + " from 127.0.0.2"));

    // The per-address limit counts the entries made through every replica.
    EXPECT_EQ(HttpCall("POST", a.Url("/server"), Record("second", 5556)).status, 200);
    EXPECT_EQ(HttpCall("POST", b.Url("/server"), Record("third", 5557)).status, 200);
    auto refused = HttpCall("POST", a.Url("/server"), Record("fourth", 5558));
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.text.find("127.0.0.1 already has 3 servers listed"), std::string::npos) << refused.text;
}

TEST_F(RedisDirectory, RacingRegistrationsOfOneEndpointMakeOneEntry) {
    DirectoryProcess a(Args()), b(Args());
    std::vector<std::thread> senders;
    std::mutex mutex;
    std::set<std::string> ids;
    // Eight threads with ten requests each, half of the threads on either replica, make 40
    // registrations and 40 updates for one endpoint.
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&, t] {
            const DirectoryProcess& d = t % 2 ? a : b;
            for (int i = 0; i < 10; ++i) {
                // The record's id is 0, so even an update has just the address and port to find
                // its entry by.
                auto r = HttpCall("POST", d.Url(i % 2 ? "/server/update" : "/server"), Record("racer", 6000));
                // Taken after the call has returned, so the lock guards the set without putting
                // the requests in line.
                std::lock_guard lock(mutex);
                // A good registration adds its bare id and everything else gets the prefix. If all
                // goes well the set holds, say, "17" and "update true"; a second id or a failed
                // request would add a third element.
                ids.insert(r.status == 200 && i % 2 == 0 ? r.text : "update " + r.text);
            }
        });
    for (auto& s : senders) s.join();
    EXPECT_EQ(ids.size(), 2u) << "one id and \"update true\" expected";
    EXPECT_EQ(ids.count("update true"), 1u);
    EXPECT_EQ(List(a).size(), 1u);
}

TEST_F(RedisDirectory, EntriesExpireWithTheTtlUnlessHeardFromAndAnUnregisteredServerKeepsItsOwn) {
    DirectoryProcess a(Args({"--ttl", "1"})), b(Args({"--ttl", "1"}));
    // This one sends no heartbeat, so it is the entry that has to expire.
    HttpCall("POST", a.Url("/server"), Record("stops", 5555));
    const int kept = std::stoi(HttpCall("POST", a.Url("/server"), Record("beats", 5556)).text);
    // A server whose registration failed calls itself 2; its update makes its entry and its heartbeats
    // for 2 keep it.
    EXPECT_EQ(HttpCall("POST", b.Url("/server/update"), Record("late", 5557, 1, 2)).text, "true");
    // Listed now, so a kept answer must drop "stops" when its time is up.
    EXPECT_EQ(List(a).size(), 3u);
    // Eight rounds of 200 ms make at least 1.6 seconds, longer than the one-second ttl, while the
    // gap between two heartbeats stays well below it.
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The replicas take turns, so a heartbeat through one must also count for the other.
        EXPECT_EQ(Beat(i % 2 ? a : b, kept), "true");
        EXPECT_EQ(Beat(i % 2 ? b : a, 2), "true");
    }
    auto listed = List(a);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["name"], "beats");
    EXPECT_EQ(listed[1]["name"], "late");
    // One replica takes the expiry and logs it.
    const std::string expiry = "\"stops\" at 127.0.0.1:5555 (not heard from";
    // Both logs are joined because either replica may be the one that took the expiry.
    auto count = [&] {
        const std::string log = a.Log() + b.Log();
        int n = 0;
        for (auto at = log.find(expiry); at != std::string::npos; at = log.find(expiry, at + 1)) ++n;
        return n;
    };
    // The line can appear a little after the entry has left the list, so up to two seconds are
    // allowed.
    for (int i = 0; i < 200 && count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A count of 2 would mean that both replicas had taken the same expiry.
    EXPECT_EQ(count(), 1) << a.Log() << b.Log();
}

TEST_F(RedisDirectory, WhileRedisIsAwayTheDirectoryAnswers503AndThenGoesOnWithTheList) {
    DirectoryProcess a(Args()), b(Args());
    const int id = std::stoi(HttpCall("POST", a.Url("/server"), Record("kept", 5555, 2)).text);

    // A paused Redis holds its data but answers nothing.
    redis_->Pause();
    // HttpCall gives up after five seconds with status 0, so expecting 503 also demands that the
    // directory does not hang along with Redis.
    for (const DirectoryProcess* d : {&a, &b}) {
        EXPECT_EQ(HttpCall("GET", d->Url("/server/list")).status, 503);
        EXPECT_EQ(HttpCall("GET", d->Url("/server/heartbeat/" + std::to_string(id))).status, 503);
        EXPECT_EQ(HttpCall("POST", d->Url("/server"), Record("new", 5556)).status, 503);
    }
    EXPECT_TRUE(a.WaitForLog("answering 503 until it is back"));
    redis_->Resume();
    // Asked of b, which has to find its own way back to Redis.
    auto r = Eventually200("GET", b.Url("/server/list"));
    ASSERT_EQ(r.status, 200);
    auto listed = nlohmann::json::parse(r.text);
    // A single entry also shows that "new", refused with 503 during the pause, was not kept back
    // and added later.
    ASSERT_EQ(listed.size(), 1u) << "the entry Redis held is listed again";
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["currentPlayer"], 2);
    EXPECT_TRUE(b.WaitForLog("is reachable again"));

    // A Redis that restarted empty has forgotten the scripts too; they are loaded again.
    redis_->Kill();
    // A killed Redis refuses connections where a paused one left them waiting; the answer must be
    // the same.
    EXPECT_EQ(HttpCall("GET", a.Url("/server/list")).status, 503);
    // It comes back on the same port, so the URL given to the directories still holds.
    redis_->Start();
    EXPECT_EQ(Eventually200("POST", a.Url("/server"), Record("after", 5557)).status, 200);
    r = Eventually200("GET", b.Url("/server/list"));
    // Just "after" is listed: "kept" was in the memory of the killed server and is gone.
    EXPECT_EQ(nlohmann::json::parse(r.text).size(), 1u) << r.text;
}

TEST(RedisDirectoryOptions, AMalformedUrlExits2AndAnUnreachableRedisExits1) {
    // Each of these is wrong in its form, so the directory has to refuse it while reading its
    // options.
    for (const char* url : {"localhost:6379", "redis://", "redis://:6379", "redis://host:0", "redis://host:x",
                            "redis://host/db", "redis://[::1", "unix://relative/path", "http://host"}) {
        auto [code, out] = testing_support::RunDirectoryToExit({"--redis", url});
        EXPECT_EQ(code, 2) << url << ": " << out;
        EXPECT_NE(out.find(std::string("invalid value for --redis: \"") + url + "\""), std::string::npos)
            << out;
    }
    // A well-formed Redis URL together with a store file is refused as a usage error too.
    auto [both, bothOut] = testing_support::RunDirectoryToExit({"--redis", "redis://h", "--store", "x.json"});
    EXPECT_EQ(both, 2) << bothOut;
    // The port was free a moment ago, so a connection to it should be refused at once.
    const int nobody = testing_support::FreeTcpPort();
    auto [code, out] =
        testing_support::RunDirectoryToExit({"--redis", "redis://127.0.0.1:" + std::to_string(nobody)});
    // The option itself is well formed, hence 1 and not 2. A directory that kept running would
    // show up as 124 from the timeout.
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("cannot use Redis at 127.0.0.1:" + std::to_string(nobody)), std::string::npos) << out;
}

}  // namespace
