// The command lines' shared readers: whole-text integers in a range and HOST:PORT.
#include "common/text.h"

#include <gtest/gtest.h>

TEST(Text, IntegersAreTheWholeTextInsideTheRange) {
    EXPECT_EQ(common::ParseInteger<int>("42", 0, 100), 42);
    // The rejected texts are empty, have trailing or leading characters, lie one outside either
    // end of the range, or exceed a 32-bit int.
    for (const char* bad : {"", "4x", " 4", "101", "-1", "99999999999"})
        EXPECT_FALSE(common::ParseInteger<int>(bad, 0, 100)) << bad;
}

TEST(Text, HostAndPortSplitAtTheLastColon) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:5555", true, "127.0.0.1", 5555},
        {"::1:6000", true, "::1", 6000},  // the last colon splits
        {"localhost", false, "", 0},
        {":5555", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto at = common::ParseHostPort(c.text);
        // An assertion that stops the test is needed here, because the lines below dereference the
        // result whenever a success is expected.
        ASSERT_EQ(at.has_value(), c.ok);
        // A text refused as expected has no host or port to compare.
        if (!at) continue;
        EXPECT_EQ(at->host, c.host);
        EXPECT_EQ(at->port, c.port);
    }
}
