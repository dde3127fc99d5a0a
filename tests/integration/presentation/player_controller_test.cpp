// The controller's gates, the mouse filter, the posture flags, the cancel area and the spectator's
// fire press on a bound character.
#include "presentation/player_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/bomb.h"
#include "character/bomb_defusing.h"
#include "character/gun_fire.h"
#include "character/health_state_manage.h"
#include "character/movement_control.h"
#include "character/nade_throw.h"
#include "character/posture_control.h"
#include "integration/harness/harness.h"
#include "items/carried_items.h"
#include "items/item_manage.h"
#include "items/item_type_loader.h"
#include "items/nade.h"
#include "menus/mouse_hider.h"
#include "platform/anim/animator.h"
#include "platform/input/input_system.h"
#include "platform/net/network_object.h"
#include "presentation/camera_follow.h"
#include "presentation/player_binder.h"
#include "presentation/ui_updater.h"
#include "session/network_notices.h"
#include "session/network_starter.h"
#include "session/player_info.h"

using nettest::Harness;
using nettest::Peer;
using platform::World;
using presentation::PlayerBinder;
using presentation::PlayerController;

namespace {

// One dedicated server and one client, with a character spawned for that client and the client's
// controller wired to a panel and a menu. Helpers that call into a peer open that peer's
// World::Scope, because lookups such as PlayerController::Instance() depend on the world in scope.
// Time is advanced after that scope has closed.
struct Controlled {
    Harness h{Harness::Options{.scene = "scenes/session.json", .port = 5555}};
    Peer* server;
    Peer* client;
    PlayerController* pc = nullptr;
    platform::GameObject* panel = nullptr;
    platform::GameObject* menu = nullptr;

    Controlled() {
        server = &h.CreateServer();
        (*server)->app().platform = platform::Platform::LinuxServer;
        // The platform is assigned before this first step, and the client's networkType before the
        // stepping that connects it, so both are in place when the scene's code runs.
        h.Step();
        client = &h.CreateClient();
        (*client)->FindObjectOfType<session::NetworkStarter>()->networkType =
            session::NetworkStarter::NetworkType::Client;
        // EXPECT rather than ASSERT, since a gtest fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(h.RunUntil([&] { return client->connected(); }));
        h.Advance(0.3);
        {
            World::Scope s(server->world());
            auto& o = (*server)->Instantiate("templates/character/character.json");
            // Spawning as the player object makes the client the owner, which is what lets its
            // controller take the character as its own. The wait below gives the spawn time to
            // reach the client before the controller is used.
            o.GetComponent<platform::NetworkObject>()->SpawnAsPlayerObject(client->clientId());
        }
        h.Advance(0.5);
        World::Scope s(client->world());
        (*client)->Get<platform::InputSystem>().LoadBindings("input/bindings.json");
        pc = PlayerController::Instance();
        panel = &(*client)->CreateObject("GamePlayPanel");
        menu = &(*client)->CreateObject("GameMenu");
        // Play starts with the panel shown and the menu hidden, as an active menu would block the
        // input the tests send.
        menu->SetActive(false);
        pc->gamePlayPanel = panel;
        pc->gameMenu = menu;
        pc->followCamera2D = session::ClientCameraControl::Instance()
                                 ->targetCamera->GetComponent<presentation::FollowCamera2D>();
    }
    // The client's copy, as the controller holds it. It is null while no own character is bound.
    platform::GameObject* character() { return pc->targetPlayer(); }
    character::MovementControl& movement() {
        return *character()->GetComponent<character::MovementControl>();
    }

