// The HUD across a server and its clients: the item controls, the spectator's controls, the overlays
// on rebinding, the hurt marks, and the shipped HUD template in the game's scene.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "character/health_state_manage.h"
#include "character/movement_control.h"
#include "integration/harness/harness.h"
#include "integration/presentation/session_game.h"
#include "items/carried_items.h"
#include "items/flash_effect.h"
#include "items/item_manage.h"
#include "items/item_type_loader.h"
#include "menus/mouse_hider.h"
#include "platform/input/input_system.h"
#include "platform/net/network_object.h"
#include "platform/ui/widgets.h"
#include "presentation/camera_follow.h"
#include "presentation/hud_widgets.h"
#include "presentation/kill_info.h"
#include "presentation/player_binder.h"
#include "presentation/player_controller.h"
#include "presentation/ui_updater.h"
#include "session/network_notices.h"
#include "session/network_starter.h"

using nettest::Harness;
using nettest::Peer;
using platform::GameObject;
using platform::World;
using presentation::PlayerBinder;
using presentation::UIUpdater;

namespace {

// A server and clients in the game's session scene (the shipped HUD), characters from the real template.
struct Game : presentationtest::SessionGame {
    explicit Game(int n) : SessionGame(n) {}
    void Spawn(Peer& owner, float rotation = 0) {
        {
            World::Scope s(server->world());
            auto& o = (*server)->Instantiate("templates/character/character.json", {}, rotation);
            o.GetComponent<platform::NetworkObject>()->SpawnAsPlayerObject(owner.clientId());
        }
        h.Advance(0.5);
    }
    GameObject& OnServer(Peer& owner) {
        return server->net().GetPlayerNetworkObject(owner.clientId())->gameObject();
    }
    // The same character as `viewer` sees it.
    GameObject& On(Peer& viewer, Peer& owner) {
        uint64_t id = OnServer(owner).GetComponent<platform::NetworkObject>()->NetworkObjectId();
        return viewer.Find(id)->gameObject();
    }
    items::ItemManage::ItemPtr Give(Peer& owner, const char* typeId, bool equip = true) {
        items::ItemManage::ItemPtr item;
        {
            World::Scope s(server->world());
            item = items::carried::Item::Create(
                items::ItemTypeLoader::Instance()->ItemTypeDictionary.at(typeId));
            auto& inventory = *OnServer(owner).GetComponent<items::ItemManage>();
            inventory.AddItem(item);
            if (equip) inventory.EquipItem(item);
        }
        h.Advance(1.0);
        return item;
    }
    void Equip(Peer& owner, const items::ItemManage::ItemPtr& item) {
        {
            World::Scope s(server->world());
            OnServer(owner).GetComponent<items::ItemManage>()->EquipItem(item);
        }
        h.Advance(1.0);
    }
    void Despawn(Peer& owner) {
        {
            World::Scope s(server->world());
            OnServer(owner).GetComponent<platform::NetworkObject>()->Despawn();
        }
        h.Advance(0.5);
    }
    static UIUpdater& Hud(Peer& p) { return *p->FindObjectOfType<UIUpdater>(); }
};

// Which of the six item controls a HUD shows, in the order fire, second fire, reload, look at,
// cancel area, cancel area 1.
std::string Controls(UIUpdater& hud) {
    std::string shown;
    for (auto* o : {hud.fireButton.get(), hud.secondFireButton.get(), hud.reloadButton.get(),
                    hud.lookAtButton.get(), hud.cancelArea.get(), hud.cancelArea1.get()})
        shown += o && o->activeSelf() ? '1' : '0';
    return shown;
}

}  // namespace

TEST(Hud, TheItemInHandShowsItsControlsAndASpectatorKeepsOnlyFire) {
    Game g(2);
    Peer& player = *g.clients[0];
    Peer& spectator = *g.clients[1];
    g.Spawn(player);
    UIUpdater& hud = Game::Hud(player);
    UIUpdater& watching = Game::Hud(spectator);
    {
        World::Scope s(player.world());
        EXPECT_EQ(hud.targetPlayer(), &g.On(player, player));
    }
    auto knife = g.Give(player, "ct_knife");
    EXPECT_EQ(Controls(hud), "110100");
    auto nade = g.Give(player, "hegrenade");
    EXPECT_EQ(Controls(hud), "110011");
    // The grenade's icon is lit while it is in hand; a gun clears it.
    ASSERT_EQ(hud.nadeList->count(), 1u);
    auto icon = [&] { return hud.nadeList->icons()[0]->GetComponent<platform::Image>()->color; };
    EXPECT_EQ(icon(), hud.nadeList->highLightColor);
    g.Give(player, "ak47");
    EXPECT_EQ(Controls(hud), "101000");
    EXPECT_EQ(icon(), common::Color::White());

    // The spectator watches the same character and sees nothing of its owner's controls but fire.
    {
        World::Scope s(spectator.world());
        EXPECT_EQ(watching.targetPlayer(), &g.On(spectator, player));
    }
    EXPECT_EQ(Controls(watching), "100000");

    // Losing the character turns the player's HUD into a spectator's too.
    g.Spawn(spectator);
    g.Despawn(player);
    {
        World::Scope s(player.world());
        EXPECT_EQ(hud.targetPlayer(), &g.On(player, spectator));
    }
    EXPECT_EQ(Controls(hud), "100000");
    EXPECT_EQ(hud.nadeList->count(), 0u);
}

