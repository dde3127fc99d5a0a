// A dedicated server in the retake mode with real UDP clients: a round is played to a win.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bots/nav_grid.h"
#include "character/bomb.h"
#include "character/bomb_defusing.h"
#include "e2e/support/child_process.h"
#include "e2e/support/fast_assets.h"
#include "e2e/support/real_time.h"
#include "platform/core/layers.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "presentation/ui_updater.h"
#include "session/network_starter.h"
#include "session/player_info.h"

namespace {

// A client world running the retake scene, like a phone joining the server.
struct RetakeClient {
    // Both clients live in one process and calls such as Instance() take no world argument, so the
    // methods that use them open a World::Scope on this world first.
    std::unique_ptr<platform::World> world;
    std::string lastHint;
    // Latched flags: Note sets them and nothing clears them, so a hint that a later one has
    // replaced still counts when a test asks.
    bool sawStart = false, sawCtWin = false;
    RetakeClient(uint16_t port, const std::string& name) {
        // The client's name is part of the path, so "a" and "b" do not share a preferences file.
        auto prefs = e2e::ScratchFolder("match") / name / "prefs.json";
        world = std::make_unique<platform::World>(
            platform::WorldOptions{.name = name, .seed = 1, .prefsPath = prefs});
        platform::World::Scope scope(*world);
        world->LoadScene("scenes/retake.json");
        // The type and the address below must be set before the first Frame, because that is when
        // the starter connects.
        world->FindObjectOfType<session::NetworkStarter>()->networkType =
            session::NetworkStarter::NetworkType::Client;
        world->Get<platform::NetworkManager>().SetConnectionData("127.0.0.1", port);
    }
    platform::NetworkManager& net() { return world->Get<platform::NetworkManager>(); }
    // Samples the hint on screen after a frame. It does nothing while the UI or its hint is
    // absent, and it compares whole strings, so changed wording in the game would leave the flags
    // false.
    void Note() {
        platform::World::Scope scope(*world);
        auto* ui = presentation::UIUpdater::Instance();
        if (!ui || !ui->serverHint) return;
        lastHint = ui->serverHint->text;
        sawStart |= lastHint == "回合开始！";
        sawCtWin |= lastHint == "反恐精英获得胜利！";
    }
    // None until this client has its own PlayerInfo, so a caller must wait before it trusts the
    // answer.
    common::Team Side() {
        platform::World::Scope scope(*world);
        auto* r = session::PlayerInfo::ClientInstance();
        return r ? r->teamSide.Value() : common::Team::None;
    }
    // Null until the server has given this client a player object. The tests look it up again at
    // each use instead of keeping the pointer.
    platform::GameObject* Own() {
        platform::World::Scope scope(*world);
        auto* no = net().GetPlayerNetworkObject(net().LocalClientId());
        return no ? &no->gameObject() : nullptr;
    }
};

// Steps the clients together, each by a fixed 1/60 s, and notes the hint straight after its frame
// so that `done` judges fresh flags. A test that stops calling this also stops the clients'
// networking.
bool RunClients(std::vector<RetakeClient*> clients, const std::function<bool()>& done, double seconds) {
    return e2e::RunRealTime(
        [&] {
            for (auto* c : clients) {
                c->world->Frame(1.0 / 60);
                c->Note();
            }
        },
        done, seconds);
}

// The dedicated server on `port` with short rounds (its assets only: the clients load the game's own).
std::unique_ptr<e2e::ChildProcess> StartFastServer(uint16_t port) {
    // The counter-terrorist walks to the bomb at running speed from the farthest start, in real time,
    // on a machine that may be slow: the bomb waits long enough for that walk and the defuse.
    const std::string assets = e2e::FastRetakeAssets(e2e::ScratchFolder("match"), 40);
    // EXPECT and not ASSERT, because ASSERT can only return from a void function. The failure is
    // recorded and the server is still started.
    EXPECT_FALSE(assets.empty())
        << "the retake scene or the bomb no longer has the timings the test shortens";
    // The child inherits the environment at its start, so the variable is changed only around that
    // start, and the client worlds made later in this process do not see the short timings.
    const char* old = std::getenv("VELKOR_ASSETS");
    // Copied before setenv, which may invalidate the text getenv pointed to. Afterwards `old` only
    // tells a variable that was unset from one that was empty.
    const std::string saved = old ? old : "";
    ::setenv("VELKOR_ASSETS", assets.c_str(), 1);
    auto server = std::make_unique<e2e::ChildProcess>(
        VELKOR_SERVER_BINARY, std::vector<std::string>{"-mode", "retake", "-min", "2", "-port",
                                                       std::to_string(port), "-url", "127.0.0.1:9/none"});
    if (old)
        ::setenv("VELKOR_ASSETS", saved.c_str(), 1);
    else
        ::unsetenv("VELKOR_ASSETS");
    return server;
}

}  // namespace