    // The server's copy of the controlled character.
    platform::GameObject& OnServer() {
        return server->net().GetPlayerNetworkObject(client->clientId())->gameObject();
    }
    items::ItemManage& inventory() { return *OnServer().GetComponent<items::ItemManage>(); }
    // Reads the server's inventory, so an equip shows here once the request has arrived. An empty
    // hand gives an empty string.
    std::string InHand() {
        auto& item = inventory().ItemInHand();
        return item ? item->ItemType()->typeId : "";
    }
    // Gives the character an item of a catalogue kind (the first one given goes into the hand) and
    // lets the client draw it.
    void Give(const char* typeId) {
        {
            // The item is added in the server's world, and the scope closes before time advances
            // so that the change can travel to the client.
            World::Scope s(server->world());
            auto* loader = items::ItemTypeLoader::Instance();
            inventory().AddItem(items::carried::Item::Create(loader->ItemTypeDictionary.at(typeId)));
        }
        h.Advance(1.0);
    }
    // Takes a pointer to member, so a test can pass an equip entry point without going through a
    // key binding.
    void Equip(void (PlayerController::*entry)()) {
        {
            World::Scope s(client->world());
            (pc->*entry)();
        }
        h.Advance(1.0);
    }
    // Shots the server accepted from the character's gun.
    int Shots() { return 30 - OnServer().GetComponent<character::GunFire>()->ammoLeft.Value(); }
    // Presses fire, holds it, and lets go.
    void Burst(double seconds) {
        Press(true);
        h.Advance(seconds);
        Press(false);
        // Lets the release reach the server before a test reads the shot count.
        h.Advance(0.3);
    }
    // Calls the entry point directly, past the input bindings, and lets no time pass. A check
    // right after it sees the client's own state; server state needs an Advance first.
    void Press(bool firing) {
        World::Scope s(client->world());
        pc->OnFire(firing);
    }
    // Undoes what OpenGameMenu does to the two objects, but leaves the cursor as it is. Mouse
    // input may therefore still be filtered afterwards, while gamepad and keyboard input is not
    // affected by that.
    void CloseMenu() {
        menu->SetActive(false);
        panel->SetActive(true);
    }
    bool PinPulledOnServer() {
        auto* t = OnServer().GetComponent<character::NadeThrow>();
        // A missing animator reads as a pin that is not pulled, so tests first expect true here
        // before they rely on a false.
        return t->animator && t->animator->GetBool("PinPull");
    }
    character::NadeThrow& thrower() { return *character()->GetComponent<character::NadeThrow>(); }
    size_t GrenadesInFlight() { return server->All<items::Nade>().size(); }
};

}  // namespace

TEST(PlayerController, TheBoundOwnCharacterTakesInputAndTheGameMenuBlocksIt) {
    Controlled c;
    // Fatal, because the lines below dereference the character.
    ASSERT_NE(c.character(), nullptr);
    World::Scope s(c.client->world());
    c.pc->OnMove({0, 1});
    EXPECT_EQ(c.movement()._moveInput, common::Vec2(0, 1));
    float facing = c.character()->transform().rotation();
    c.pc->OnRotate({10, 0});
    EXPECT_NEAR(c.character()->transform().rotation(), facing + 1, 1e-4);  // 10 × 0.1 degrees

    c.pc->OpenGameMenu();
    EXPECT_FALSE(c.panel->activeSelf());
    EXPECT_TRUE(c.menu->activeSelf());
    EXPECT_TRUE((*c.client)->Get<platform::InputSystem>().cursor.visible);
    // These values differ from the first ones, so a leak would show: the move would become (1, 0)
    // and the facing would reach +2 degrees.
    c.pc->OnMove({1, 0});
    c.pc->OnRotate({10, 0});
    // Opening the menu leaves the last move input stored; it is not reset to zero.
    EXPECT_EQ(c.movement()._moveInput, common::Vec2(0, 1));
    EXPECT_NEAR(c.character()->transform().rotation(), facing + 1, 1e-4);
}

TEST(PlayerController, MouseInputCountsOnlyWhileTheCursorIsLocked) {
    Controlled c;
    World::Scope s(c.client->world());
    auto& input = (*c.client)->Get<platform::InputSystem>();
    auto& camera = *session::ClientCameraControl::Instance()->targetCamera;
    menus::MouseHider::Instance()->ShowMouse();
    float size = camera.orthographicSize;
    // Setting an axis and then returning it to 0 runs the action through its started, performed
    // and canceled phases.
    input.SetAxis("mouse/scroll", 1);
    input.SetAxis("mouse/scroll", 0);
    EXPECT_EQ(camera.orthographicSize, size);
    // A gamepad's zoom passes whatever the cursor does; every phase zooms (started and performed
    // with the value, canceled with 0).
    input.SetAxis("gamepad/rightShoulder", 2);
    input.SetAxis("gamepad/rightShoulder", 0);
    // The two phases that carry a value add up to 2, and the cancel with 0 adds nothing.
    EXPECT_EQ(camera.orthographicSize, size + 2);
    const float facing = c.character()->transform().rotation();
    input.SetVector2("mouse/delta", {10, 0});
    input.SetVector2("mouse/delta", {0, 0});
    EXPECT_EQ(c.character()->transform().rotation(), facing);
    menus::MouseHider::Instance()->HideMouse();
    input.SetAxis("mouse/scroll", 1);
    // Two more from the scroll's started and performed phases, on top of the 2 the gamepad left.
    EXPECT_EQ(camera.orthographicSize, size + 4);
    // A rightward mouse movement turns the character clockwise; like the zoom, the movement's start
    // and its performed phase each turn it (10 × 0.1 degrees), the cancel with 0 does not.
    input.SetVector2("mouse/delta", {10, 0});
    input.SetVector2("mouse/delta", {0, 0});
    // Rotation grows counter-clockwise, so clockwise is negative: two phases of 10 × 0.1 make -2.
    // A direct OnRotate({10, 0}) gives +1 in the test above, so the sign is turned on the mouse's
    // path.
    EXPECT_NEAR(c.character()->transform().rotation(), facing - 2, 1e-4);
}