TEST(Hud, RebindingWhileFlashedZeroesTheOverlaysAndFollowsTheNewCharacter) {
    Game g(3);
    Peer& a = *g.clients[0];
    Peer& b = *g.clients[1];
    Peer& spectator = *g.clients[2];
    g.Spawn(a);
    g.Spawn(b);
    World::Scope s(spectator.world());
    UIUpdater& hud = Game::Hud(spectator);
    GameObject& first = g.On(spectator, a);
    GameObject& second = g.On(spectator, b);
    ASSERT_EQ(hud.targetPlayer(), &first);
    auto* ghostCamera = hud.ghostSpriteRenderCamera.get();
    ASSERT_NE(ghostCamera, nullptr);
    auto& flashA = *first.GetComponent<items::FlashEffect>();
    auto& flashB = *second.GetComponent<items::FlashEffect>();
    EXPECT_EQ(flashA.ghostSpriteRender(), ghostCamera->GetComponent<presentation::CameraSpriteRender>());

    flashA.SetFlashEffectDegree(0.8f);
    flashA.SetGhostEffectDegree(0.6f);
    EXPECT_FLOAT_EQ(hud.flashPanel->color.a, 0.8f);
    EXPECT_FLOAT_EQ(hud.ghostPanel->color.a, 0.6f);

    PlayerBinder::TryBindNext();
    ASSERT_EQ(hud.targetPlayer(), &second);
    EXPECT_EQ(hud.flashPanel->color.a, 0);
    EXPECT_EQ(hud.ghostPanel->color.a, 0);
    EXPECT_EQ(flashA.ghostSpriteRender(), nullptr);
    EXPECT_EQ(flashB.ghostSpriteRender(), ghostCamera->GetComponent<presentation::CameraSpriteRender>());
    // The first character's effect no longer reaches the HUD; the second one's does.
    flashA.SetFlashEffectDegree(0.3f);
    EXPECT_EQ(hud.flashPanel->color.a, 0);
    flashB.SetFlashEffectDegree(0.5f);
    EXPECT_FLOAT_EQ(hud.flashPanel->color.a, 0.5f);
    EXPECT_EQ(hud.flashPanel->color.r, 1);  // only the alpha changes
}

TEST(Hud, AHurtMarkPointsTowardsWhereTheDamageCameFromAndGoesAway) {
    struct Case {
        float facing;           // the character's rotation in degrees
        common::Vec2 incoming;  // the direction the damage travels
        common::Vec2 markUp;    // on screen, where the view turns with the character
    };
    const Case cases[] = {
        {0, {1, 0}, {-1, 0}},   // shot from the left
        {0, {0, -1}, {0, 1}},   // from ahead
        {90, {1, 0}, {0, 1}},   // facing left, shot from the left: ahead
        {90, {0, 1}, {-1, 0}},  // facing left, shot from below: the character's left
    };
    for (const Case& c : cases) {
        Game g(1);
        Peer& player = *g.clients[0];
        g.Spawn(player, c.facing);
        {
            World::Scope s(g.server->world());
            g.OnServer(player).GetComponent<character::HealthStateManage>()->Hurt(nullptr, 10, {},
                                                                                  c.incoming);
        }
        g.h.Advance(0.1);
        World::Scope s(player.world());
        UIUpdater& hud = Game::Hud(player);
        std::vector<GameObject*> marks;
        for (auto* t : hud.gameplayPanel->transform().children())
            if (t->gameObject().name == "HurtHint") marks.push_back(&t->gameObject());
        ASSERT_EQ(marks.size(), 1u) << c.facing;
        // The mark is a screen widget; the screen's up is the character's facing.
        common::Vec2 up = marks[0]->transform().up();
        EXPECT_NEAR(up.x, c.markUp.x, 1e-4) << c.facing << " " << c.incoming.x << "," << c.incoming.y;
        EXPECT_NEAR(up.y, c.markUp.y, 1e-4) << c.facing << " " << c.incoming.x << "," << c.incoming.y;
        // Turned into the world with the view, it points back along the damage's path.
        common::Vec2 inWorld = common::Rotate(up, g.On(player, player).transform().rotation());
        EXPECT_NEAR(common::Dot(inWorld, -c.incoming), 1, 1e-4) << c.facing;
    }
}

