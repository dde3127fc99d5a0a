// One player plays the free-respawn map as a person would, through the player controller's entry
// points only: walks up with the stick, turns onto another player, fires a rifle burst into them,
// cycles to a smoke grenade and lobs it underhand. Both players' HUDs follow on their own clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "character/gun_fire.h"
#include "character/health_state_manage.h"
#include "character/nade_throw.h"
#include "common/utils.h"
#include "integration/match/match_fixture.h"
#include "items/carried_items.h"
#include "items/item_manage.h"
#include "items/item_type_loader.h"
#include "items/nade.h"
#include "platform/net/network_transform.h"
#include "platform/physics/physics2d.h"
#include "presentation/player_controller.h"
#include "presentation/ui_updater.h"

using common::Vec2;
using matchtest::Match;
using nettest::Peer;
using platform::GameObject;
using platform::World;
using presentation::PlayerController;
using presentation::UIUpdater;

namespace {

// An open stretch of the left-hand room of foundry, clear of walls and crates between the two.
constexpr Vec2 kShooterStart{6, 12};
constexpr Vec2 kVictimAt{9, 17};

// What a HUD on a client shows.
struct Hud {
    std::string health;
    common::Color healthColor;
    std::string ammo;
    std::vector<std::string> nades;  // the grenade icons' item kinds, in order
    int highlighted = -1;            // index of the highlighted icon
};

Hud Read(Peer& p) {
    World::Scope s(p.world());
    UIUpdater& ui = *UIUpdater::Instance();
    Hud hud{ui.healthBarText->text, ui.healthBarText->color, ui.ammoBarText->text, {}, -1};
    if (!ui.nadeList) {
        hud.nades = {"(the HUD has no grenade list)"};
        return hud;
    }
    auto* loader = items::ItemTypeLoader::Instance();
    for (const auto& icon : ui.nadeList->icons()) {
        auto* image = icon ? icon->GetComponentInChildren<platform::Image>(true) : nullptr;
        std::string kind = "?";
        for (const auto& [id, type] : loader->ItemTypeDictionary)
            if (image && image->sprite == type->sprite) kind = id;
        if (image && image->color == ui.nadeList->highLightColor)
            hud.highlighted = static_cast<int>(hud.nades.size());
        hud.nades.push_back(kind);
    }
    return hud;
}

// The health number a HUD must show for a server value: never below 1, half to even.
std::string HealthShown(float health) {
    return std::to_string(static_cast<int>(std::nearbyint(std::max(health, 1.0f))));
}

struct Person {
    Match& m;
    Peer& peer;

    template <typename F>
    void Do(F f) {
        World::Scope s(peer.world());
        f(*PlayerController::Instance());
    }
    // The own character as this client has it (owner-authoritative pose).
    GameObject& Mine() {
        World::Scope s(peer.world());
        return *PlayerController::Instance()->targetPlayer();
    }
    GameObject& OnServer() { return *m.CharacterOf(peer); }
    // Test set-up only: puts the character somewhere. The server moves it (it refuses such a jump
    // from the owner) and sends the owner there.
    void Place(Vec2 at, float rotation) {
        World::Scope s(m.server->world());
        OnServer().GetComponent<platform::NetworkTransform>()->Teleport({at.x, at.y, 0}, rotation);
    }
};

}  // namespace

