// A bot's world has no screen and no speaker: a shot makes no tracer or sound there and its view
// builds no visible area by itself, while a person's client in the same match still shows all of it.
// What the bot decides from (its eyes, asked directly) still works.
#include <gtest/gtest.h>

#include <algorithm>

#include "character/gun_fire.h"
#include "character/small_behaviours.h"
#include "integration/bots/bot_match.h"
#include "items/audio_helpers.h"
#include "platform/core/game_object.h"
#include "platform/render/mesh.h"
#include "presentation/player_binder.h"
#include "presentation/visibility_2d.h"
#include "presentation/visible_area.h"
#include "session/network_starter.h"

namespace {

using bottest::Own;

// Objects that exist only to be drawn or heard: tracers fly, sound players play once.
struct Shown {
    size_t tracers = 0;
    size_t sounds = 0;
    // Everything that removes itself after a while: tracers, muzzle flashes, splats.
    size_t effects = 0;
    size_t areaTriangles = 0;
};

Shown Count(platform::World& w) {
    platform::World::Scope s(w);
    Shown out;
    out.tracers = w.FindObjectsOfType<character::MoveToDirection>().size();
    out.sounds = w.FindObjectsOfType<items::RandomPlayAudio>().size();
    out.effects = w.FindObjectsOfType<character::DelayDestroy>().size();
    if (platform::GameObject* area = presentation::FindVisibleAreaObject(w))
        if (auto* filter = area->GetComponent<platform::MeshFilter>(); filter && filter->mesh)
            out.areaTriangles = filter->mesh->triangles.size() / 3;
    return out;
}

void Shoot(platform::World& w) {
    platform::World::Scope s(w);
    auto* gun = Own(w)->GetComponent<character::GunFire>();
    ASSERT_NE(gun, nullptr);
    gun->PullTrigger();
    gun->ReleaseTrigger();
}

TEST(BotWorld, PresentsNothingWhileAClientWithAViewDoes) {
    bottest::BotMatch m("scenes/respawn.json");
    platform::World& bot = m.AddBot();
    {
        platform::World::Scope s(bot);
        bots::FindBrain(bot)->SetEnabled(false);
    }
    // A person's client of the same scene, connecting as the bot's does.
    nettest::Peer& person = m.h.CreateClient("person");
    person->FindObjectOfType<session::NetworkStarter>()->networkType =
        session::NetworkStarter::NetworkType::Client;
    platform::World& client = person.world();
    ASSERT_TRUE(m.RunUntil([&] { return Own(bot) && Own(client); }, 10)) << nettest::Harness::Dump(*m.server);
    m.RunUntil([] { return false; }, 1);

    const Shown botBefore = Count(bot), clientBefore = Count(client);
    Shoot(bot);
    Shoot(client);
    Shown botAfter, clientAfter;
    // Tracers last a fraction of a second: look every frame.
    for (int i = 0; i < 10; ++i) {
        m.Step();
        const Shown b = Count(bot), c = Count(client);
        botAfter.tracers = std::max(botAfter.tracers, b.tracers);
        botAfter.sounds = std::max(botAfter.sounds, b.sounds);
        botAfter.effects = std::max(botAfter.effects, b.effects);
        clientAfter.effects = std::max(clientAfter.effects, c.effects);
        clientAfter.tracers = std::max(clientAfter.tracers, c.tracers);
        clientAfter.sounds = std::max(clientAfter.sounds, c.sounds);
        botAfter.areaTriangles = b.areaTriangles;
        clientAfter.areaTriangles = c.areaTriangles;
    }
    EXPECT_GT(clientAfter.tracers, clientBefore.tracers);
    EXPECT_GT(clientAfter.sounds, clientBefore.sounds);
    // More than the tracers: the muzzle flash.
    EXPECT_GT(clientAfter.effects, clientBefore.effects + clientAfter.tracers - clientBefore.tracers);
    EXPECT_GT(clientAfter.areaTriangles, 0u);
    EXPECT_EQ(botAfter.tracers, 0u);
    EXPECT_EQ(botAfter.sounds, botBefore.sounds);
    EXPECT_EQ(botAfter.effects, botBefore.effects);
    EXPECT_EQ(botAfter.areaTriangles, 0u);

    // The bot still sees: asked, its view builds the same area a shown one would.
    platform::World::Scope s(bot);
    platform::GameObject* bound = presentation::PlayerBinder::BoundPlayer();
    ASSERT_NE(bound, nullptr);
    auto* view = bound->GetComponentInChildren<presentation::Visibility2D>(true);
    ASSERT_NE(view, nullptr);
    view->Rebuild();
    EXPECT_GT(Count(bot).areaTriangles, 0u);
    EXPECT_TRUE(presentation::IsInsideVisibleArea(bound->transform().position().xy() +
                                                  bound->transform().up() * 0.5f));
}

}  // namespace
