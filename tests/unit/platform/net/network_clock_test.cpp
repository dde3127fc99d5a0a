// The client's server-clock estimate and reading, fed synthetic round trips and poses: a steady
// link, jitter, a server clock that drifts, and a route that changes half-way.
#include "platform/net/network_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "common/random.h"

using platform::NetworkClock;

namespace {

struct Link {
    const char* name;
    // One-way delays at a time (seconds), before jitter.
    std::function<double(double)> up, down;
    double jitter = 0;
    // The server clock runs this much faster than ours (seconds per second).
    double drift = 0;
    // Once settled, the estimate stays this close to the server clock.
    double tolerance;
};

struct Outcome {
    double worstError = 0;  // after settling
    bool estimateWentBack = false, readingWentBack = false;
    // The reading's lag behind the estimate at the end, and the round trip it measured.
    double delay = 0, rtt = 0;
};

Outcome Play(const Link& k, double seconds, double settleAfter) {
    constexpr double kFrame = 1.0 / 60, kTick = 30, kServerOffset = 1000;
    common::Random random(3);
    auto server = [&](double t) { return kServerOffset + t * (1 + k.drift); };
    auto delay = [&](const std::function<double(double)>& base, double t) {
        return std::max(0.0, base(t) + k.jitter * (2 * random.Value() - 1));
    };
    NetworkClock clock;
    clock.Start(server(0), 0);
    // Arrivals by our time: round trips (sent, server time) and poses (server stamp).
    std::multimap<double, std::pair<double, double>> pongs;
    std::multimap<double, double> poses;
    Outcome run;
    double lastEstimate = -1e300, lastReading = -1e300, nextPose = 0;
    for (double now = 0; now < seconds; now += kFrame) {
        for (auto it = pongs.begin(); it != pongs.end() && it->first <= now; it = pongs.erase(it))
            clock.AddSample(it->second.first, it->second.second, it->first);
        for (auto it = poses.begin(); it != poses.end() && it->first <= now; it = poses.erase(it))
            clock.AddLateness(now, clock.Estimate(now) - it->second);
        if (clock.SampleDue(now, kTick)) {
            const double atServer = now + delay(k.up, now);
            pongs.emplace(atServer + delay(k.down, atServer), std::make_pair(now, server(atServer)));
        }
        for (; nextPose <= now; nextPose += 1 / kTick)
            poses.emplace(nextPose + delay(k.down, nextPose), server(nextPose));
        clock.Update(now, kTick);
        const double estimate = clock.Estimate(now), reading = clock.Reading();
        run.estimateWentBack |= estimate < lastEstimate - 1e-9;
        run.readingWentBack |= reading < lastReading - 1e-9;
        lastEstimate = estimate;
        lastReading = reading;
        if (now >= settleAfter) run.worstError = std::max(run.worstError, std::fabs(estimate - server(now)));
        run.delay = estimate - reading;
    }
    run.rtt = clock.RoundTripTime();
    return run;
}

}  // namespace

TEST(NetworkClock, FollowsTheServerClockOnSteadyJitteryDriftingAndChangingLinks) {
    auto fixed = [](double d) { return [d](double) { return d; }; };
    const Link links[] = {
        {"steady", fixed(0.04), fixed(0.04), 0, 0, 0.002},
        {"uneven but steady", fixed(0.01), fixed(0.07), 0, 0, 0.031},
        {"jitter", fixed(0.05), fixed(0.05), 0.02, 0, 0.01},
        {"drift", fixed(0.03), fixed(0.03), 0.005, 0.001, 0.015},
        {"a route change", [](double t) { return t < 10 ? 0.02 : 0.12; },
         [](double t) { return t < 10 ? 0.02 : 0.12; }, 0.005, 0, 0.015},
    };
    for (const Link& k : links) {
        SCOPED_TRACE(k.name);
        // Settled well after start and, for the route change, after it too.
        const Outcome run = Play(k, 30, 20);
        EXPECT_LE(run.worstError, k.tolerance);
        EXPECT_FALSE(run.estimateWentBack);
        EXPECT_FALSE(run.readingWentBack);
        // Drawn behind the estimate by about the poses' lateness (as the estimate sees it, half the
        // round trip) and two ticks.
        const double late = (k.up(29) + k.down(29)) / 2;
        EXPECT_GT(run.delay, late + 2.0 / 30);
        EXPECT_LT(run.delay, late + k.jitter + 2.0 / 30 + 0.02);
        EXPECT_NEAR(run.rtt, k.up(29) + k.down(29), 2 * k.jitter + 0.02);
    }
}

