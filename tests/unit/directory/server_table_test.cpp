/*
 * These tests drive the server directory through registrations, updates, heartbeats, expiry, JSON
 * listing, parsing and snapshots. Time is a plain number passed into the calls, so a 45-second
 * lifetime is tested without waiting, and calls are made in the order of their times. An entry is
 * found by source address and port, or for heartbeats by address and id, and many checks rely on
 * which of these matched. Refusals are observed through return values, reasons and captured log
 * lines.
 */
#include "directory/server_table.h"

#include <gtest/gtest.h>

using directory::Entry;
using directory::LogKind;
using directory::ServerTable;
using directory::Submission;

namespace {

class ServerTableTest : public ::testing::Test {
protected:
    // Counts the lines of one kind that contain the fragment, so a test can demand that something
    // was logged exactly once without spelling out the whole line.
    int Logged(LogKind kind, const std::string& text) const {
        int n = 0;
        for (auto& [k, line] : lines)
            if (k == kind && line.find(text) != std::string::npos) ++n;
        return n;
    }
    // Declared before the table, whose log callback appends here, so it is built first and
    // destroyed last.
    std::vector<std::pair<LogKind, std::string>> lines;
    ServerTable table{45, [this](LogKind k, const std::string& l) { lines.emplace_back(k, l); }};
    const std::string a = "10.0.0.1", b = "10.0.0.2";
};

// The default id 0 suits registration, where the table assigns the id; updates pass the id the
// server believes it has.
Submission Server(std::string name, int32_t port, int32_t current = 0, int32_t id = 0) {
    return {.id = id, .name = std::move(name), .port = port, .maxPlayer = 10, .currentPlayer = current};
}

TEST_F(ServerTableTest, RegistrationsGetIdsThatAreNever2AndTheListShowsTheSourceAddress) {
    EXPECT_EQ(table.Register(Server("one", 5555), a, 0), 1);
    // Id 2 is skipped because it is kUnregisteredId, the id servers use when their registration
    // failed. Handing it out would make a real entry indistinguishable from those.
    EXPECT_EQ(table.Register(Server("two", 5556), a, 0), 3);
    // The same port at a different address is a separate server.
    EXPECT_EQ(table.Register(Server("three", 5555), b, 0), 4);
    EXPECT_EQ(
        *table.ListJson(0),
        R"([{"id":1,"name":"one","address":"10.0.0.1","port":5555,"maxPlayer":10,"currentPlayer":0},)"
        R"({"id":3,"name":"two","address":"10.0.0.1","port":5556,"maxPlayer":10,"currentPlayer":0},)"
        R"({"id":4,"name":"three","address":"10.0.0.2","port":5555,"maxPlayer":10,"currentPlayer":0}])");
    EXPECT_EQ(Logged(LogKind::Info, R"(registered server 3 "two" at 10.0.0.1:5556)"), 1);
}

TEST_F(ServerTableTest, OneAddressAndPortNeverHasTwoEntries) {
    int32_t id = table.Register(Server("old", 5555), a, 0);
    // The server restarted on the same port: same entry, new values.
    EXPECT_EQ(table.Register(Server("new", 5555, 1), a, 1), id);
    // An update naming another id still lands on that address and port's entry.
    EXPECT_TRUE(table.Update(Server("newer", 5555, 2, 99), a, 2));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.entries()[0].name, "newer");
    EXPECT_EQ(table.entries()[0].currentPlayer, 2);
}

TEST_F(ServerTableTest, AnotherAddressCannotUpdateOrKeepAliveSomeonesEntry) {
    int32_t id = table.Register(Server("mine", 5555, 1), a, 0);
    // Had this heartbeat counted, the entry would last until 85 instead of 45.
    EXPECT_FALSE(table.Heartbeat(id, b, 40));
    EXPECT_EQ(
        Logged(LogKind::Warning, "refused heartbeat for server 1 from 10.0.0.2: it belongs to 10.0.0.1"), 1);
    // Its update names the id but comes from elsewhere: the entry keeps its values, and the sender only
    // gets an entry of its own, as it could by registering.
    EXPECT_TRUE(table.Update(Server("stolen", 5555, 9, id), b, 40));
    // The update still returns true because the sender ends up listed, under the next free id, 3.
    EXPECT_EQ(Logged(LogKind::Warning,
                     "refused update of server 1 from 10.0.0.2: it belongs to 10.0.0.1; listed the sender as "
                     "server 3 \"stolen\" at 10.0.0.2:5555 instead"),
              1);
    auto entries = table.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "mine");
    EXPECT_EQ(entries[0].currentPlayer, 1);
    EXPECT_EQ(entries[1].address, b);
    // The refused heartbeat did not keep it alive.
    table.Expire(45);
    // At 45 the first entry is exactly 45 s old and goes; the sender's own, made at 40, is only 5
    // s old and stays.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.entries()[0].address, b);
}

