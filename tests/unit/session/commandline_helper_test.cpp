/*
 * Checks how arguments become keys and values, and which of them are accepted. HasArg, GetArg and
 * GetNumber take no argument list, so their tests keep a world with the wanted arguments in scope.
 * Check and UnknownKeys instead work on what Parse returns, and need no world.
 */
#include "session/commandline_helper.h"

#include <gtest/gtest.h>

#include "platform/core/world.h"

using session::CommandlineHelper;

namespace {
// Keeps a world with the given arguments current for as long as the object lives. `world` must
// stay declared before `scope`, which is built from it and has to end first.
struct WithArgs {
    platform::World world;
    platform::World::Scope scope;
    explicit WithArgs(std::vector<std::string> args)
        : world(platform::WorldOptions{.name = "t", .seed = 1, .args = std::move(args)}), scope(world) {}
};
}  // namespace

TEST(CommandlineHelper, KeysAndValuesAreLowerCasedAndValuesMayBeAbsent) {
    // A text with a leading dash is a key, and the text after it is its value unless that begins
    // with a dash too.
    WithArgs w({"-Port", "5556", "-NAME", "My Server", "-max", "-min", "-5", "-url"});
    EXPECT_TRUE(CommandlineHelper::HasArg("port"));
    EXPECT_EQ(CommandlineHelper::GetArg("port"), "5556");
    EXPECT_EQ(CommandlineHelper::GetArg("name"), "my server");
    // Followed by another key: no value.
    EXPECT_TRUE(CommandlineHelper::HasArg("max"));
    EXPECT_EQ(CommandlineHelper::GetArg("max"), std::nullopt);
    // A negative number reads as a key of its own.
    EXPECT_EQ(CommandlineHelper::GetArg("min"), std::nullopt);
    EXPECT_TRUE(CommandlineHelper::HasArg("5"));
    // The last argument has no value.
    EXPECT_TRUE(CommandlineHelper::HasArg("url"));
    EXPECT_EQ(CommandlineHelper::GetArg("url"), std::nullopt);
    EXPECT_FALSE(CommandlineHelper::HasArg("mode"));
}

TEST(CommandlineHelper, ARepeatedKeyKeepsTheLastValueWithAWarning) {
    // "stray" follows a value that is already taken, so it belongs to no key and does not disturb
    // the second -port.
    WithArgs w({"-port", "1", "stray", "-port", "2"});
    EXPECT_EQ(CommandlineHelper::GetArg("port"), "2");
    EXPECT_EQ(w.world.log().Count(platform::LogLevel::Warning, "-port is given more than once"), 1);
}

TEST(CommandlineHelper, TheServersOptionsAreCheckedOnceWithOneRuleEach) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> errors;
    };
    // An empty error list means the arguments pass. Port accepts 0 while max and min start at 1,
    // and 65536 is one past the shared upper limit. Two bad options give two errors, so checking
    // does not stop at the first.
    const Case cases[] = {
        {{"-port", "5555", "-max", "10", "-min", "3", "-name", "x", "-help"}, {}},
        {{"-port", "0", "-max", "65535", "-min", "1"}, {}},
        {{"-port", "abc"}, {"invalid value for -port: \"abc\" (expected 0..65535)"}},
        {{"-port", "65536"}, {"invalid value for -port: \"65536\" (expected 0..65535)"}},
        {{"-max", "ten", "-min", "1.5"},
         {"invalid value for -max: \"ten\" (expected 1..65535)",
          "invalid value for -min: \"1.5\" (expected 1..65535)"}},
        {{"-max", "0", "-min", "70000"},
         {"invalid value for -max: \"0\" (expected 1..65535)",
          "invalid value for -min: \"70000\" (expected 1..65535)"}},
        // A negative number is read as a key of its own, so the option before it has no value.
        {{"-max", "-5"}, {"-max needs a value (one that begins with \"-\" is read as another option)"}},
        {{"-port", "-name"},
         {"-port needs a value (one that begins with \"-\" is read as another option)",
          "-name needs a value (one that begins with \"-\" is read as another option)"}},
        {{"-url", ""}, {"-url needs a value, not an empty text"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandlineHelper::Check(CommandlineHelper::Parse(c.args)), c.errors) << c.args[0];

    // -MAX is known once lower-cased. "--port" keeps its second dash and "-port=6002" is not split
    // at the equals sign, so neither counts as port. The result is in character order, not in the
    // order given.
    EXPECT_EQ(CommandlineHelper::UnknownKeys(CommandlineHelper::Parse(
                  {"--port", "6001", "-port=6002", "-bogus", "1", "-MAX", "4", "-5"})),
              (std::vector<std::string>{"--port", "-5", "-bogus", "-port=6002"}));
    // The exact text is compared, so adding, removing or reordering an option means changing this
    // line too.
    EXPECT_EQ(CommandlineHelper::KnownKeys(),
              "-port -max -name -min -url -mode -map -scene -stats -metrics -log-format -agones -help");
}

TEST(CommandlineHelper, ReadersTakeANumberOnlyWhenItPassesTheRule) {
    WithArgs w({"-port", "0", "-max", "0", "-min", "70000"});
    // Zero is a real result here, distinct from no value; the same 0 is refused for max, whose
    // range starts at 1.
    EXPECT_EQ(CommandlineHelper::GetNumber("port"), 0);
    EXPECT_EQ(CommandlineHelper::GetNumber("max"), std::nullopt);
    EXPECT_EQ(CommandlineHelper::GetNumber("min"), std::nullopt);
    // This option was not given at all, which reads the same as a refused number.
    EXPECT_EQ(CommandlineHelper::GetNumber("name"), std::nullopt);
    EXPECT_EQ(w.world.log().Count(platform::LogLevel::Warning, "invalid value for -min: \"70000\""), 1);
}
