// A person playing a hosted match with fingers only, in the real client: a hidden window on SDL's
// offscreen driver, the renderer drawing every frame, and SDL finger events through SDL's own queue.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "character/gun_fire.h"
#include "character/movement_control.h"
#include "character/nade_throw.h"
#include "client/input/sdl_input.h"
#include "client/render/renderer.h"
#include "client/render/window.h"
#include "controls/switch_button.h"
#include "host_fixture.h"
#include "items/item_manage.h"
#include "local_match.h"
#include "platform/core/world.h"
#include "platform/input/input_system.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"

using common::Vec2;
using platform::World;

namespace {

std::filesystem::path Scratch(const std::string& name) {
    auto dir = std::filesystem::path(VELKOR_BINARY_DIR) / "touch_play";
    std::filesystem::create_directories(dir);
    return dir / name;
}

// The host's own world in a window, its character spawned, and fingers to put on the glass.
class TouchPlay : public ::testing::Test {
protected:
    // Opened by each test, at the window size it wants.
    void Open(int width = 1280, int height = 720) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        prefsFile = Scratch("prefs.json");
        std::filesystem::remove(prefsFile);
        player = std::make_unique<World>(hosttest::HostWorldOptions(prefsFile));
        match = std::make_unique<velkor_app::LocalMatch>(*player, hosttest::HostOptions(),
                                                         std::filesystem::path{});
        World& w = match->player();
        World::Scope scope(w);
        std::string error;
        // As the game does: the window first, so the scene's canvases are laid out for it.
        window = client::Window::Open(
            {.title = "velkor test", .width = width, .height = height, .hidden = true}, error);
        ASSERT_NE(window, nullptr) << error;
        client::Renderer::Attach(w, *window);
        w.Get<platform::InputSystem>().LoadBindings("input/bindings.json");
        sdl = std::make_unique<client::SdlInput>(w);
        sdl->SetWindowSize(width, height, window->width(), window->height());
        ASSERT_TRUE(match->Load(error)) << error;
        ASSERT_TRUE(match->Start(error)) << error;
        auto& net = w.Get<platform::NetworkManager>();
        for (int i = 0; i < 240 && !own; ++i) {
            Frames(1);
            own = net.GetPlayerNetworkObject(net.LocalClientId());
        }
        ASSERT_NE(own, nullptr);
        // This machine has no touch screen: the controls show from the first finger on, as on a
        // desktop touch screen; a touch on the middle of the view presses nothing.
        EXPECT_FALSE(Hud("GamePlayPanel/TouchControls").activeSelf());
        Tap(Canvas() * 0.5f);
        EXPECT_TRUE(Hud("GamePlayPanel/TouchControls").activeSelf());
        Frames(3);
    }

    void TearDown() override {
        if (match) match->Shutdown();
        sdl.reset();
        match.reset();
        player.reset();
        window.reset();
    }

    World& world() { return match->player(); }
    platform::Transform& body() { return own->transform(); }

