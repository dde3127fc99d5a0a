// Bots play whole matches over a phone network (10 % loss, 300 ± 50 ms): running, sprinting,
// squatting, through doorways, respawned at every round start. None of their moves is ever refused
// as too fast or through a wall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "sim/simulator.h"

namespace {

struct Played {
    sim::SimSummary summary;
    uint64_t refusedPoses = 0;
};

Played Play(const std::vector<std::string>& args) {
    std::string error;
    auto options = sim::ParseSimOptions(args, error);
    EXPECT_TRUE(options) << error;
    Played p;
    if (!options) return p;
    sim::Simulator simulator(*options, nullptr);
    p.summary = simulator.Run();
    p.refusedPoses = simulator.server().Get<platform::NetworkManager>().stats().refusedPoses;
    return p;
}

}  // namespace

TEST(FairPlay, BotsOverALossyLateNetworkNeverHaveAMoveRefused) {
    for (const char* mode : {"retake", "respawn"}) {
        SCOPED_TRACE(mode);
        const Played p = Play({"-mode", mode, "-players", "6", "-seed", "5", "-duration", "80", "-latency",
                               "300", "-jitter", "50", "-loss", "0.1"});
        EXPECT_GT(p.summary.kills, 0);
        if (std::string(mode) == "retake") {
            EXPECT_GE(p.summary.rounds, 2);
        }
        EXPECT_EQ(p.refusedPoses, 0u);
    }
}