TEST_F(ServerTableTest, AServerThatMissedItsRegistrationIsListedByItsUpdateAndKeptByItsHeartbeats) {
    // Two servers whose registrations failed both call themselves 2.
    EXPECT_TRUE(table.Update(Server("late a", 5555, 1, ServerTable::kUnregisteredId), a, 0));
    // The shared id 2 cannot tell the two apart, so the source address must; each gets a distinct
    // real id.
    EXPECT_TRUE(table.Update(Server("late b", 5555, 1, ServerTable::kUnregisteredId), b, 0));
    auto entries = table.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].id, 2);
    EXPECT_NE(entries[1].id, 2);
    EXPECT_EQ(Logged(LogKind::Info, "from an update"), 2);
    // Heartbeats for id 2 keep each one's own entry alive.
    EXPECT_TRUE(table.Heartbeat(2, a, 30));
    table.Expire(50);
    // At 50 "late a" was heard 20 s ago, while "late b" has been silent for 50 s.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.entries()[0].name, "late a");
    // An id that matches nothing is refused even though this address has an entry. It is logged as
    // information, unlike a heartbeat for another address's server, which is a warning.
    EXPECT_FALSE(table.Heartbeat(7, a, 51));
    EXPECT_EQ(Logged(LogKind::Info, "heartbeat for unknown server 7 from 10.0.0.1"), 1);
}

TEST_F(ServerTableTest, AServerNotHeardFromForTheTtlLeavesTheList) {
    int32_t quiet = table.Register(Server("quiet", 1), a, 0);
    int32_t alive = table.Register(Server("alive", 2), a, 0);
    EXPECT_TRUE(table.Heartbeat(alive, a, 30));
    // The limit is exact: at 44.9 the entry is still listed, at 45 it is gone.
    EXPECT_EQ(table.ListJson(44.9)->find("quiet") != std::string::npos, true);
    // The list itself drops it once the time is up, before any sweep.
    auto list = table.ListJson(45);
    EXPECT_EQ(list->find("quiet"), std::string::npos);
    EXPECT_NE(list->find("alive"), std::string::npos);
    // No Expire call has been made yet, so this line was logged by ListJson itself.
    EXPECT_EQ(Logged(LogKind::Info, "expired server " + std::to_string(quiet)), 1);
    // The heartbeat at 30 moved this entry's end to 75; the result is true because something was
    // removed.
    EXPECT_TRUE(table.Expire(75));
    EXPECT_EQ(*table.ListJson(75), "[]");
}

TEST_F(ServerTableTest, BadRecordsAreRefusedWithTheReason) {
    // A null error means the body must parse; otherwise it is a fragment the refusal must contain.
    struct Case {
        std::string body;
        const char* error;
    };
    const std::string name64(64, 'n');
    std::string chinese64;
    // Each of these characters takes three bytes in UTF-8, so the name is 192 bytes long yet
    // accepted: the limit counts characters.
    for (int i = 0; i < 64; ++i) chinese64 += "服";
    // Positions in the messages count characters from 1, so an escape after one Chinese character
    // is at 2. Numbers are not coerced: "1" and 1e3 are both refused. The 5000-character name is
    // reported as an oversized body, not as a long name, so the size check comes first.
    const Case cases[] = {
        {R"({"name":")" + name64 + R"(","port":1})", nullptr},
        {R"({"name":")" + chinese64 + R"(","port":1})", nullptr},
        {R"({"name":")" + name64 + R"(x","port":1})", "longer than 64 characters (65)"},
        {R"({"name":"a\nb","port":1})", "\"name\" has a control character (U+000A at character 2)"},
        {R"({"name":"服\u001b[2J","port":1})", "(U+001B at character 2)"},
        {R"({"name":"\u0000","port":1})", "(U+0000 at character 1)"},
        {R"({"name":"x\u009b","port":1})", "(U+009B at character 2)"},
        {R"({"name":"x\u00a0y","port":1})", nullptr},
        {R"({"port":1,"maxPlayer":-1})", "\"maxPlayer\" must not be negative"},
        {R"({"port":1,"currentPlayer":-3})", "\"currentPlayer\" must not be negative"},
        {R"({"port":0})", "\"port\" must be between 1 and 65535"},
        {R"({"port":70000})", "\"port\" must be between 1 and 65535"},
        {R"({"port":"1"})", "\"port\" must be a 32-bit integer"},
        {R"({"port":1,"name":7})", "\"name\" must be a string"},
        {R"({"port":1,"id":1e3})", "\"id\" must be a 32-bit integer"},
        {R"([1])", "not a JSON object"},
        {"{", "not a JSON object"},
        {R"({"port":1,"name":")" + std::string(5000, 'x') + "\"}", "larger than 4096 bytes"},
    };
    for (const auto& c : cases) {
        auto parsed = ServerTable::Parse(c.body);
        if (!c.error) {
            EXPECT_TRUE(std::holds_alternative<Submission>(parsed)) << c.body;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.body;
        EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos)
            << std::get<std::string>(parsed);
    }
    // The address a server sends is not believed, and other keys are ignored.
    auto s = std::get<Submission>(ServerTable::Parse(R"({"id":5,"address":"6.6.6.6","port":9,"x":[1]})"));
    // The entry's address comes from this argument, never from the body. The body also has no
    // name, so that key is optional.
    table.Register(s, a, 0);
    EXPECT_EQ(table.entries()[0].address, a);
}