    // The real client's frame: SDL's queue into the input, the world's frame (which draws).
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            sdl->Pump();
            world().Frame(1.0 / 60);
            ++frame;
        }
    }

    Vec2 Canvas() { return world().Get<platform::Screen>().canvasSize(); }

    platform::GameObject& Hud(const std::string& path) {
        World::Scope scope(world());
        platform::GameObject* hud = world().FindByName("HUD");
        EXPECT_NE(hud, nullptr);
        platform::Transform* t = hud->transform().Find(path);
        EXPECT_NE(t, nullptr) << path;
        return t->gameObject();
    }
    platform::ScreenRect RectOf(const std::string& path) {
        World::Scope scope(world());
        return Hud(path).GetComponent<platform::RectTransform>()->screenRect();
    }
    Vec2 CentreOf(const std::string& path) { return RectOf(path).center(); }

    // A finger event at a canvas point (y up), queued as SDL queues a touchscreen's.
    void Finger(uint32_t type, SDL_FingerID id, Vec2 at) {
        const Vec2 c = Canvas();
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = at.x / c.x;
        e.tfinger.y = 1 - at.y / c.y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    void Tap(Vec2 at) {
        Finger(SDL_FINGERDOWN, 40, at);
        Finger(SDL_FINGERUP, 40, at);
        Frames(2);
    }
    // Down at `from`, then `steps` frames of movement to `to`; the finger stays down.
    void Drag(SDL_FingerID id, Vec2 from, Vec2 to, int steps) {
        Finger(SDL_FINGERDOWN, id, from);
        Frames(1);
        for (int i = 1; i <= steps; ++i) {
            Finger(SDL_FINGERMOTION, id, from + (to - from) * (float(i) / float(steps)));
            Frames(1);
        }
    }

    int32_t Ammo() {
        World::Scope scope(world());
        auto* gun = own->GetComponent<character::GunFire>();
        return gun ? gun->ammoLeft.Value() : -1;
    }

    void Screenshot(const std::string& name) {
        const auto path = std::filesystem::path(VELKOR_BINARY_DIR) / "screenshots" / (name + ".png");
        EXPECT_TRUE(window->SavePng(path));
    }

    std::filesystem::path prefsFile;
    std::unique_ptr<client::Window> window;
    std::unique_ptr<World> player;
    std::unique_ptr<velkor_app::LocalMatch> match;
    std::unique_ptr<client::SdlInput> sdl;
    platform::NetworkObject* own = nullptr;
    long frame = 0;
};

}  // namespace

TEST_F(TouchPlay, AThumbOnTheStickWalksASecondOnFireShootsAndLiftingStopsBoth) {
    Open();
    Screenshot("touch_hud_1280x720");
    const Vec2 stick = CentreOf("GamePlayPanel/TouchControls/ControlButtons/MoveStick/Base");
    const Vec2 fire = CentreOf("GamePlayPanel/TouchControls/FireButton");
    const common::Vec3 start = body().position();

    // The thumb lands on the stick and pushes it up and to the right (slanted, so a wall ahead slides
    // the character along it rather than stopping it); count the frames until the character moves.
    const Vec2 push(110, 110);
    Finger(SDL_FINGERDOWN, 1, stick);
    Finger(SDL_FINGERMOTION, 1, stick + push);
    int latency = -1;
    for (int i = 1; i <= 10 && latency < 0; ++i) {
        Frames(1);
        if (hosttest::Distance(body().position(), start) > 1e-4f) latency = i;
    }
    std::printf("finger-to-motion latency: %d frame(s) (the first frame after the finger event is 1)\n",
                latency);
    ASSERT_GT(latency, 0) << "the stick never moved the character";
    EXPECT_LE(latency, 2);
    Frames(20);
    EXPECT_GT(hosttest::Distance(body().position(), start), 0.3f);

    // The other thumb holds fire while the first keeps walking.
    const int32_t loaded = Ammo();
    ASSERT_GT(loaded, 0);
    Finger(SDL_FINGERDOWN, 2, fire);
    Frames(1);
    World::Scope scope(world());
    EXPECT_TRUE(
        Hud("GamePlayPanel/TouchControls/FireButton").GetComponent<controls::SwitchButton>()->Active());
    Screenshot("touch_hud_two_thumbs_1280x720");
    Frames(30);
    EXPECT_LT(Ammo(), loaded) << "holding fire shoots";
    // Still walking (by the command: a wall ahead may stop the body itself).
    const common::Vec2 input = own->GetComponent<character::MovementControl>()->_moveInput;
    EXPECT_NEAR(input.Length(), 1.0f, 1e-3) << "the stick thumb keeps walking";

    // Both fingers lift: the character stops and the gun goes quiet.
    Finger(SDL_FINGERUP, 1, stick + push);
    Finger(SDL_FINGERUP, 2, fire);
    Frames(10);
    const common::Vec3 stopped = body().position();
    const int32_t left = Ammo();
    Frames(30);
    EXPECT_LT(hosttest::Distance(body().position(), stopped), 0.05f);
    EXPECT_EQ(Ammo(), left);
    // The stick is back at rest, where it is drawn while nobody touches it.
    EXPECT_LT((CentreOf("GamePlayPanel/TouchControls/ControlButtons/MoveStick/Base") - stick).Length(), 0.5f);

    // Holding zoom-out widens the view while held, and only then.
    auto viewSize = [&] {
        World::Scope s(world());
        return world().FindByName("MainCamera")->GetComponent<platform::Camera>()->orthographicSize;
    };
    const float before = viewSize();
    const Vec2 zoomOut = CentreOf("GamePlayPanel/TouchControls/Zoom/ZoomOutButton");
    Finger(SDL_FINGERDOWN, 3, zoomOut);
    Frames(20);
    Finger(SDL_FINGERUP, 3, zoomOut);
    Frames(1);
    const float widened = viewSize();
    EXPECT_GT(widened, before);
    Frames(10);
    EXPECT_EQ(viewSize(), widened);
}