// Each phase waits with its own limit, so a failure shows where the round got stuck: connecting,
// round start, own character, walk, defuse, win. Later phases dereference what earlier ones have
// waited for.
TEST(RetakeRound, TwoUdpClientsPlayARoundThatTheCounterTerroristWinsByDefusing) {
    const uint16_t port = e2e::PickPort(31);
    auto started = StartFastServer(port);
    e2e::ChildProcess& server = *started;
    ASSERT_TRUE(server.WaitFor("server start on port")) << server.Output();
    // Declared after the process, so both client worlds are destroyed before it.
    RetakeClient a(port, "a"), b(port, "b");
    for (RetakeClient* c : {&a, &b}) {
        platform::World::Scope scope(*c->world);
        c->world->Frame(1.0 / 60);  // the starter connects in its first frame
    }
    ASSERT_TRUE(RunClients(
        {&a, &b}, [&] { return a.net().IsConnectedClient() && b.net().IsConnectedClient(); }, 10))
        << server.Output();
    // Countdown 3 s, freeze 2 s.
    ASSERT_TRUE(RunClients(
        {&a, &b}, [&] { return a.sawStart && b.sawStart; }, 25))
        << server.Output();
    // The test does not assume who gets which side. If a is not the counter-terrorist, b is taken
    // unchecked, and the next line catches the case where b is not one either.
    RetakeClient* ct = a.Side() == common::Team::CounterTerrorists ? &a : &b;
    ASSERT_EQ(ct->Side(), common::Team::CounterTerrorists);
    // The path search and the walk below use Own() without a null check, so the character must
    // exist first.
    ASSERT_TRUE(RunClients(
        {&a, &b}, [&] { return ct->Own() != nullptr; }, 5));

    // The counter-terrorist walks next to the bomb round the walls, no faster than it can run (the
    // server refuses a jump), and defuses it.
    std::vector<common::Vec2> path;
    {
        // The braces close this scope before RunClients steps both worlds again.
        platform::World::Scope scope(*ct->world);
        platform::GameObject* bomb = ct->world->FindWithTag("Bomb");
        ASSERT_NE(bomb, nullptr);
        const bots::NavGrid grid =
            bots::NavGrid::Build(*ct->world,
                                 platform::LayerMask::Of(platform::Layers::Walls) |
                                     platform::LayerMask::Of(platform::Layers::Obstacles),
                                 0.25f, 0.3f);
        // The goal is half a unit beside the bomb, not its centre. An empty path means that no way
        // was found, and the walk would then count as finished at once.
        path = grid.FindPath(ct->Own()->transform().position().xy(),
                             bomb->transform().position().xy() + common::Vec2{0.5f, 0});
    }
    ASSERT_FALSE(path.empty());
    // Lives outside the callback, so progress along the path carries over from one poll to the
    // next.
    size_t next = 0;
    // The walking is done inside the `done` callback: each poll moves the character one step and
    // then reports whether the last waypoint is reached.
    ASSERT_TRUE(RunClients(
        {&a, &b},
        [&] {
            platform::World::Scope scope(*ct->world);
            platform::Transform& own = ct->Own()->transform();
            common::Vec2 at = own.position().xy();
            // The step is a distance budget of 2.5/60, about 0.042, spent across waypoints so that
            // corners cost no time. With a waypoint 0.01 away, that point is taken and 0.032
            // remains; if the next is 0.25 away, the character goes about 0.127 of the way to it.
            for (float step = 2.5f / 60; next < path.size() && step > 0;) {
                const common::Vec2 d = path[next] - at;
                const float length = d.Length();
                // Also covers a waypoint at the current position. The division below therefore
                // only runs with a length greater than the step, never zero.
                if (length <= step) {
                    at = path[next++];
                    step -= length;
                } else {
                    at = at + d * (step / length);
                    step = 0;
                }
            }
            // Written once after the loop, so passing several waypoints in one poll is still a
            // single move within the budget.
            own.SetPosition(at);
            return next >= path.size();
        },
        30));
    // The server must have seen the character arrive before it lets the defuse start: ask until it does.
    double asked = -1;
    ASSERT_TRUE(RunClients(
        {&a, &b},
        [&] {
            platform::World::Scope scope(*ct->world);
            // Looked up at each poll, since the character may be gone. The wait then goes on until
            // its limit instead of crashing.
            auto* defusing = ct->Own() ? ct->Own()->GetComponent<character::BombDefusing>() : nullptr;
            if (!defusing) return false;
            if (defusing->isDefusing()) return true;
            // Asks at most about every 0.3 s of the client's world time. `asked` starts at -1, so
            // the first poll asks at once: at time 8.0 the difference is 9.0, and the next request
            // waits until just after 8.3.
            if (ct->world->time() - asked > 0.3) {
                asked = ct->world->time();
                // A call to the server gives no answer here; success is seen when isDefusing turns
                // true in a later poll.
                defusing->StartDefuseServerRpc();
            }
            return false;
        },
        5))
        << server.Output();
    // Both clients must have shown the winning hint, not just the one that defused.
    EXPECT_TRUE(RunClients(
        {&a, &b}, [&] { return a.sawCtWin && b.sawCtWin; }, 10))
        << server.Output();
}

TEST(RetakeRound, AnUnknownModeOrMapStopsTheServerWithItsName) {
    const std::tuple<std::vector<std::string>, std::string> cases[] = {
        {{"-mode", "deathmatch"}, "invalid value for -mode: \"deathmatch\" (expected retake or respawn)"},
        {{"-map", "dust"}, "invalid value for -map: \"dust\" (the maps are depot, foundry)"},
    };
    for (const auto& [args, message] : cases) {
        e2e::ChildProcess bad(VELKOR_SERVER_BINARY, args);
        // Waits for the process to end by itself with status 2. The output is read after that,
        // when the message has been written.
        EXPECT_EQ(bad.Wait(10), 2);
        EXPECT_NE(bad.Output().find(message), std::string::npos) << bad.Output();
    }
}
