// A person playing a hosted match with a gamepad alone (the left stick walks the host's own character,
// the right stick turns it and the right trigger fires its gun) or with a finger on an on-screen stick,
// the character answering in the frame after the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "character/gun_fire.h"
#include "client/input/sdl_input.h"
#include "controls/screen_stick.h"
#include "host_fixture.h"
#include "local_match.h"
#include "platform/core/world.h"
#include "platform/input/input_system.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/ui/widgets.h"
#include "presentation/player_controller.h"
#include "virtual_pad.h"

using platform::World;

TEST(HostPlay, AGamepadWalksTurnsAndFiresTheHostsCharacterFromTheNextFrame) {
    World player(hosttest::HostWorldOptions());
    velkor_app::LocalMatch match(player, hosttest::HostOptions(), {});
    std::string error;
    ASSERT_TRUE(match.Load(error)) << error;
    World& w = match.player();
    World::Scope scope(w);
    w.Get<platform::InputSystem>().LoadBindings("input/bindings.json");
    client::SdlInput sdl(w);
    testsupport::VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    ASSERT_TRUE(match.Start(error)) << error;
    // The runner's order: the input hook, then the frame.
    auto frame = [&] {
        sdl.Pump();
        w.Frame(1.0 / 60);
    };
    auto& net = w.Get<platform::NetworkManager>();
    platform::NetworkObject* own = nullptr;
    for (int i = 0; i < 120 && !own; ++i) {
        frame();
        own = net.GetPlayerNetworkObject(net.LocalClientId());
    }
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(sdl.gamepads().count(), 1u);
    platform::Transform& body = own->transform();
    for (int i = 0; i < 30; ++i) frame();  // settled

    // Frames from the stick's push to the character moving: SDL's event is read ahead of the frame
    // that runs the physics step, so the first frame after it already moves.
    const common::Vec3 start = body.position();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -1);  // up: forward
    int latency = 0;
    while (latency < 10 && hosttest::Distance(body.position(), start) < 1e-4f) {
        frame();
        ++latency;
    }
    std::printf("gamepad stick to motion: %d frame(s)\n", latency);
    EXPECT_EQ(latency, 1);
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_GT(hosttest::Distance(body.position(), start), 0.5f);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    for (int i = 0; i < 10; ++i) frame();
    const common::Vec3 stopped = body.position();
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_LT(hosttest::Distance(body.position(), stopped), 0.05f) << "a stick let go stops the character";

    // The right stick held right turns it clockwise, frame after frame.
    const float facing = body.rotation();
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 1);
    for (int i = 0; i < 10; ++i) frame();
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
    frame();
    const float turned = std::remainder(body.rotation() - facing, 360.0f);
    EXPECT_LT(turned, -20.0f);
    frame();
    EXPECT_NEAR(body.rotation(), std::remainder(facing + turned, 360.0f), 1e-3) << "let go, it stops turning";

    // The right trigger fires; pulling the pad out mid-burst stops the gun.
    auto* gun = own->GetComponent<character::GunFire>();
    ASSERT_NE(gun, nullptr);
    const int loaded = gun->ammoLeft.Value();
    pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
    for (int i = 0; i < 20; ++i) frame();
    pad.Unplug();
    for (int i = 0; i < 5; ++i) frame();
    const int after = gun->ammoLeft.Value();
    EXPECT_LT(after, loaded);
    for (int i = 0; i < 40; ++i) frame();
    EXPECT_EQ(gun->ammoLeft.Value(), after) << "an unplugged pad's trigger is let go";
    match.Shutdown();
}

TEST(HostPlay, AFingerOnAnOnScreenStickWalksTheHostsCharacterFromTheNextFrame) {
    World player(hosttest::HostWorldOptions());
    velkor_app::LocalMatch match(player, hosttest::HostOptions(), {});
    std::string error;
    ASSERT_TRUE(match.Load(error)) << error;
    World& w = match.player();
    World::Scope scope(w);
    w.Get<platform::InputSystem>().LoadBindings("input/bindings.json");
    client::SdlInput sdl(w);
    sdl.SetWindowSize(800, 600, 800, 600);
    // A move stick over the whole screen, in front of the game's own interface, wired as the
    // interface's data wires its sticks.
    auto& canvas = w.CreateObject("TestCanvas");
    canvas.AddComponent<platform::Canvas>().sortingOrder = 100;
    auto& area = w.CreateObject("MoveStick", &canvas.transform());
    auto& rect = area.AddComponent<platform::RectTransform>();
    rect.anchorMin = {0, 0};
    rect.anchorMax = {1, 1};
    area.AddComponent<platform::Image>();
    auto& stick = area.AddComponent<controls::ScreenStick>();
    stick.maxRange = 100;
    stick.onVectorChange.Add([](common::Vec2 v) { presentation::PlayerController::Instance()->OnMove(v); });
    ASSERT_TRUE(match.Start(error)) << error;
    auto frame = [&] {
        sdl.Pump();
        w.Frame(1.0 / 60);
    };
    auto& net = w.Get<platform::NetworkManager>();
    platform::NetworkObject* own = nullptr;
    for (int i = 0; i < 120 && !own; ++i) {
        frame();
        own = net.GetPlayerNetworkObject(net.LocalClientId());
    }
    ASSERT_NE(own, nullptr);
    for (int i = 0; i < 30; ++i) frame();
    platform::Transform& body = own->transform();
    const common::Vec3 start = body.position();

    // The finger lands and drags up between two frames, as SDL queues them.
    auto finger = [](uint32_t type, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = 3;
        e.tfinger.x = 0.5f;
        e.tfinger.y = y;
        SDL_PushEvent(&e);
    };
    finger(SDL_FINGERDOWN, 0.5f);
    finger(SDL_FINGERMOTION, 0.3f);
    int latency = 0;
    while (latency < 10 && hosttest::Distance(body.position(), start) < 1e-4f) {
        frame();
        ++latency;
    }
    std::printf("finger on a stick to motion: %d frame(s)\n", latency);
    EXPECT_EQ(latency, 1);
    EXPECT_EQ(w.Get<platform::InputSystem>().lastDevice(), platform::DeviceKind::Touch);
    finger(SDL_FINGERUP, 0.3f);
    for (int i = 0; i < 10; ++i) frame();
    const common::Vec3 stopped = body.position();
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_LT(hosttest::Distance(body.position(), stopped), 0.05f)
        << "lifting the finger stops the character";
    match.Shutdown();
}