TEST_F(TouchPlay, DraggingTheFireFingerOntoACancelAreaCancelsTheThrowAndLiftingOnFireThrows) {
    Open();
    // The match hands out grenades with the guns.
    items::ItemManage* inventory = own->GetComponent<items::ItemManage>();
    ASSERT_NE(inventory, nullptr);
    const int32_t carried = inventory->GetNadeCount();
    ASSERT_GE(carried, 1);
    Tap(CentreOf("GamePlayPanel/TouchControls/ControlButtons/NadeButton"));
    Frames(10);
    ASSERT_TRUE(Hud("GamePlayPanel/TouchControls/CancelArea").activeInHierarchy());
    ASSERT_TRUE(Hud("GamePlayPanel/TouchControls/CancelArea1").activeInHierarchy());
    auto throwing = [&] {
        World::Scope scope(world());
        auto* nade = own->GetComponentInChildren<character::NadeThrow>();
        return nade && nade->Throwing();
    };
    auto forceIsRed = [&] {
        World::Scope scope(world());
        const common::Color c = Hud("GamePlayPanel/ThrowForce").GetComponent<platform::Text>()->color;
        return c.g < 0.5f;
    };
    const Vec2 fire = CentreOf("GamePlayPanel/TouchControls/FireButton");
    for (const char* area :
         {"GamePlayPanel/TouchControls/CancelArea", "GamePlayPanel/TouchControls/CancelArea1"}) {
        SCOPED_TRACE(area);
        Finger(SDL_FINGERDOWN, 4, fire);
        Frames(5);
        ASSERT_TRUE(throwing());
        const Vec2 cancel = CentreOf(area);
        for (int i = 1; i <= 8; ++i) {
            Finger(SDL_FINGERMOTION, 4, fire + (cancel - fire) * (float(i) / 8));
            Frames(1);
        }
        EXPECT_TRUE(forceIsRed()) << "over the cancel area";
        if (std::string(area).ends_with("1")) Screenshot("touch_hud_cancel_throw_1280x720");
        Finger(SDL_FINGERUP, 4, cancel);
        Frames(20);
        EXPECT_FALSE(throwing());
        EXPECT_EQ(inventory->GetNadeCount(), carried) << "cancelled, still carried";
        EXPECT_FALSE(forceIsRed()) << "left with the finger";
    }
    // Held and let go on fire: thrown.
    Finger(SDL_FINGERDOWN, 4, fire);
    Frames(20);
    Finger(SDL_FINGERUP, 4, fire);
    Frames(30);
    EXPECT_EQ(inventory->GetNadeCount(), carried - 1);
}

