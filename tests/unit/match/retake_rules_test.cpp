// Retake rules that need no network: the countdown rounding, the -min option, grenade-set data.
#include <gtest/gtest.h>

#include "items/item_type_loader.h"
#include "match/retake_mode.h"
#include "platform/core/assets.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/world.h"

using match::RetakeMode;

// A value exactly halfway goes to its even neighbour, so 0.5 and 2.5 round down to 0 and 2 while
// 1.5 and 3.5 round up to 2 and 4. Halves are exact in binary, so these cases are true ties.
// Values such as 4.51 go to the nearest whole number.
TEST(RetakeRules, CountdownSecondsRoundHalvesToEven) {
    const std::pair<double, int> cases[] = {{0.0, 0}, {0.49, 0}, {0.5, 0},   {1.5, 2},  {2.5, 2},
                                            {3.5, 4}, {4.51, 5}, {9.98, 10}, {10.5, 10}};
    for (auto [value, expected] : cases) EXPECT_EQ(RetakeMode::RoundHalfEven(value), expected) << value;
}

TEST(RetakeRules, MinOptionSetsThePlayersNeededAndABadOneKeepsTheDefault) {
    // The server's one rule for -min: 1..65535; anything else keeps the default.
    const std::pair<const char*, int> cases[] = {{"5", 5},  {"1", 1},     {"65535", 65535}, {"0", 3},
                                                 {"-1", 3}, {"65536", 3}, {"x", 3}};
    for (auto [arg, expected] : cases) {
        // Each argument gets its own world, so the log count below sees the messages of this case
        // alone.
        platform::World world(platform::WorldOptions{.args = {"-min", arg}});
        platform::World::Scope s(world);
        auto& mode = world.CreateObject("Mode").AddComponent<RetakeMode>();
        world.Frame(0.02);
        EXPECT_EQ(mode.minStartPlayerCount, expected) << arg;
        // An expected 3 stands for "refused, default kept", and a refusal must log exactly one
        // line about -min. None of the accepted cases uses 3; adding a valid "3" here would
        // wrongly demand that log line.
        if (expected == 3) {
            EXPECT_EQ(world.log().Count("-min"), 1) << arg;
        }
    }
}

TEST(RetakeRules, AGrenadeSetWithAnUnknownEntryIsRefusedByName) {
    platform::World world;
    platform::World::Scope s(world);
    try {
        world.Instantiate("templates/match/test/bad_nade_set.json");
        FAIL() << "loaded";
    } catch (const platform::LoadError& e) {
        // The message must name both the list and the entry at fault. The quotes around "nade"
        // matter: the template's own file name contains nade without them, so a bare search could
        // match the path instead.
        EXPECT_NE(std::string(e.what()).find("pistolNadeConfigList"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("\"nade\""), std::string::npos) << e.what();
    }
}

// The game's grenade sets: catalogue grenade kinds only; full buy two or three, force buy one or
// two, pistol at most one.
TEST(RetakeRules, TheGamesGrenadeSetsNameGrenadesInTheirEconomysRange) {
    platform::World world;
    platform::World::Scope s(world);
    // The catalogue loader is set up before the static GetItemType lookups below.
    world.CreateObject("Items").AddComponent<items::ItemTypeLoader>();
    const auto j = platform::Assets::Json("templates/match/retake_mode.json");
    const auto& fields = j->at("components").at(0);
    // Both bounds are inclusive. The pistol list has a lower bound of 0, so a set with no grenades
    // is valid there.
    const std::tuple<const char*, size_t, size_t> lists[] = {
        {"fullBuyNadeConfigList", 2, 3}, {"forceBuyNadeConfigList", 1, 2}, {"pistolNadeConfigList", 0, 1}};
    for (auto [name, lo, hi] : lists) {
        // Without this check an empty list would pass, because the loop below would have nothing
        // to test.
        ASSERT_FALSE(fields.at(name).empty()) << name;
        for (const auto& set : fields.at(name)) {
            const auto& nades = set.at("nades");
            EXPECT_GE(nades.size(), lo) << name;
            EXPECT_LE(nades.size(), hi) << name;
            for (const auto& id : nades) {
                const items::ItemType* type =
                    items::ItemTypeLoader::GetItemType(id.template get<std::string>());
                // This has to be an ASSERT, since the next line dereferences the type.
                ASSERT_NE(type, nullptr) << id;
                EXPECT_EQ(type->kind(), items::ItemType::Kind::Nade) << id;
            }
        }
    }
}
