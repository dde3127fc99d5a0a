// A bot throws through the player controller like a person: the grenade kind equipped, the throw
// held, the force set with the vertical turn input and the throw released; the grenade lands where
// the bot aimed it.
#include <gtest/gtest.h>

#include <optional>

#include "bots/bot.h"
#include "bots/mind.h"
#include "bots/nav_grid.h"
#include "bots/perception.h"
#include "integration/bots/bot_match.h"
#include "items/smoke.h"
#include "platform/core/game_object.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"

namespace {

using common::Vec2;

using bottest::Own;

TEST(BotGrenades, AThrownSmokeLandsWhereTheBotAimedIt) {
    bottest::BotMatch m("scenes/respawn.json");
    platform::World& bot = m.AddBot(0.8f);
    bots::Mind* mind = nullptr;
    ASSERT_TRUE(m.RunUntil(
        [&] {
            platform::World::Scope s(bot);
            mind = bots::FindBrain(bot)->mind();
            return Own(bot) && mind && mind->inventory().HasNade(bots::NadeRole::Smoke);
        },
        10))
        << nettest::Harness::Dump(*m.server);

    // A point 5 to 9 units away on open floor, in a straight line from the bot.
    std::optional<Vec2> target;
    {
        platform::World::Scope s(bot);
        const Vec2 from = Own(bot)->transform().position().xy();
        for (int k = 0; k < 72 && !target; ++k)
            for (float d : {7.0f, 5.5f, 9.0f}) {
                const Vec2 p = from + common::Rotate({0, d}, 5.0f * static_cast<float>(k));
                if (mind->grid().Walkable(p) && mind->grid().Clear(from, p) && bots::SightClear(from, p)) {
                    target = p;
                    break;
                }
            }
    }
    ASSERT_TRUE(target);
    {
        platform::World::Scope s(bot);
        ASSERT_TRUE(mind->ThrowAt(bots::NadeRole::Smoke, *target));
    }
    items::Smoke* cloud = nullptr;
    ASSERT_TRUE(m.RunUntil(
        [&] {
            platform::World::Scope s(m.server->world());
            cloud = m.server->world().FindObjectOfType<items::Smoke>();
            return cloud != nullptr;
        },
        8))
        << nettest::Harness::Dump(*m.server);
    EXPECT_EQ(mind->grenadesThrown(), 1);
    EXPECT_LT(common::Distance(cloud->transform().position().xy(), *target), 2.5f);
}

}  // namespace
