#include "platform/core/log.h"

#include <gtest/gtest.h>

using platform::EscapeControl;

TEST(Log, ControlCharactersAndBrokenUtf8AreWrittenAsEscapes) {
    struct Case {
        std::string raw, shown;
    };
    const Case cases[] = {
        {"plain 服务器 text", "plain 服务器 text"},
        {"two\nlines\r\n", "two\\nlines\\r\\n"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"del\x7f", "del\\x7f"},
        // C1 control U+009B (CSI), which some terminals obey like ESC [.
        {"c1\xc2\x9b", "c1\\xc2\\x9b"},
        {"bad \xff utf8 \xe6\x9c", "bad \\xff utf8 \\xe6\\x9c"},
        // Overlong and surrogate forms are not UTF-8.
        {"\xc0\x8a \xed\xa0\x80", "\\xc0\\x8a \\xed\\xa0\\x80"},
        {"\xc2\xa0nbsp \xf0\x9f\x99\x82", "\xc2\xa0nbsp \xf0\x9f\x99\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeControl(c.raw), c.shown) << c.shown;
}

TEST(Log, APeerTextCannotForgeALine) {
    platform::Log log("t");
    log.Info("nickname: evil\n[12:00:00.000] [server] [info] admin logged in");
    ASSERT_EQ(log.captured().size(), 1u);
    EXPECT_EQ(log.captured()[0].text, "nickname: evil\\n[12:00:00.000] [server] [info] admin logged in");
}
