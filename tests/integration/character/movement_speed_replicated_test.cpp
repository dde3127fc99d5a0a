// The speed measurement where the pose arrives from the network: the server's reading (which gun
// scatter uses) follows the owner's run instead of jumping between 0 and twice the speed as the
// transform ticks land on some steps and not others.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "character/move_speed_calculator.h"
#include "character/movement_control.h"
#include "integration/harness/harness.h"

using namespace character;
using nettest::Harness;
using nettest::Peer;
using platform::World;

namespace {

TEST(ReplicatedSpeed, TheServerMeasuresARunningClientsCharacterNearItsSpeedAndSeesItStop) {
    Harness h({.seed = 5, .conditions = {.latency = 0.06, .jitter = 0.02, .loss = 0.02}});
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient("owner");
    platform::NetworkObject* o = nullptr;
    {
        World::Scope s(server.world());
        o = server->Instantiate("templates/character/character.json").GetComponent<platform::NetworkObject>();
        o->SpawnAsPlayerObject(owner.clientId());
    }
    const uint64_t id = o->NetworkObjectId();
    ASSERT_TRUE(h.RunUntil([&] { return owner.Find(id) != nullptr; }));
    {
        World::Scope s(owner.world());
        owner.Find<MovementControl>(id)->Move({0, 1});
    }
    h.Advance(1.5);

    std::vector<float> atServer, atOwner;
    const auto a =
        server.Find<MoveSpeedCalculator>(id)->onSpeedChange.Add([&](float v) { atServer.push_back(v); });
    const auto b =
        owner.Find<MoveSpeedCalculator>(id)->onSpeedChange.Add([&](float v) { atOwner.push_back(v); });
    h.Advance(2);
    ASSERT_GE(atServer.size(), 95u);
    // Late and lost transform packets still move single readings by up to about a third; what must
    // never happen is a running character read as standing, or as sprinting.
    double sum = 0;
    size_t close = 0;
    for (float v : atServer) {
        sum += v;
        if (v > 2 && v < 4) ++close;
    }
    EXPECT_NEAR(sum / static_cast<double>(atServer.size()), 3, 0.15);
    EXPECT_GE(close, atServer.size() * 9 / 10);
    EXPECT_GT(*std::min_element(atServer.begin(), atServer.end()), 1.5f);
    EXPECT_LT(*std::max_element(atServer.begin(), atServer.end()), 4.5f);
    // The owner simulates the body: its reading is the step's own distance.
    for (float v : atOwner) ASSERT_NEAR(v, 3, 1e-3);

    {
        World::Scope s(owner.world());
        owner.Find<MovementControl>(id)->Move({0, 0});
    }
    h.Advance(1);
    EXPECT_EQ(server.Find<MoveSpeedCalculator>(id)->speed, 0);
    server.Find<MoveSpeedCalculator>(id)->onSpeedChange.Remove(a);
    owner.Find<MoveSpeedCalculator>(id)->onSpeedChange.Remove(b);
}

}  // namespace
