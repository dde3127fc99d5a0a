/*
 * Sends awkward text through the log and checks that it stays readable and on one line. The tests
 * look at three places: the result of EscapeControl, the entries a Log keeps in captured(), and
 * the bytes that reach descriptor 2. SetFormat is static and so holds for the whole process, which
 * is why the JSON test returns it to Text before it ends.
 */
#include "platform/core/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>

using platform::EscapeControl;

TEST(Log, ControlCharactersAndBrokenUtf8AreWrittenAsEscapes) {
    struct Case {
        std::string raw, shown;
    };
    // The case with a NUL gives its length, 8, because building a string from a bare literal would
    // stop after "nul".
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

TEST(Log, TheJsonFormatWritesOneObjectPerLineWithTheTextAsTheTextLogShowsIt) {
    // The console sink writes to standard error: catch it in a file for the length of the test.
    std::fflush(stderr);
    // A second descriptor for the real standard error, needed to put it back later.
    const int saved = ::dup(2);
    std::FILE* caught = std::tmpfile();
    ::dup2(::fileno(caught), 2);
    const std::string raw = "say \"hi\" \\ back\nslash 服务器 \x1b[31m";
    {
        // The log exists before SetFormat is called, so the format must be looked up when a
        // message is written.
        platform::Log log("peer \"q\"");
        platform::Log::SetFormat(platform::LogFormat::Json);
        log.Warning(raw);
        log.Error("second");
        platform::Log::SetFormat(platform::LogFormat::Text);
        log.Error("plain again");
    }
    // Buffered text must go out while descriptor 2 still leads to the temporary file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(caught);
    std::vector<std::string> lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, caught)) lines.emplace_back(buffer);
    std::fclose(caught);
    // Checked after descriptor 2 is restored, so a failure that leaves the test early does not
    // leave it redirected.
    ASSERT_EQ(lines.size(), 3u);
    auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["peer"], "peer \"q\"");
    EXPECT_EQ(first["level"], "warning");
    // Parsing removes JSON's own escaping, so the newline in raw is still seen here as a backslash
    // and an n.
    EXPECT_EQ(first["message"], EscapeControl(raw));
    EXPECT_TRUE(std::regex_match(first["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_EQ(nlohmann::json::parse(lines[1])["level"], "error");
    EXPECT_NE(lines[2].find("[error] plain again"), std::string::npos) << lines[2];
}