TEST(PlayerController, TheStickStageClearsSquatAndThePostureFollowsTheFlags) {
    Controlled c;
    World::Scope s(c.client->world());
    auto& posture = *c.character()->GetComponent<character::PostureControl>();
    c.pc->OnPostureSquat(true);
    c.pc->OnPostureWalk(true);
    c.h.Step();
    // With both flags set, squat wins over walk.
    EXPECT_EQ(posture.CurrentPosture(), character::PostureControl::Posture::Squat);
    c.pc->OnStickStageChange(-1, 0);
    c.h.Step();
    // The walk flag was still set beneath the squat, so clearing squat falls back to Walk and not
    // to Run.
    EXPECT_EQ(posture.CurrentPosture(), character::PostureControl::Posture::Walk);
    c.pc->OnPostureWalk(false);
    c.h.Step();
    EXPECT_EQ(posture.CurrentPosture(), character::PostureControl::Posture::Run);
}

TEST(HudFollowsTheBoundCharacter, HealthAndAmmunitionShowAndChange) {
    Controlled c;
    World::Scope s(c.client->world());
    auto* hud = presentation::UIUpdater::Instance();
    ASSERT_EQ(hud->targetPlayer(), c.character());
    EXPECT_EQ(hud->healthBarText->text, "100");
    EXPECT_TRUE(hud->healthBar->activeSelf());
    {
        // The nested scope makes the server's world current for the damage; the HUD checks after
        // it use the client's world again.
        World::Scope ss(c.server->world());
        for (auto* h : c.server->All<character::HealthStateManage>())
            h->Hurt(nullptr, 85.5f, {}, {}, nullptr);
    }
    c.h.Advance(0.3);
    EXPECT_EQ(hud->healthBarText->text, "14");  // 14.5 rounds to even
    // The remaining 14.5 lies under the 20 at or below which the HUD turns the number red.
    EXPECT_EQ(hud->healthBarText->color, common::Color::Red());
}