TEST(Hud, HurtMarksFadeAwayAndStopWhenTheCharacterIsNoLongerShown) {
    Game g(1);
    Peer& player = *g.clients[0];
    g.Spawn(player);
    auto hurt = [&] {
        {
            World::Scope s(g.server->world());
            g.OnServer(player).GetComponent<character::HealthStateManage>()->Hurt(nullptr, 10, {}, {1, 0});
        }
        g.h.Advance(0.1);
    };
    auto marks = [&] {
        World::Scope s(player.world());
        int n = 0;
        for (auto* t : Game::Hud(player).gameplayPanel->transform().children())
            n += t->gameObject().name == "HurtHint";
        return n;
    };
    hurt();
    ASSERT_EQ(marks(), 1);
    World::Scope s(player.world());
    GameObject* mark = nullptr;
    for (auto* t : Game::Hud(player).gameplayPanel->transform().children())
        if (t->gameObject().name == "HurtHint") mark = &t->gameObject();
    platform::Image* image = mark->GetComponentInChildren<platform::Image>();
    const float full = image->color.a;
    g.h.Advance(0.7);  // past the hold, fading
    EXPECT_LT(image->color.a, full);
    EXPECT_GT(image->color.a, 0);
    g.h.Advance(1.0);
    EXPECT_EQ(marks(), 0);

    Game::Hud(player).RemoveTargetPlayer();
    hurt();
    EXPECT_EQ(marks(), 0);
}

