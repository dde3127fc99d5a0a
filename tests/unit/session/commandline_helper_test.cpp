#include "session/commandline_helper.h"

#include <gtest/gtest.h>

#include "platform/core/world.h"

using session::CommandlineHelper;

namespace {
struct WithArgs {
    platform::World world;
    platform::World::Scope scope;
    explicit WithArgs(std::vector<std::string> args)
        : world(platform::WorldOptions{.name = "t", .seed = 1, .args = std::move(args)}), scope(world) {}
};
}  // namespace

TEST(CommandlineHelper, KeysAndValuesAreLowerCasedAndValuesMayBeAbsent) {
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
    WithArgs w({"-port", "1", "stray", "-port", "2"});
    EXPECT_EQ(CommandlineHelper::GetArg("port"), "2");
    EXPECT_EQ(w.world.log().Count(platform::LogLevel::Warning, "-port is given more than once"), 1);
}

TEST(CommandlineHelper, NumericOptionsAreValidated) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {{"-port", "5555", "-max", "10", "-min", "3"}, {}},
        {{"-port", "abc"}, {"invalid value for -port: \"abc\" (expected 0..65535)"}},
        {{"-port", "65536"}, {"invalid value for -port: \"65536\" (expected 0..65535)"}},
        {{"-max", "ten", "-min", "1.5"},
         {"invalid value for -max: \"ten\" (expected -2147483648..2147483647)",
          "invalid value for -min: \"1.5\" (expected -2147483648..2147483647)"}},
        // Without a value the option reads as 0.
        {{"-port", "-max"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandlineHelper::ValidateNumericOptions(CommandlineHelper::Parse(c.args)), c.errors);
}
