// What choosing who receives which poses costs the server and saves the clients: a 10-player retake
// match over an 80 ms, 1 % loss network, 120 simulated seconds, with the interest rule (as shipped),
// without it (every client gets every pose and every footstep and shot), and with a tighter one. Counters:
// bytes per second down to each bot (transport headers included), the server's wall time per fixed step, and
// the rule's own time per step, sight lines cast per second (and questions its map table answered
// without a cast, and lines found through a wall piece without one), and the pose samples it held back.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/assets.h"
#include "platform/net/messages.h"
#include "platform/net/network_manager.h"
#include "session/sight_interest.h"
#include "sim/simulator.h"

namespace {

void BM_Interest(benchmark::State& state) {
    if (!std::getenv("VELKOR_ASSETS"))
        platform::Assets::SetRoot(std::filesystem::path(VELKOR_SOURCE_DIR) / "assets");
    // 0: no rule; 1: the rule as shipped; 2: a tighter one for comparison (the view's reach cut to
    // a wide phone's screen and its margin, sounds to where the mixer has them at a fifth); 3: the
    // rule as shipped without the map's sight table (every question cast).
    const bool withInterest = state.range(0) != 0;
    const bool tight = state.range(0) == 2;
    const bool noTable = state.range(0) == 3;
    std::string error;
    auto options = sim::ParseSimOptions({"-players", "10", "-seed", "7", "-duration", "120", "-latency", "80",
                                         "-jitter", "10", "-loss", "0.01"},
                                        error);
    if (!options) {
        state.SkipWithError(error.c_str());
        return;
    }
    double down = 0, server = 0, rule = 0, rays = 0, simulated = 0, held = 0, sent = 0, sentBytes = 0,
           fresh = 0, tableAnswers = 0, linesBlocked = 0, tablePairs = 0, tableBytes = 0, tableBuilds = 0;
    int64_t steps = 0;
    // Framed bytes by message kind: the server's to all clients, the bots' to the server.
    std::array<double, 64> downByKind{}, upByKind{}, downCount{};
    for (auto _ : state) {
        sim::Simulator simulator(*options, nullptr);
        simulator.Step();  // the server starts, and installs its rule, on its first frame
        auto& net = simulator.server().Get<platform::NetworkManager>();
        if (!withInterest) net.SetInterest(nullptr);
        if (auto* interest = session::SightInterest::Of(simulator.server())) {
            interest->timeCost = true;
            if (noTable) interest->tableCell = 0;
            if (tight) {
                interest->viewReach = 30;
                interest->hearingDistance = 36;
            }
        }
        const sim::SimSummary s = simulator.Run();
        if (auto* interest = session::SightInterest::Of(simulator.server())) {
            rule += interest->busySeconds;
            rays += static_cast<double>(interest->raysCast);
            tableAnswers += static_cast<double>(interest->tableAnswers);
            linesBlocked += static_cast<double>(interest->linesBlocked);
            tablePairs += static_cast<double>(interest->table().pairs());
            tableBytes += static_cast<double>(interest->table().bytes());
            tableBuilds += static_cast<double>(interest->tableBuilds);
        }
        const auto& st = net.stats();
        held += static_cast<double>(st.posesHeld);
        sent += static_cast<double>(st.posesSent);
        sentBytes += static_cast<double>(st.poseBytesSent);
        fresh += static_cast<double>(st.posesFresh);
        for (size_t k = 0; k < downByKind.size(); ++k) {
            downByKind[k] += static_cast<double>(st.bytesByKind[k]);
            downCount[k] += static_cast<double>(st.sentByKind[k]);
            for (size_t b = 0; b < simulator.botCount(); ++b)
                upByKind[k] += static_cast<double>(
                    simulator.bot(b).Get<platform::NetworkManager>().stats().bytesByKind[k]);
        }
        down += s.bytesDownPerClient;
        server += s.serverWallSeconds;
        steps += s.serverFixedSteps;
        simulated += s.simulatedSeconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bytes_down_per_client_per_s"] = down / n;
    state.counters["server_us_per_step"] = steps > 0 ? 1e6 * server / static_cast<double>(steps) : 0;
    state.counters["rule_us_per_step"] = steps > 0 ? 1e6 * rule / static_cast<double>(steps) : 0;
    state.counters["sight_lines_per_s"] = simulated > 0 ? rays / simulated : 0;
    // Sight questions the map's table answered without casting; the cell pairs it holds at the end.
    state.counters["table_answers_per_s"] = simulated > 0 ? tableAnswers / simulated : 0;
    // Lines of the questions left open that ran through a wall piece, so needed no cast.
    state.counters["lines_blocked_per_s"] = simulated > 0 ? linesBlocked / simulated : 0;
    state.counters["table_pairs"] = tablePairs / n;
    state.counters["table_kB"] = tableBytes / n / 1e3;
    state.counters["table_builds"] = tableBuilds / n;
    // Pose samples held back, as a share of those the clients would have had, and the bytes that
    // saves each client per second (at the average size of a sample sent).
    state.counters["poses_held_share"] = held + sent > 0 ? held / (held + sent) : 0;
    state.counters["poses_fresh_per_s"] = simulated > 0 ? fresh / simulated : 0;
    state.counters["pose_bytes_saved_per_client_per_s"] =
        simulated > 0 && sent > 0 ? held * (sentBytes / sent) / simulated / options->players : 0;
    const double perClient = simulated > 0 ? 1.0 / (simulated * options->players) : 0;
    for (size_t k = 0; k < downByKind.size(); ++k) {
        const std::string name = platform::wire::MsgName(static_cast<uint8_t>(k));
        if (downByKind[k] > 0) {
            state.counters["down_B/s_" + name] = downByKind[k] * perClient;
            state.counters["down_msgs/s_" + name] = downCount[k] * perClient;
        }
        if (upByKind[k] > 0) state.counters["up_B/s_" + name] = upByKind[k] * perClient;
    }
}
BENCHMARK(BM_Interest)
    ->ArgName("interest")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
