// A person playing a hosted match: the game's own setup of the player's world, with SDL's key and mouse
// events driving the host's own character as soon as it is spawned.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client/input/sdl_input.h"
#include "host_fixture.h"
#include "local_match.h"
#include "platform/core/world.h"
#include "platform/input/input_system.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "presentation/player_binder.h"

using platform::World;

namespace {

SDL_Event Key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    return e;
}

}  // namespace

TEST(HostPlay, TheHostsKeysAndMouseDriveItsOwnCharacter) {
    World w(hosttest::HostWorldOptions());
    velkor_app::LocalMatch match(w, hosttest::HostOptions(), {});
    std::string error;
    ASSERT_TRUE(match.Load(error)) << error;
    World::Scope scope(w);
    w.Get<platform::InputSystem>().LoadBindings("input/bindings.json");
    client::SdlInput sdl(w);
    ASSERT_TRUE(match.Start(error)) << error;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            sdl.EndFrame();
            w.Frame(1.0 / 60);
        }
    };
    auto& net = w.Get<platform::NetworkManager>();
    platform::NetworkObject* own = nullptr;
    for (int i = 0; i < 120 && !own; ++i) {
        frames(1);
        own = net.GetPlayerNetworkObject(net.LocalClientId());
    }
    ASSERT_NE(own, nullptr);
    platform::Transform& body = own->transform();
    EXPECT_EQ(presentation::PlayerBinder::BoundPlayer(), &own->gameObject());
    // Taking the character locked the cursor: SDL's relative mouse mode follows.
    frames(1);
    EXPECT_TRUE(sdl.relativeMouse());

    const common::Vec3 start = body.position();
    sdl.Handle(Key(SDL_SCANCODE_W, true));
    frames(30);
    sdl.Handle(Key(SDL_SCANCODE_W, false));
    frames(10);
    const common::Vec3 moved = body.position();
    EXPECT_GT(hosttest::Distance(moved, start), 0.5f);
    frames(10);
    EXPECT_LT(hosttest::Distance(body.position(), moved), 0.05f) << "released keys stop the character";

    // A rightward mouse movement turns it clockwise.
    const float facing = body.rotation();
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 50;
    sdl.Handle(motion);
    frames(2);
    const float turned = std::remainder(body.rotation() - facing, 360.0f);
    EXPECT_LT(turned, -1.0f);

    // Alt-Tab while walking: the character stops though the key's release never comes.
    sdl.Handle(Key(SDL_SCANCODE_D, true));
    frames(10);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    sdl.Handle(focus);
    frames(10);
    const common::Vec3 stopped = body.position();
    frames(10);
    EXPECT_LT(hosttest::Distance(body.position(), stopped), 0.05f);
    match.Shutdown();
}