TEST(PlaysLikeAPerson, WalksTurnsShootsAnotherPlayerAndLobsAGrenadeWhileBothHudsFollow) {
    Match m("scenes/respawn.json");
    Person shooter{m, m.Connect()};
    Person victim{m, m.Connect()};
    m.Run(1);
    ASSERT_NE(m.CharacterOf(shooter.peer), nullptr);
    ASSERT_NE(m.CharacterOf(victim.peer), nullptr);

    // The loadout's gun is drawn at random; this player picked up a rifle.
    m.OnServer([&] {
        auto& rifle = items::ItemTypeLoader::Instance()->ItemTypeDictionary.at("ak47");
        shooter.OnServer().GetComponent<items::ItemManage>()->AddItem(items::carried::Item::Create(rifle));
    });
    shooter.Place(kShooterStart, 0);
    victim.Place(kVictimAt, 180);
    m.Run(1);
    ASSERT_TRUE(common::Distance(victim.OnServer().transform().position().xy(), kVictimAt) < 0.01f);

    shooter.Do([](PlayerController& pc) { pc.OnEquipMainWeapon(); });
    m.Run(1);
    auto& inventory = *shooter.OnServer().GetComponent<items::ItemManage>();
    ASSERT_EQ(inventory.ItemInHand()->ItemType()->typeId, "ak47");
    EXPECT_EQ(Read(shooter.peer).ammo, "30/90");
    EXPECT_EQ(Read(shooter.peer).health, "100");

    // Half a second forward on the stick, then let go.
    shooter.Do([](PlayerController& pc) { pc.OnMove({0, 1}); });
    m.Run(0.5);
    shooter.Do([](PlayerController& pc) { pc.OnMove({0, 0}); });
    m.Run(0.5);
    const Vec2 stood = shooter.OnServer().transform().position().xy();
    EXPECT_GT(stood.y - kShooterStart.y, 0.5f);
    EXPECT_NEAR(stood.x, kShooterStart.x, 0.05f);

    // Turn onto the other player: the rotate input is degrees / sensitivity, counter-clockwise.
    const Vec2 mine = shooter.Mine().transform().position().xy();
    const float turn =
        common::Utils::CalculateClockwiseAngle(shooter.Mine().transform().up(), kVictimAt - mine);
    const float signedTurn = turn > 180 ? turn - 360 : turn;
    shooter.Do([&](PlayerController& pc) { pc.OnRotate({signedTurn / pc.rotateSensitivity, 0}); });
    EXPECT_NEAR(common::Dot(shooter.Mine().transform().up(), (kVictimAt - mine).Normalized()), 1, 1e-4);
    m.Run(0.5);
    m.OnServer([&] {
        const Vec2 from = shooter.OnServer().transform().position().xy();
        const auto walls = platform::LayerMask::Of(platform::Layers::Walls) |
                           platform::LayerMask::Of(platform::Layers::Obstacles);
        EXPECT_FALSE(
            platform::Physics2D::Raycast(from, kVictimAt - from, common::Distance(from, kVictimAt), walls))
            << "a wall between the two";
    });

    // A short burst.
    int shots = 0;
    shooter.OnServer().GetComponent<character::GunFire>()->Fired.Add([&] { ++shots; });
    auto& victimHealth = *victim.OnServer().GetComponent<character::HealthStateManage>();
    shooter.Do([](PlayerController& pc) { pc.OnFire(true); });
    m.Run(0.35);
    shooter.Do([](PlayerController& pc) { pc.OnFire(false); });
    m.Run(0.5);
    EXPECT_GE(shots, 3);
    EXPECT_LT(victimHealth.CurrentHealth(), 100) << "the burst hit";
    {
        const Hud v = Read(victim.peer), s = Read(shooter.peer);
        EXPECT_EQ(v.health, HealthShown(victimHealth.CurrentHealth()));
        EXPECT_EQ(v.healthColor,
                  victimHealth.CurrentHealth() <= 20 ? common::Color::Red() : common::Color::White());
        EXPECT_EQ(s.health, "100");
        EXPECT_EQ(s.ammo, std::to_string(30 - shots) + "/90");
        auto& victimGun = *victim.OnServer().GetComponent<character::GunFire>();
        EXPECT_EQ(v.ammo, std::to_string(victimGun.ammoLeft.Value()) + "/" +
                              std::to_string(victimGun.backupAmmoLeft.Value()))
            << "the victim's HUD shows its own gun";
    }

    // The loadout's grenades in the catalogue's order of giving; the second press moves on to smoke.
    const std::vector<std::string> loadout{"incgrenade", "smoke_grenade", "hegrenade", "flashbang"};
    EXPECT_EQ(Read(shooter.peer).nades, loadout);
    shooter.Do([](PlayerController& pc) { pc.OnEquipNade(); });
    m.Run(1);
    EXPECT_EQ(Read(shooter.peer).highlighted, 0);
    shooter.Do([](PlayerController& pc) { pc.OnEquipNade(); });
    m.Run(1);
    ASSERT_EQ(inventory.ItemInHand()->ItemType()->typeId, "smoke_grenade");
    EXPECT_EQ(Read(shooter.peer).highlighted, 1);

    // Underhand: the second fire button, throw method 1.
    shooter.Do([](PlayerController& pc) { pc.OnSecondFire(true); });
    m.Run(0.5);
    shooter.Do([](PlayerController& pc) { pc.OnSecondFire(false); });
    ASSERT_TRUE(m.h.RunUntil([&] { return !m.server->All<items::Nade>().empty(); }, 2));
    const auto& methods = shooter.OnServer().GetComponent<character::NadeThrow>()->throwMethods;
    EXPECT_EQ(m.server->All<items::Nade>().front()->speedCurve, methods.at(1).speedCurve);
    m.Run(1);

    const Hud s = Read(shooter.peer), v = Read(victim.peer);
    EXPECT_EQ(s.nades, (std::vector<std::string>{"incgrenade", "hegrenade", "flashbang"}));
    EXPECT_EQ(s.highlighted, -1) << "the rifle is back in hand";
    EXPECT_EQ(inventory.ItemInHand()->ItemType()->typeId, "ak47");
    EXPECT_EQ(s.ammo, std::to_string(30 - shots) + "/90");
    EXPECT_EQ(v.nades, loadout);
    EXPECT_EQ(v.highlighted, -1);
    EXPECT_EQ(v.health, HealthShown(victimHealth.CurrentHealth()));
}