TEST(Hud, TheShippedTemplateIsWiredToTheViewAndItsWidgetsBehave) {
    Game g(1);
    Peer& player = *g.clients[0];
    g.Spawn(player);
    World::Scope s(player.world());
    UIUpdater& hud = Game::Hud(player);
    auto* pc = presentation::PlayerController::Instance();
    // Every reference of the controller resolved to the template's own widgets.
    const std::vector<std::pair<const char*, bool>> refs = {
        {"killInfoPrefab", bool(hud.killInfoPrefab)},
        {"hurtHintPrefab", bool(hud.hurtHintPrefab)},
        {"killInfos", bool(hud.killInfos)},
        {"gameplayPanel", bool(hud.gameplayPanel)},
        {"healthBarText", bool(hud.healthBarText)},
        {"ammoBarText", bool(hud.ammoBarText)},
        {"throwForceText", bool(hud.throwForceText)},
        {"postureIcon", bool(hud.postureIcon)},
        {"reloadButton", bool(hud.reloadButton)},
        {"fireButton", bool(hud.fireButton)},
        {"secondFireButton", bool(hud.secondFireButton)},
        {"lookAtButton", bool(hud.lookAtButton)},
        {"cancelArea", bool(hud.cancelArea)},
        {"cancelArea1", bool(hud.cancelArea1)},
        {"corsshair", bool(hud.corsshair)},
        {"healthBar", bool(hud.healthBar)},
        {"ammoBar", bool(hud.ammoBar)},
        {"defuseButton", bool(hud.defuseButton)},
        {"nadeList", bool(hud.nadeList)},
        {"flashPanel", bool(hud.flashPanel)},
        {"ghostPanel", bool(hud.ghostPanel)},
        {"defuseProgressBar", bool(hud.defuseProgressBar)},
        {"nameTag", bool(hud.nameTag)},
        {"ghostSpriteRenderCamera", bool(hud.ghostSpriteRenderCamera)},
        {"serverHint", bool(hud.serverHint)},
        {"serverHintStay", bool(hud.serverHintStay)},
        {"boundPlayerNameTag", bool(hud.boundPlayerNameTag)},
        {"playerControlUis", hud.playerControlUis.size() == 1 && hud.playerControlUis[0]},
        {"controller panel", pc->gamePlayPanel.get() == hud.gameplayPanel.get()},
        {"controller menu", bool(pc->gameMenu)},
        {"controller camera", bool(pc->followCamera2D)}};
    for (auto& [name, ok] : refs) EXPECT_TRUE(ok) << name;
    // The capture camera hands its sprite to the ghost overlay.
    auto* capture = hud.ghostSpriteRenderCamera->GetComponent<presentation::CameraSpriteRender>();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(hud.ghostPanel->sprite, capture->sprite());
    // It captures what the main camera shows: same place, same turn, same zoom.
    platform::Camera* main = session::ClientCameraControl::Instance()->targetCamera.get();
    pc->followCamera2D->Zoom(1.5f);
    EXPECT_EQ(hud.ghostSpriteRenderCamera->orthographicSize, main->orthographicSize);
    EXPECT_EQ(hud.ghostSpriteRenderCamera->transform().position(), main->transform().position());
    EXPECT_EQ(hud.ghostSpriteRenderCamera->transform().rotation(), main->transform().rotation());
    EXPECT_TRUE(hud.playerControlUis[0]->activeSelf());  // the client controls its character
    EXPECT_TRUE(hud.corsshair->activeSelf());

    // The menu button opens the game menu in front of the controls; its resume button goes back.
    auto click = [&](const char* path) {
        hud.transform().Find(path)->gameObject().GetComponent<platform::Button>()->Click();
    };
    auto& cursor = player->Get<platform::InputSystem>().cursor;
    EXPECT_TRUE(cursor.locked);
    click("GamePlayPanel/MenuButton");
    EXPECT_TRUE(pc->gameMenu->activeSelf());
    EXPECT_FALSE(hud.gameplayPanel->activeSelf());
    EXPECT_FALSE(cursor.locked);
    click("GameMenu/ResumeButton");
    EXPECT_FALSE(pc->gameMenu->activeSelf());
    EXPECT_TRUE(hud.gameplayPanel->activeSelf());
    EXPECT_TRUE(cursor.locked);

    // Lines stack under each other at the feed's right edge; each goes after a few seconds. The
    // transient hint fades and hides, and shows again with the next one.
    hud.NewKillInfo("a", "b", items::ItemTypeLoader::GetItemType("ak47")->sprite);
    hud.NewKillInfo("c", "d", items::ItemTypeLoader::GetItemType("ct_knife")->sprite);
    g.h.Step();
    const auto& lines = hud.killInfos->transform().children();
    ASSERT_EQ(lines.size(), 2u);
    auto line = [&](size_t i) {
        return lines[i]->gameObject().GetComponent<platform::RectTransform>()->screenRect();
    };
    const auto feed = hud.killInfos->GetComponent<platform::RectTransform>()->screenRect();
    EXPECT_NEAR(line(0).max.y, feed.max.y, 1e-3);
    EXPECT_LT(line(1).max.y, line(0).min.y);
    EXPECT_NEAR(line(0).max.x, feed.max.x, 1e-3);
    EXPECT_NEAR(line(1).max.x, feed.max.x, 1e-3);
    hud.ServerHint("回合开始！");
    EXPECT_TRUE(hud.serverHint->gameObject().activeSelf());
    g.h.Advance(6);
    EXPECT_EQ(hud.killInfos->transform().children().size(), 0u);
    EXPECT_FALSE(hud.serverHint->gameObject().activeSelf());
    hud.ServerHint("again");
    EXPECT_TRUE(hud.serverHint->gameObject().activeSelf());
    EXPECT_EQ(hud.serverHint->color.a, 1);

    // A grenade icon that is removed plays its way out and is gone.
    items::ItemTypeRef flashbang = items::ItemTypeLoader::Instance()->ItemTypeDictionary.at("flashbang");
    hud.nadeList->AddItem(flashbang);
    GameObject* icon = hud.nadeList->icons().at(0).get();
    platform::Ref<GameObject> iconRef(icon);
    hud.nadeList->RemoveItem(flashbang.get());
    EXPECT_EQ(hud.nadeList->count(), 0u);
    EXPECT_TRUE(iconRef);
    g.h.Advance(0.5);
    EXPECT_FALSE(iconRef);

    // The name tag sits over its target as the main camera shows it.
    GameObject& self = g.On(player, player);
    hud.ShowNameTag("敌人", &self);
    g.h.Step();
    auto* tag = hud.nameTag->GetComponent<platform::RectTransform>();
    auto* sync = hud.nameTag->GetComponent<presentation::SyncPositionWithSceneObject>();
    common::Vec2 expected = main->WorldToScreenPoint(self.transform().position().xy()) + sync->offset;
    common::Vec2 at = tag->screenRect().min + tag->rectSize() * 0.5f;
    EXPECT_NEAR(at.x, expected.x, 0.5);
    EXPECT_NEAR(at.y, expected.y, 0.5);
    hud.HideNameTag();
    EXPECT_FALSE(hud.nameTag->gameObject().activeSelf());
}