// Each control is tried behind the open menu and then with the menu closed, so a check that sees
// nothing happen is known to see it when it does.
TEST(PlayerController, TheGameMenuBlocksFireZoomDefuseAndTheEquipKeysButNotThePlainEquipCalls) {
    Controlled c;
    c.Give("ak47");
    // The rifle was given first and stays in the hand, so the knife is there for the equip keys to
    // switch to.
    c.Give("ct_knife");
    ASSERT_EQ(c.InHand(), "ak47");
    platform::GameObject* bombObject;
    {
        World::Scope s(c.server->world());
        session::PlayerInfo::GetPlayerInfo(c.client->clientId())
            ->teamSide.SetValue(common::Team::CounterTerrorists);
        // One unit away on both axes, near enough to the character for the defuse precondition
        // below to hold.
        bombObject = &(*c.server)->Instantiate("templates/bomb/bomb.json", {1, 0, 1});
        bombObject->GetComponent<platform::NetworkObject>()->Spawn();
    }
    c.h.Advance(0.2);
    {
        World::Scope s(c.server->world());
        bombObject->GetComponent<character::Bomb>()->Plant();
    }
    c.h.Advance(0.2);
    auto& defusing = *c.OnServer().GetComponent<character::BombDefusing>();
    // Without this, a defuse that fails to start behind the menu would prove nothing about the
    // menu.
    ASSERT_TRUE(defusing.canDefuse());
    auto& input = (*c.client)->Get<platform::InputSystem>();
    // The lambda keeps the client's scope open just for the lookup; the reference is used after it
    // has closed.
    auto& camera = *[&] {
        World::Scope s(c.client->world());
        return session::ClientCameraControl::Instance()->targetCamera.get();
    }();
    const float size = camera.orthographicSize;
    auto key = [&](const char* control) {
        World::Scope s(c.client->world());
        input.SetButton(control, true);
        input.SetButton(control, false);
        c.h.Advance(0.3);
    };

    {
        World::Scope s(c.client->world());
        c.pc->OpenGameMenu();
    }
    c.Burst(0.3);
    EXPECT_EQ(c.Shots(), 0);
    {
        World::Scope s(c.client->world());
        input.SetAxis("gamepad/rightShoulder", 2);
        input.SetAxis("gamepad/rightShoulder", 0);
    }
    EXPECT_EQ(camera.orthographicSize, size);
    key("keyboard/3");
    EXPECT_EQ(c.InHand(), "ak47");
    {
        World::Scope s(c.client->world());
        // Tries both the entry point and the bound key, so neither route gets past the menu.
        c.pc->OnDefuse(true);
        input.SetButton("keyboard/e", true);
    }
    c.h.Advance(0.3);
    EXPECT_FALSE(defusing.isDefusing());
    {
        World::Scope s(c.client->world());
        // Lets go of the key, so that the later press is a new one and not a continued hold.
        input.SetButton("keyboard/e", false);
    }
    c.Equip(&PlayerController::OnEquipColdWeapon);
    EXPECT_EQ(c.InHand(), "ct_knife") << "the plain equip calls check only the target";
    // Puts the rifle back in the hand for the burst after the menu closes.
    c.Equip(&PlayerController::OnEquipMainWeapon);
    EXPECT_EQ(c.InHand(), "ak47");

    c.CloseMenu();
    c.Burst(0.3);
    EXPECT_GT(c.Shots(), 0);
    {
        World::Scope s(c.client->world());
        input.SetAxis("gamepad/rightShoulder", 2);
        input.SetAxis("gamepad/rightShoulder", 0);
    }
    EXPECT_NE(camera.orthographicSize, size);
    key("keyboard/3");
    EXPECT_EQ(c.InHand(), "ct_knife");
    key("keyboard/1");
    EXPECT_EQ(c.InHand(), "ak47");
    {
        World::Scope s(c.client->world());
        // The key stays down through the check, which looks at a defuse in progress.
        input.SetButton("keyboard/e", true);
    }
    c.h.Advance(0.3);
    EXPECT_TRUE(defusing.isDefusing());
}

TEST(PlayerController, ReleasingOverTheCancelAreaCancelsAGrenadeAndOnlyReleasesAGun) {
    {
        SCOPED_TRACE("grenade");
        // Each half has its own harness, which is destroyed at the end of its block before the
        // next one starts.
        Controlled c;
        c.Give("hegrenade");
        auto* hud = [&] {
            World::Scope s(c.client->world());
            return presentation::UIUpdater::Instance();
        }();
        c.Press(true);
        // Seen on the client at once; the pulled pin below shows that the press also reached the
        // server.
        EXPECT_TRUE(c.thrower().Throwing());
        c.h.Advance(0.3);
        EXPECT_TRUE(c.PinPulledOnServer());
        {
            World::Scope s(c.client->world());
            c.pc->OnCancelAreaEnter();
        }
        {
            World::Scope s(c.client->world());
            EXPECT_EQ(hud->throwForceText->color, common::Color::Red());
        }
        c.Press(false);
        EXPECT_FALSE(c.thrower().Throwing());
        // Long enough for a grenade thrown by mistake to appear on the server or leave the
        // inventory.
        c.h.Advance(2);
        EXPECT_FALSE(c.PinPulledOnServer());
        EXPECT_EQ(c.GrenadesInFlight(), 0u);
        EXPECT_EQ(c.inventory().GetNadeCount(), 1);
        {
            World::Scope s(c.client->world());
            c.pc->OnCancelAreaExit();
            EXPECT_EQ(hud->throwForceText->color, common::Color::White());
        }
        // Away from the area the same press and release throws.
        c.Burst(0.3);
        EXPECT_TRUE(c.h.RunUntil([&] { return c.inventory().GetNadeCount() == 0; }, 2));
    }
    {
        SCOPED_TRACE("gun");
        Controlled c;
        c.Give("ak47");
        {
            World::Scope s(c.client->world());
            c.pc->OnCancelAreaEnter();
        }
        c.Burst(0.35);
        const int shots = c.Shots();
        EXPECT_GE(shots, 3) << "the automatic gun fires while held, over the area too";
        EXPECT_FALSE(c.character()->GetComponent<character::GunFire>()->_trigger);
        // A trigger still held on the server would add shots during this wait.
        c.h.Advance(0.5);
        EXPECT_EQ(c.Shots(), shots) << "the trigger was released";
        EXPECT_EQ(c.GrenadesInFlight(), 0u);
    }
}

