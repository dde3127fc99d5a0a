// The HUD of a host, whose own character is spawned and bound in the very frame the host starts, before
// any other component of the scene has run its first frame.
#include <gtest/gtest.h>

#include "character/health_state_manage.h"
#include "integration/harness/harness.h"
#include "platform/net/network_object.h"
#include "platform/ui/widgets.h"
#include "presentation/player_binder.h"
#include "presentation/ui_updater.h"

using nettest::Harness;
using nettest::Peer;
using platform::World;
using presentation::UIUpdater;

TEST(HostHud, TheHostsHudFollowsItsOwnCharacterFromTheFirstFrame) {
    Harness h({.scene = "scenes/respawn.json"});
    // The scene's own starter starts the host in its first frame, as the game does.
    Peer& host = h.CreateHost();
    ASSERT_TRUE(h.RunUntil([&] {
        World::Scope s(host.world());
        return host.net().IsHost() && host.net().GetPlayerNetworkObject(host.clientId()) != nullptr;
    }));
    h.Advance(0.5);
    World::Scope s(host.world());
    platform::GameObject& own = host.net().GetPlayerNetworkObject(host.clientId())->gameObject();
    ASSERT_EQ(presentation::PlayerBinder::BoundPlayer(), &own);
    UIUpdater& hud = *UIUpdater::Instance();
    EXPECT_EQ(hud.targetPlayer(), &own);
    EXPECT_TRUE(hud.healthBar->activeSelf());
    EXPECT_TRUE(hud.corsshair->activeSelf());
    EXPECT_EQ(hud.healthBarText->text, "100");

    // And it keeps following: a hit on the host's character shows at once.
    own.GetComponent<character::HealthStateManage>()->Hurt(nullptr, 30, {}, {0, 1});
    h.Step();
    EXPECT_EQ(hud.healthBarText->text, "70");
}