TEST_F(TouchPlay, SlidingOnTheAimSideTurnsTheCharacterAndTheStickSideDoesNot) {
    struct Case {
        const char* what;
        Vec2 from, by;
        int turn;  // sign of the turn: clockwise is negative
    };
    Open();
    const Vec2 c = Canvas();
    const Case cases[] = {
        {"right on the aim side turns clockwise", {c.x * 0.6f, c.y * 0.5f}, {300, 0}, -1},
        {"left on the aim side turns counter-clockwise", {c.x * 0.6f, c.y * 0.5f}, {-300, 0}, 1},
        // A touch that begins on the stick side is the stick's, even when it slides over.
        {"a slide that starts on the stick side", {c.x * 0.2f, c.y * 0.9f}, {c.x * 0.5f, 0}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const float facing = body().rotation();
        Drag(3, k.from, k.from + k.by, 10);
        Finger(SDL_FINGERUP, 3, k.from + k.by);
        Frames(2);
        const float turned = std::remainder(body().rotation() - facing, 360.0f);
        if (k.turn == 0)
            EXPECT_NEAR(turned, 0, 0.01f);
        else
            EXPECT_GT(turned * float(k.turn), 5.0f) << turned;
    }
}

TEST_F(TouchPlay, AControlMovedInTheLayoutEditorIsWhereTheHudShowsItAndStaysOnASmallerScreen) {
    Open();
    const Vec2 fireAt = CentreOf("GamePlayPanel/TouchControls/FireButton");
    // The game menu, then its layout entry.
    Tap(CentreOf("GamePlayPanel/MenuButton"));
    ASSERT_TRUE(Hud("GameMenu").activeSelf());
    Screenshot("touch_game_menu_1280x720");
    Tap(CentreOf("GameMenu/LayoutButton"));
    ASSERT_TRUE(Hud("LayoutEditor").activeSelf());
    EXPECT_FALSE(Hud("GameMenu").activeSelf());
    const Vec2 copyAt = CentreOf("LayoutEditor/Controls/FireButton");
    EXPECT_LT((copyAt - fireAt).Length(), 0.5f) << "the copy starts where the control is";
    Screenshot("layout_editor_1280x720");

    // Drag the fire copy up and to the left (long enough after the last tap to move, not resize).
    Frames(30);
    const Vec2 moved = copyAt + Vec2(-300, 200);
    Drag(5, copyAt, moved, 8);
    Finger(SDL_FINGERUP, 5, moved);
    Frames(1);
    EXPECT_LT((CentreOf("LayoutEditor/Controls/FireButton") - moved).Length(), 1.0f);
    // A double press and an upward drag doubles the reload copy.
    const Vec2 reload = CentreOf("LayoutEditor/Controls/ReloadButton");
    const Vec2 reloadSize = RectOf("LayoutEditor/Controls/ReloadButton").size();
    Frames(30);
    Tap(reload);
    Drag(6, reload, reload + Vec2(0, 100), 5);
    Finger(SDL_FINGERUP, 6, reload + Vec2(0, 100));
    Frames(1);
    EXPECT_NEAR(RectOf("LayoutEditor/Controls/ReloadButton").size().x, reloadSize.x * 2, 1.0f);
    Screenshot("layout_editor_edited_1280x720");

    // Back: saved and written to the preferences file; the menu again.
    Tap(CentreOf("LayoutEditor/Buttons/BackButton"));
    EXPECT_FALSE(Hud("LayoutEditor").activeSelf());
    EXPECT_TRUE(Hud("GameMenu").activeSelf());
    {
        std::ifstream in(prefsFile);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("CustomButton.FireButton.position.x"), std::string::npos) << text.str();
        EXPECT_EQ(text.str().find("CustomButton.WalkButton"), std::string::npos)
            << "untouched controls stay anchored";
    }

    // Resume: the HUD shows again with the fire button where it was put, and it fires there.
    EXPECT_LT((CentreOf("GamePlayPanel/TouchControls/FireButton") - fireAt).Length(), 0.5f)
        << "hidden, not yet loaded";
    Tap(CentreOf("GameMenu/ResumeButton"));
    ASSERT_TRUE(Hud("GamePlayPanel").activeSelf());
    EXPECT_LT((CentreOf("GamePlayPanel/TouchControls/FireButton") - moved).Length(), 1.0f);
    EXPECT_NEAR(RectOf("GamePlayPanel/TouchControls/ReloadButton").size().x, reloadSize.x * 2, 1.0f);
    Screenshot("touch_hud_custom_layout_1280x720");
    const int32_t loaded = Ammo();
    Finger(SDL_FINGERDOWN, 7, moved);
    Frames(20);
    Finger(SDL_FINGERUP, 7, moved);
    Frames(2);
    EXPECT_LT(Ammo(), loaded);

    // The fire button was put near the right edge; a narrower window keeps it on screen.
    Tap(CentreOf("GamePlayPanel/MenuButton"));
    Tap(CentreOf("GameMenu/LayoutButton"));
    Frames(30);
    const Vec2 edge = CentreOf("LayoutEditor/Controls/FireButton");
    const Vec2 nearEdge{Canvas().x - 60, 150};
    Drag(8, edge, nearEdge, 8);
    Finger(SDL_FINGERUP, 8, nearEdge);
    Frames(1);
    Tap(CentreOf("LayoutEditor/Buttons/BackButton"));
    Tap(CentreOf("GameMenu/ResumeButton"));
    SDL_SetWindowSize(window->sdl(), 720, 720);
    sdl->SetWindowSize(720, 720, 720, 720);
    Frames(3);
    ASSERT_LT(Canvas().x, 1100.0f) << "the window did not shrink";
    const platform::ScreenRect r = RectOf("GamePlayPanel/TouchControls/FireButton");
    EXPECT_LE(r.max.x, Canvas().x + 0.5f);
    EXPECT_GE(r.min.x, 0);
    Screenshot("touch_hud_custom_layout_720x720");
}

