// What waking up costs on this machine: the same work per step, run back to back and paced at the
// dedicated server's 50 steps a second. A server that sleeps between steps pays the paced figure, so
// this is the floor under its CPU per step, whatever the game does. Figures only, never a test.
//
//   wake_cost [STEPS] [PERIOD_MS]     defaults: 1500 steps, 20 ms
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One cache line each; the lines are linked in a random cycle, so every load depends on the one
// before and the figure is the memory's latency as the step finds it (hot, or cold after a sleep).
struct alignas(64) Line {
    std::size_t next;
};

std::vector<Line> MakeCycle(std::size_t count, std::mt19937& random) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), random);
    std::vector<Line> lines(count);
    for (std::size_t i = 0; i < count; ++i) lines[order[i]].next = order[(i + 1) % count];
    return lines;
}

double MicrosPerStep(const std::vector<Line>& lines, int steps, long periodNs, bool paced) {
    std::size_t at = 0, sink = 0;
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    double start = ThreadCpuSeconds();
    for (int s = 0; s < steps; ++s) {
        for (std::size_t k = 0; k < lines.size(); ++k) {
            at = lines[at].next;
            sink += at;
        }
        if (paced) {
            due.tv_nsec += periodNs;
            while (due.tv_nsec >= 1000000000L) {
                due.tv_nsec -= 1000000000L;
                ++due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
    }
    double spent = ThreadCpuSeconds() - start;
    if (sink == 1) std::puts("");  // keeps the chase from being optimised away
    return spent / steps * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int steps = argc > 1 ? std::atoi(argv[1]) : 1500;
    long periodMs = argc > 2 ? std::atol(argv[2]) : 20;
    if (steps < 1 || periodMs < 1) {
        std::fprintf(stderr, "usage: wake_cost [STEPS >= 1] [PERIOD_MS >= 1]\n");
        return 2;
    }
    std::mt19937 random(7);
    std::printf("%10s %14s %14s %12s\n", "touched", "back to back", "paced", "ns per line");
    for (std::size_t kb : {0, 16, 64, 256, 1024}) {
        std::size_t count = kb * 1024 / sizeof(Line);
        auto lines = MakeCycle(count, random);
        double hot = MicrosPerStep(lines, steps / 4 + 1, periodMs * 1000000L, false);
        double paced = MicrosPerStep(lines, steps, periodMs * 1000000L, true);
        std::printf("%7zu KB %11.1f us %11.1f us %12.1f\n", kb, hot, paced,
                    count == 0 ? 0.0 : (paced - hot) * 1000.0 / static_cast<double>(count));
    }
    return 0;
}
