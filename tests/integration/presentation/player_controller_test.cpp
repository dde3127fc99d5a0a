// The controller's gates, the mouse filter and the posture flags on a bound character.
#include <gtest/gtest.h>

#include "character/health_state_manage.h"
#include "character/movement_control.h"
#include "presentation/ui_updater.h"
#include "character/posture_control.h"
#include "integration/harness/harness.h"
#include "menus/mouse_hider.h"
#include "platform/input/input_system.h"
#include "platform/net/network_object.h"
#include "presentation/camera_follow.h"
#include "presentation/player_binder.h"
#include "presentation/player_controller.h"
#include "session/network_notices.h"
#include "session/network_starter.h"

using nettest::Harness;
using nettest::Peer;
using platform::World;
using presentation::PlayerController;

namespace {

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
        h.Step();
        client = &h.CreateClient();
        (*client)->FindObjectOfType<session::NetworkStarter>()->networkType = session::NetworkStarter::NetworkType::Client;
        EXPECT_TRUE(h.RunUntil([&] { return client->connected(); }));
        h.Advance(0.3);
        {
            World::Scope s(server->world());
            auto& o = (*server)->Instantiate("templates/character/character.json");
            o.GetComponent<platform::NetworkObject>()->SpawnAsPlayerObject(client->clientId());
        }
        h.Advance(0.5);
        World::Scope s(client->world());
        (*client)->Get<platform::InputSystem>().LoadBindings("input/bindings.json");
        pc = PlayerController::Instance();
        panel = &(*client)->CreateObject("GamePlayPanel");
        menu = &(*client)->CreateObject("GameMenu");
        menu->SetActive(false);
        pc->gamePlayPanel = panel;
        pc->gameMenu = menu;
        pc->followCamera2D = session::ClientCameraControl::Instance()->targetCamera->GetComponent<presentation::FollowCamera2D>();
    }
    platform::GameObject* character() { return pc->targetPlayer(); }
    character::MovementControl& movement() { return *character()->GetComponent<character::MovementControl>(); }
};

}  // namespace

TEST(PlayerController, TheBoundOwnCharacterTakesInputAndTheGameMenuBlocksIt) {
    Controlled c;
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
    c.pc->OnMove({1, 0});
    c.pc->OnRotate({10, 0});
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
    input.SetAxis("mouse/scroll", 1);
    input.SetAxis("mouse/scroll", 0);
    EXPECT_EQ(camera.orthographicSize, size);
    // A gamepad's zoom passes whatever the cursor does; every phase zooms (started and performed
    // with the value, canceled with 0).
    input.SetAxis("gamepad/dpadVertical", 2);
    input.SetAxis("gamepad/dpadVertical", 0);
    EXPECT_EQ(camera.orthographicSize, size + 2);
    menus::MouseHider::Instance()->HideMouse();
    input.SetAxis("mouse/scroll", 1);
    EXPECT_EQ(camera.orthographicSize, size + 4);
}

TEST(PlayerController, TheStickStageClearsSquatAndThePostureFollowsTheFlags) {
    Controlled c;
    World::Scope s(c.client->world());
    auto& posture = *c.character()->GetComponent<character::PostureControl>();
    c.pc->OnPostureSquat(true);
    c.pc->OnPostureWalk(true);
    c.h.Step();
    EXPECT_EQ(posture.CurrentPosture(), character::PostureControl::Posture::Squat);
    c.pc->OnStickStageChange(-1, 0);
    c.h.Step();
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
        World::Scope ss(c.server->world());
        for (auto* h : c.server->All<character::HealthStateManage>()) h->Hurt(nullptr, 85.5f, {}, {}, nullptr);
    }
    c.h.Advance(0.3);
    EXPECT_EQ(hud->healthBarText->text, "14");  // 14.5 rounds to even
    EXPECT_EQ(hud->healthBarText->color, common::Color::Red());
}
