// A bot knows only what its own client's view shows: an enemy in the open within reach is seen, the
// same enemy behind a wall or beyond the view's reach is not, and once lost it is remembered where it
// was last seen.
#include "bots/perception.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "bots/bot.h"
#include "bots/nav_grid.h"
#include "integration/bots/bot_match.h"
#include "platform/core/game_object.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/physics/rigidbody2d.h"
#include "presentation/player_binder.h"
#include "presentation/visibility_2d.h"

namespace {

using common::Vec2;

using bottest::Own;

// Puts the bot's own character at `p`. The server moves it (the server refuses a jump its owner
// makes) and sends the owner there.
void Place(nettest::Peer& server, platform::World& w, Vec2 p) {
    uint64_t id = 0;
    {
        platform::World::Scope s(w);
        platform::GameObject* o = Own(w);
        ASSERT_NE(o, nullptr);
        id = o->GetComponent<platform::NetworkObject>()->NetworkObjectId();
    }
    platform::World::Scope s(server.world());
    auto* nt = server.Find<platform::NetworkTransform>(id);
    ASSERT_NE(nt, nullptr);
    nt->Teleport({p.x, p.y, 0}, nt->transform().rotation());
}

// What bot `w` sees right now, looking with a fresh perception.
bots::Perception LookFrom(platform::World& w, double now) {
    platform::World::Scope s(w);
    bots::Perception p;
    platform::GameObject* bound = presentation::PlayerBinder::BoundPlayer();
    auto* view = bound ? bound->GetComponentInChildren<presentation::Visibility2D>(true) : nullptr;
    p.Look(w, *Own(w), common::Team::None, now, view);
    return p;
}

TEST(BotPerception, SeesOnlyWhatItsOwnViewShows) {
    bottest::BotMatch m("scenes/respawn.json");
    platform::World& a = m.AddBot();
    platform::World& b = m.AddBot();
    // The brains stay out of it: the characters stand where the test puts them.
    for (platform::World* w : {&a, &b}) {
        platform::World::Scope s(*w);
        bots::FindBrain(*w)->SetEnabled(false);
    }
    ASSERT_TRUE(m.RunUntil([&] { return Own(a) && Own(b); }, 10)) << nettest::Harness::Dump(*m.server);
    m.RunUntil([] { return false; }, 0.5);

    // Places on the map's floor: a pair in the open, a pair with a wall between them, and one far off.
    const bots::NavGrid grid = bots::NavGrid::Build(a,
                                                    platform::LayerMask::Of(platform::Layers::Walls) |
                                                        platform::LayerMask::Of(platform::Layers::Obstacles),
                                                    0.5f, 0.35f);
    std::optional<std::pair<Vec2, Vec2>> open, walled;
    {
        platform::World::Scope s(a);
        for (int y = 2; y < grid.height() - 2 && !(open && walled); y += 3)
            for (int x = 2; x < grid.width() - 14 && !(open && walled); x += 3) {
                const Vec2 p = grid.CenterOf({x, y}), q = grid.CenterOf({x + 12, y});
                if (!grid.Walkable(p) || !grid.Walkable(q)) continue;
                const bool clear = bots::SightClear(p, q) && grid.Clear(p, q);
                if (clear && !open) open = {{p, q}};
                if (!bots::SightClear(p, q) && !walled) walled = {{p, q}};
            }
    }
    ASSERT_TRUE(open && walled);
    const auto standAt = [&](Vec2 pa, Vec2 pb) {
        Place(*m.server, a, pa);
        Place(*m.server, b, pb);
        m.RunUntil([] { return false; }, 0.5);
    };

    standAt(open->first, open->second);
    bots::Perception seen = LookFrom(a, m.h.now());
    ASSERT_EQ(seen.VisibleCount(), 1);
    EXPECT_LT(common::Distance(seen.contacts()[0].position, open->second), 0.5f);

    standAt(walled->first, walled->second);
    EXPECT_EQ(LookFrom(a, m.h.now()).VisibleCount(), 0);

    // Beyond the view's reach in the open: no sighting either.
    const float reach = [&] {
        platform::World::Scope s(a);
        return presentation::PlayerBinder::BoundPlayer()
            ->GetComponentInChildren<presentation::Visibility2D>(true)
            ->detectDistance;
    }();
    std::optional<Vec2> far;
    for (int x = grid.width() - 2; x > 0 && !far; --x) {
        const Vec2 q = grid.CenterOf({x, grid.CellOf(open->first).y});
        if (grid.Walkable(q) && common::Distance(q, open->first) > reach + 2) far = q;
    }
    ASSERT_TRUE(far);
    {
        standAt(open->first, *far);
        EXPECT_EQ(LookFrom(a, m.h.now()).VisibleCount(), 0);
    }

    // Seen, then hidden: remembered where it was last seen, not where it went.
    bots::Perception memory;
    standAt(open->first, open->second);
    {
        platform::World::Scope s(a);
        platform::GameObject* bound = presentation::PlayerBinder::BoundPlayer();
        memory.Look(a, *Own(a), common::Team::None, m.h.now(),
                    bound->GetComponentInChildren<presentation::Visibility2D>(true));
    }
    ASSERT_EQ(memory.VisibleCount(), 1);
    standAt(walled->first, walled->second);
    {
        platform::World::Scope s(a);
        platform::GameObject* bound = presentation::PlayerBinder::BoundPlayer();
        memory.Look(a, *Own(a), common::Team::None, m.h.now(),
                    bound->GetComponentInChildren<presentation::Visibility2D>(true));
    }
    EXPECT_EQ(memory.VisibleCount(), 0);
    ASSERT_NE(memory.LastLost(), nullptr);
    EXPECT_LT(common::Distance(memory.LastLost()->position, open->second), 0.5f);
}

}  // namespace