// On a desktop window and on a wide phone every control of the editor is on screen and apart from the
// others, so each can be grabbed, and the game's controls start where their copies are.
class TouchLayout : public TouchPlay, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(TouchLayout, EveryCustomisableControlIsOnScreenAndGrabbableOnItsOwn) {
    const auto [width, height] = GetParam();
    Open(width, height);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    Screenshot("touch_hud_" + size);
    Tap(CentreOf("GamePlayPanel/MenuButton"));
    Tap(CentreOf("GameMenu/LayoutButton"));
    Screenshot("layout_editor_" + size);

    World::Scope scope(world());
    platform::Transform& controls = Hud("LayoutEditor/Controls").transform();
    std::vector<std::pair<std::string, platform::ScreenRect>> rects;
    for (platform::Transform* c : controls.children())
        rects.emplace_back(c->gameObject().name,
                           c->gameObject().GetComponent<platform::RectTransform>()->screenRect());
    ASSERT_GE(rects.size(), 10u);
    const Vec2 screen = Canvas();
    for (size_t i = 0; i < rects.size(); ++i) {
        const auto& [name, r] = rects[i];
        SCOPED_TRACE(name);
        EXPECT_GE(r.min.x, 0);
        EXPECT_GE(r.min.y, 0);
        EXPECT_LE(r.max.x, screen.x);
        EXPECT_LE(r.max.y, screen.y);
        // A thumb is about 9 mm: no control smaller than 90 canvas units (about 6 mm on a phone).
        EXPECT_GE(std::min(r.size().x, r.size().y), 90.0f);
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const auto& o = rects[j].second;
            const bool apart =
                r.max.x <= o.min.x || o.max.x <= r.min.x || r.max.y <= o.min.y || o.max.y <= r.min.y;
            EXPECT_TRUE(apart) << "overlaps " << rects[j].first;
        }
        // The game's own control of the same name sits under its copy.
        std::string game = "GamePlayPanel/TouchControls/" + name;
        if (name == "MoveStick") game = "GamePlayPanel/TouchControls/ControlButtons/MoveStick/Base";
        if (name.find("Weapon") != std::string::npos || name == "NadeButton" || name == "WalkButton" ||
            name == "SquatButton")
            game = "GamePlayPanel/TouchControls/ControlButtons/" + name;
        if (name.starts_with("Zoom")) game = "GamePlayPanel/TouchControls/Zoom/" + name;
        EXPECT_LT((CentreOf(game) - r.center()).Length(), 0.5f) << game;
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, TouchLayout,
                         ::testing::Values(std::make_pair(1280, 720), std::make_pair(2340, 1080)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });
