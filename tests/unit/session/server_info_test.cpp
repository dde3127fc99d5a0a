/*
 * Checks the path between a server record and its text in both directions. ServerInfo writes and
 * reads one record, JsonHelper reads a list of them inside an object, and ServerInfoApi reads the
 * bare answers of the directory. Bad input gives an empty optional instead of a partly filled
 * record or list.
 */
#include "session/server_info.h"

#include <gtest/gtest.h>

#include "session/json_helper.h"
#include "session/server_info_api.h"

using session::JsonHelper;
using session::ServerInfo;
using session::ServerInfoApi;

TEST(ServerInfo, WritesEveryKeyInFieldOrder) {
    // Address and player count are not set here but are still written, with their default values.
    ServerInfo s{.id = 0, .name = "Velkor 服务器", .port = 5555, .maxPlayer = 10};
    EXPECT_EQ(s.ToJson(),
              R"({"id":0,"name":"Velkor 服务器","address":"","port":5555,"maxPlayer":10,"currentPlayer":0})");
}

TEST(ServerInfo, ReadingLeavesMissingKeysAtDefaultsAndIgnoresOthers) {
    auto s = ServerInfo::FromJson(
        nlohmann::ordered_json::parse(R"({"extra":[1],"currentPlayer":3,"name":"a","address":"1.2.3.4"})"));
    ASSERT_TRUE(s);
    // Id, port and maxPlayer were missing and keep their defaults; the order of the keys in the
    // text does not matter.
    EXPECT_EQ(*s, (ServerInfo{.name = "a", .address = "1.2.3.4", .currentPlayer = 3}));
    // Round trip.
    ServerInfo full{.id = 7, .name = "x", .address = "h", .port = 1, .maxPlayer = 2, .currentPlayer = 1};
    EXPECT_EQ(ServerInfo::FromJson(full.ToJsonObject()), full);
}

TEST(ServerInfo, AValueOfTheWrongTypeIsNotARecord) {
    // Nothing is converted: 1.5 is not cut to 1, and 4294967296, which is 2^32, does not wrap to
    // 0. A null is a wrong type, not a missing key.
    const char* cases[] = {
        R"({"id":"7"})",
        R"({"name":5})",
        R"({"port":1.5})",
        R"({"maxPlayer":4294967296})",
        R"({"currentPlayer":null})",
        R"([1])",
    };
    for (const char* c : cases) {
        // Each text parses as JSON, so the refusal and its message come from reading the record.
        std::string error;
        EXPECT_FALSE(ServerInfo::FromJson(nlohmann::ordered_json::parse(c), &error)) << c;
        EXPECT_FALSE(error.empty()) << c;
    }
}

TEST(JsonHelper, ReadsOnlyAnObjectWithTheSingleKeyItems) {
    auto two = JsonHelper::FromJson<ServerInfo>(R"({"Items":[{"id":1},{"id":3,"name":"b"}]})");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[1].name, "b");
    // An empty list is a success, distinct from a failed read.
    EXPECT_EQ(JsonHelper::FromJson<ServerInfo>(R"({"Items":[]})")->size(), 0u);
    // The key is case-sensitive and must stand alone, and one bad record refuses the whole list.
    for (const char* bad : {R"([])", R"({"items":[]})", R"({"Items":{}})", R"({"Items":[],"x":1})",
                            R"({"Items":[{"id":"1"}]})", "{", ""}) {
        std::string error;
        EXPECT_FALSE(JsonHelper::FromJson<ServerInfo>(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(ServerInfoApi, AnswersReadAsIdsBooleansAndLists) {
    struct IntCase {
        const char* text;
        std::optional<int32_t> id;
    };
    // Surrounding white space and one sign are allowed, but the rest must be all digits.
    // 2147483648 is one past the largest 32-bit value and is refused, not wrapped.
    for (auto c : {IntCase{"42", 42}, IntCase{" 17\r\n", 17}, IntCase{"-3", -3}, IntCase{"+5", 5},
                   IntCase{"", {}}, IntCase{"12x", {}}, IntCase{"4.0", {}}, IntCase{"2147483648", {}},
                   IntCase{"+-1", {}}, IntCase{"true", {}}})
        EXPECT_EQ(ServerInfoApi::ParseInt(c.text), c.id) << '"' << c.text << '"';

    struct BoolCase {
        const char* text;
        std::optional<bool> value;
    };
    // Case and surrounding white space are ignored, but the whole word must match, and 1 does not
    // stand for true.
    for (auto c : {BoolCase{"true", true}, BoolCase{" FALSE\n", false}, BoolCase{"True", true},
                   BoolCase{"", {}}, BoolCase{"yes", {}}, BoolCase{"1", {}}, BoolCase{"truee", {}}})
        EXPECT_EQ(ServerInfoApi::ParseBool(c.text), c.value) << '"' << c.text << '"';

    // The list is wrapped before reading, so only a whole array passes.
    EXPECT_EQ(ServerInfoApi::ParseList("[]")->size(), 0u);
    auto list = ServerInfoApi::ParseList(R"( [{"id":4,"name":"n","address":"1.2.3.4","port":5555,
        "maxPlayer":10,"currentPlayer":3}] )");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->at(0), (ServerInfo{4, "n", "1.2.3.4", 5555, 10, 3}));
    // Two of these aim at the wrapping: one would add a second "Items" key, and "[]}{" would close
    // the wrapper early.
    for (const char* bad : {"", "{}", "[1]", "null", R"([], "Items": [{"id":1}])", "[]}{", "<html>"})
        EXPECT_FALSE(ServerInfoApi::ParseList(bad)) << bad;
}