TEST(ServerTableLimits, NewEntriesPastTheLimitsAreRefusedWithTheReasonAndNothingChanges) {
    std::vector<std::string> warnings;
    ServerTable table(
        45,
        [&](LogKind k, const std::string& l) {
            if (k == LogKind::Warning) warnings.push_back(l);
        },
        directory::Limits{.perAddress = 2, .total = 3});
    const std::string a = "10.0.0.1", b = "10.0.0.2";
    ASSERT_GT(table.Register(Server("a1", 1), a, 0), 0);
    ASSERT_GT(table.Register(Server("a2", 2), a, 0), 0);
    directory::Refusal why;
    // Only two of the three total places are taken, so it is the per-address limit that refuses; 0
    // is the id returned for a refusal.
    EXPECT_EQ(table.Register(Server("a3", 3), a, 0, &why), 0);
    EXPECT_EQ(why.status, 429);
    EXPECT_EQ(why.why, "10.0.0.1 already has 2 servers listed, the most one address may have");
    // An update without an entry would make one: refused alike.
    EXPECT_FALSE(table.Update(Server("a3", 3, 1, 2), a, 0, &why));
    EXPECT_EQ(why.status, 429);
    // What the address already holds still works: re-registering, updates, heartbeats.
    EXPECT_GT(table.Register(Server("a1 again", 1), a, 1), 0);
    // Id 3 is the one "a2" received, as 2 is skipped.
    EXPECT_TRUE(table.Update(Server("a2", 2, 5, 3), a, 1));
    ASSERT_GT(table.Register(Server("b1", 1), b, 0), 0);
    // This address holds one entry of its allowed two, so here the total limit refuses, with 503
    // rather than 429.
    EXPECT_EQ(table.Register(Server("b2", 2), b, 0, &why), 0);
    EXPECT_EQ(why.status, 503);
    EXPECT_EQ(why.why, "the directory is full: it lists 3 servers, its most");
    EXPECT_EQ(table.size(), 3u);
    // Two refused registrations and one refused update.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0],
              "refused registration of \"a3\" at 10.0.0.1:3: " +
                  std::string("10.0.0.1 already has 2 servers listed, the most one address may have"));
    // Room again once one has gone.
    table.Expire(45.5);
    // At 45.5 only "b1", last heard at 0, had run out; the two others were refreshed at 1 and were
    // 44.5 s old. That leaves two entries and one free place.
    EXPECT_GT(table.Register(Server("b2", 2), b, 46), 0);
}

TEST_F(ServerTableTest, ASnapshotRestoresEntriesWithTheirAgeAndTheNextId) {
    table.Register(Server("one", 1), a, 100);
    table.Register(Server("three", 3), a, 130);
    table.Update(Server("two", 2, 3, ServerTable::kUnregisteredId), b, 150);
    table.Expire(160);  // "one" goes
    // The second number is wall-clock time. The steady clock restarts with the process, so ages
    // can only be carried over by wall time.
    auto snapshot = table.Snapshot(160, 1'000'000);

    ServerTable restored(45, nullptr);
    // Restarted 10 s later, on a steady clock that began anew.
    ASSERT_EQ(restored.Restore(snapshot, 5, 1'000'010), std::nullopt);
    auto entries = restored.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "three");
    EXPECT_EQ(entries[1].name, "two");
    // The id a server calls itself is restored too; without it the heartbeat for id 2 below would
    // find no entry.
    EXPECT_EQ(entries[1].claimedId, 2);
    // "three" was last heard 30 s before the snapshot and 10 s went by: its 45 s are up at 10.
    EXPECT_TRUE(restored.Heartbeat(2, b, 10));
    // "three" was removed by the heartbeat call at 10, since Expire was not called on this table.
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored.entries()[0].name, "two");
    // Ids 1, 3 and 4 were used before the snapshot, so numbering continues at 5 and the expired id
    // 1 is not reused.
    EXPECT_EQ(restored.Register(Server("new", 9), a, 10), 5);

    for (const char* bad : {R"({})", R"({"servers":[{"id":1}]})", R"({"servers":[1]})",
                            R"({"servers":[{"id":1,"lastSeen":1},{"id":1,"port":2,"lastSeen":1}]})"}) {
        // All of these are valid JSON, so the refusal comes from Restore, which returns nullopt
        // only on success.
        EXPECT_NE(restored.Restore(nlohmann::ordered_json::parse(bad), 10, 1'000'015), std::nullopt) << bad;
        // A failed restore leaves the table as it was, still holding "two" and "new".
        EXPECT_EQ(restored.size(), 2u) << bad;
    }
}

}  // namespace