TEST(PlayerController, OpeningTheMenuCancelsAStartedThrow) {
    Controlled c;
    c.Give("hegrenade");
    c.Press(true);
    c.h.Advance(0.3);
    // The throw must really have started, or the checks after the menu opens would pass with
    // nothing to cancel.
    ASSERT_TRUE(c.PinPulledOnServer());
    {
        World::Scope s(c.client->world());
        c.pc->OpenGameMenu();
    }
    EXPECT_FALSE(c.thrower().Throwing());
    c.Press(false);  // the menu is in front: the release reaches nothing
    c.h.Advance(2);
    EXPECT_FALSE(c.PinPulledOnServer());
    EXPECT_EQ(c.GrenadesInFlight(), 0u);
    EXPECT_EQ(c.inventory().GetNadeCount(), 1);
}

// A client without a character watches two others; its fire press steps the view through them (it
// has no side, so through every character, wrapping round) and does nothing else.
TEST(PlayerController, FireWhileSpectatingSwitchesTheWatchedCharacterAndNothingElse) {
    // Not Controlled, because that would give the client a character and it would not be
    // spectating.
    Harness h{Harness::Options{.scene = "scenes/session.json", .port = 5555}};
    Peer& server = h.CreateServer();
    server->app().platform = platform::Platform::LinuxServer;
    h.Step();
    std::vector<Peer*> clients;
    for (int i = 0; i < 3; ++i) {
        Peer& p = h.CreateClient();
        p->FindObjectOfType<session::NetworkStarter>()->networkType =
            session::NetworkStarter::NetworkType::Client;
        clients.push_back(&p);
    }
    ASSERT_TRUE(h.RunUntil(
        [&] { return clients[0]->connected() && clients[1]->connected() && clients[2]->connected(); }));
    h.Advance(0.3);
    Peer& spectator = *clients[0];
    std::vector<platform::GameObject*> watched;  // server copies, in spawn order
    for (Peer* owner : {clients[1], clients[2]}) {
        World::Scope s(server.world());
        // The first character stands at x = 0 and the second at x = 3.
        auto& o = server->Instantiate("templates/character/character.json",
                                      {static_cast<float>(watched.size()) * 3, 0, 0});
        o.GetComponent<platform::NetworkObject>()->SpawnAsPlayerObject(owner->clientId());
        o.GetComponent<items::ItemManage>()->AddItem(
            items::carried::Item::Create(items::ItemTypeLoader::Instance()->ItemTypeDictionary.at("ak47")));
        watched.push_back(&o);
        h.Advance(0.5);
    }
    h.Advance(1);
    // Gives the owner's client id of the watched character, or -1 when none is bound; the signed
    // type keeps -1 apart from real ids.
    auto boundOwner = [&]() -> int64_t {
        World::Scope s(spectator.world());
        platform::GameObject* b = PlayerBinder::BoundPlayer();
        return b ? static_cast<int64_t>(b->GetComponent<platform::NetworkObject>()->OwnerClientId()) : -1;
    };
    auto press = [&](bool firing) {
        {
            World::Scope s(spectator.world());
            PlayerController::Instance()->OnFire(firing);
        }
        h.Advance(0.3);
    };
    const auto first = static_cast<int64_t>(clients[1]->clientId());
    const auto second = static_cast<int64_t>(clients[2]->clientId());
    ASSERT_EQ(boundOwner(), first);

    std::vector<int64_t> views;
    for (int i = 0; i < 3; ++i) {
        press(true);
        views.push_back(boundOwner());
        press(false);
        EXPECT_EQ(boundOwner(), views.back()) << "a release switches nothing";
    }
    // Starting from the first, three presses go to the second, wrap round to the first, and reach
    // the second again.
    EXPECT_EQ(views, (std::vector<int64_t>{second, first, second}));
    {
        World::Scope s(spectator.world());
        // Watching binds the character for the view but does not make it the controller's target.
        EXPECT_EQ(PlayerController::Instance()->targetPlayer(), nullptr);
    }
    for (platform::GameObject* o : watched)
        EXPECT_EQ(o->GetComponent<character::GunFire>()->ammoLeft.Value(), 30);
    // A fire request sent for a watched character, which another client owns, would leave this
    // message in a log.
    for (Peer* p : h.peers())
        EXPECT_EQ(p->log().Count("Only the owner can invoke a ServerRpc that requires ownership!"), 0)
            << p->name();
}
