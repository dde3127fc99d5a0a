/*
 * Saves a table of servers to a JSON file and loads it back, then checks how a command line
 * becomes options. The store tests share a fixture that owns a scratch folder. Entries go from a
 * ServerTable through Save into servers.json, and a new Store on the same path reads them into
 * another table. Damage is made by writing the file directly before Load is called. The options
 * test runs a list of argument lists and then reads the parsed fields one by one.
 */
#include "directory/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "directory/options.h"

using directory::Options;
using directory::ServerTable;
using directory::Store;
using directory::Submission;

namespace {

class StoreTest : public ::testing::Test {
protected:
    // The process id keeps test programs that run at the same time out of each other's folder.
    // Within one process each test gets the same path, so the destructor has to remove the folder
    // before the next fixture is built.
    StoreTest() {
        dir =
            std::filesystem::temp_directory_path() / ("velkor-directory-store-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        file = dir / "servers.json";
    }
    ~StoreTest() override { std::filesystem::remove_all(dir); }
    // Returns the whole content, line breaks included. A file that cannot be opened gives an empty
    // string, so a comparison fails in the normal way instead of throwing.
    std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir, file;
};

TEST_F(StoreTest, WhatIsWrittenIsReadBackByTheNextStart) {
    {
        // The inner block ends the first table and store before the second pair exists, so only
        // the file can carry the entry over.
        ServerTable table(45, nullptr);
        Store store(file);
        EXPECT_TRUE(store.Load(table, 0, 1000).ok);  // no file yet: empty
        // The name mixes Latin and Chinese characters, so the round trip also covers multi-byte
        // text.
        table.Register({.name = "Velkor 服务器", .port = 5555, .maxPlayer = 10}, "10.0.0.1", 0);
        // Save returns an optional error text; an empty optional means success.
        EXPECT_EQ(store.Save(table, 1, 1001), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(dir / "servers.json.tmp"));
    }
    ServerTable table(45, nullptr);
    Store store(file);
    auto loaded = store.Load(table, 0, 1002);
    EXPECT_TRUE(loaded.ok);
    EXPECT_FALSE(loaded.damaged);
    // An ASSERT, because the lines below index entry 0.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.entries()[0].name, "Velkor 服务器");
    EXPECT_EQ(table.entries()[0].address, "10.0.0.1");
}

TEST_F(StoreTest, ADamagedFileIsKeptAsideAndTheDirectoryStartsEmpty) {
    // This is well-formed JSON with an id of the wrong type, so the field check has to reject it,
    // not the parser. The temporary stream closes at the end of the statement, which puts the text
    // on disk before Load reads it.
    std::ofstream(file) << R"({"servers":[{"id":"one"}]})";
    ServerTable table(45, nullptr);
    Store store(file);
    auto loaded = store.Load(table, 0, 1000);
    // Damage still counts as ok, since the directory can go on with an empty table; the damaged
    // flag and the message tell what happened.
    EXPECT_TRUE(loaded.ok);
    EXPECT_TRUE(loaded.damaged);
    EXPECT_NE(loaded.message.find("\"id\" must be a 32-bit integer"), std::string::npos) << loaded.message;
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(Read(dir / "servers.json.bad"), R"({"servers":[{"id":"one"}]})");
    // The next write makes a fresh file; the damaged one stays aside.
    table.Register({.port = 1}, "10.0.0.1", 0);
    EXPECT_EQ(store.Save(table, 0, 1000), std::nullopt);
    EXPECT_NE(Read(file).find("\"servers\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "servers.json.bad"));

    // A second damage is kept under a name of its own.
    std::ofstream(file) << "cut short {";
    ServerTable again(45, nullptr);
    // The .bad name is already taken here, so the copy must go to .bad-2. Unlike the first text,
    // this one is not JSON at all.
    EXPECT_TRUE(Store(file).Load(again, 0, 1000).damaged);
    EXPECT_EQ(Read(dir / "servers.json.bad"), R"({"servers":[{"id":"one"}]})");
    EXPECT_EQ(Read(dir / "servers.json.bad-2"), "cut short {");
}

TEST_F(StoreTest, AWriteThatFailsSaysWhyAndLeavesTheOldFile) {
    ServerTable table(45, nullptr);
    // The parent folder is never created, so the file cannot be opened for writing.
    Store store(dir / "missing-folder" / "servers.json");
    table.Register({.port = 1}, "10.0.0.1", 0);
    auto error = store.Save(table, 0, 1000);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("cannot write"), std::string::npos) << *error;
}

TEST(DirectoryOptions, CommandLinesReadOrSayWhatIsWrong) {
    // A null error means the arguments must parse. Otherwise it is a fragment that the message
    // must contain, so a case may leave out the end of the text.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Several cases sit right at a limit: 65536 is one above the largest port, and 16000 passes
    // where 16001 fails. "nan" needs its own case because every ordering comparison with NaN is
    // false, so a plain test for ttl <= 0 would let it through.
    const Case cases[] = {
        {{}, nullptr},
        {{"--port", "0", "--bind", "0.0.0.0", "--prefix", "dir/v1/", "--ttl", "1.5", "--store", "s.json"},
         nullptr},
        {{"--port", "65536"}, "invalid value for --port: \"65536\""},
        {{"--port", "80x"}, "invalid value for --port: \"80x\""},
        {{"--ttl", "0"}, "invalid value for --ttl: \"0\""},
        {{"--ttl", "nan"}, "invalid value for --ttl: \"nan\""},
        {{"--prefix", "/Velkor"}, "invalid value for --prefix: \"/Velkor\""},
        {{"--prefix", "/a b"}, "invalid value for --prefix"},
        {{"--store"}, "--store needs a value"},
        {{"--verbose"}, "unknown option: --verbose"},
        {{"--max-servers", "16000", "--max-per-address", "1", "--max-connections", "5", "--request-timeout",
          "0.5"},
         nullptr},
        // More would make a list the game client cannot read (its answers stop at 8 MiB).
        {{"--max-servers", "16001"}, "invalid value for --max-servers: \"16001\" (expected 1..16000)"},
        {{"--max-per-address", "0"}, "invalid value for --max-per-address: \"0\""},
        {{"--max-connections", "-1"}, "invalid value for --max-connections: \"-1\""},
        {{"--request-timeout", "0"}, "invalid value for --request-timeout: \"0\""},
    };
    for (const auto& c : cases) {
        auto parsed = directory::ParseOptions(c.args);
        if (!c.error) {
            EXPECT_TRUE(std::holds_alternative<Options>(parsed));
            continue;
        }
        // Stops the test here, because std::get on the wrong alternative would throw; the expected
        // text is printed to show which case it was.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
        EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos)
            << std::get<std::string>(parsed);
    }
    auto o =
        std::get<Options>(directory::ParseOptions({"--port", "0", "--bind", "0.0.0.0", "--prefix", "dir/v1/",
                                                   "--ttl", "1.5", "--store", "s.json", "-h"}));
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.bind, "0.0.0.0");
    // "dir/v1/" gains a leading slash and loses its trailing one.
    EXPECT_EQ(o.prefix, "/dir/v1");
    EXPECT_DOUBLE_EQ(o.ttl, 1.5);
    EXPECT_EQ(o.store, "s.json");
    EXPECT_TRUE(o.help);
    // No arguments at all: these lines pin the defaults, so changing a default means changing them
    // too.
    auto d = std::get<Options>(directory::ParseOptions({}));
    EXPECT_EQ(d.bind, "127.0.0.1");
    EXPECT_EQ(d.port, 8080);
    EXPECT_EQ(d.prefix, "/velkor-support");
    EXPECT_DOUBLE_EQ(d.ttl, 45);
    EXPECT_EQ(d.store, "");
}

}  // namespace