TEST(NetworkClock, SamplesGoOutQuicklyUntilTheWindowIsFullAndOnlyOncePerTick) {
    NetworkClock clock;
    clock.Start(50, 0);
    EXPECT_DOUBLE_EQ(clock.Estimate(0), 50);
    int sent = 0;
    double now = 0;
    // The one asked for as the window fills is still due at the quick pace.
    for (; sent <= static_cast<int>(NetworkClock::kSamples); now += 0.001)
        if (clock.SampleDue(now, 30)) {
            EXPECT_TRUE(clock.AddSample(now, 50 + now, now));
            ++sent;
        }
    EXPECT_NEAR(now, NetworkClock::kSamples * NetworkClock::kFillInterval, 0.2);
    now -= 0.001;
    const double full = now;
    while (!clock.SampleDue(now, 30)) now += 0.001;
    EXPECT_NEAR(now - full, NetworkClock::kKeepInterval, 0.05);
    EXPECT_FALSE(clock.SampleDue(now, 30));
    // Answers to nothing we could have asked for are refused.
    EXPECT_FALSE(clock.AddSample(now + 1, 60, now));
    EXPECT_FALSE(clock.AddSample(now - NetworkClock::kMaxRoundTrip - 1, 60, now));
}

TEST(NetworkClock, DrawsBehindTheLatestPoseOfTheWindowWhicheverOrderTheyArrived) {
    // Poses at 60 a second with random lateness; at each check a clock fed the poses so far draws
    // behind the largest lateness of the last kLatenessWindow seconds (at most kLatenessSamples).
    constexpr double kTick = 30, kStart = 500;
    common::Random random(11);
    std::vector<std::pair<double, double>> arrivals;
    for (int i = 0; i < 1500; ++i)
        arrivals.emplace_back(i / 60.0, random.Value() < 0.02 ? 0.2 + random.Value() : 0.05 * random.Value());
    for (bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled ? "out of order" : "in order");
        for (size_t count = 1; count <= arrivals.size(); count += 37) {
            std::vector<std::pair<double, double>> fed(arrivals.begin(), arrivals.begin() + count);
            // Two neighbours swapped: an arrival stamped earlier than the one before it.
            if (shuffled && count >= 3) std::swap(fed[count / 2], fed[count / 2 + 1]);
            NetworkClock clock;
            clock.Start(kStart, 0);
            for (auto& [at, late] : fed) clock.AddLateness(at, late);
            const double now = arrivals[count - 1].first + (count % 3) * 0.9;
            clock.Update(now, kTick);
            double late = 0;  // no round trip yet: half of none
            bool any = false;
            const size_t first =
                count > NetworkClock::kLatenessSamples ? count - NetworkClock::kLatenessSamples : 0;
            for (size_t i = first; i < count; ++i)
                if (now - fed[i].first <= NetworkClock::kLatenessWindow) {
                    late = any ? std::max(late, fed[i].second) : fed[i].second;
                    any = true;
                }
            const double delay = std::max(0.0, late) + 2.0 / kTick + NetworkClock::kDelayMargin;
            EXPECT_DOUBLE_EQ(clock.Reading(), now + kStart - delay) << "after " << count << " poses";
        }
    }
}
