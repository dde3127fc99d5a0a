#pragma once
// A client's view of the server clock. From round trips (clock samples) it estimates the server's
// time now; from how late the server's poses arrive it keeps the reading, the server time of the
// poses to draw now (the estimate less an interpolation delay). A client reports the reading with
// its shots, so the server rewinds to what the client drew. Neither ever goes backwards.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace platform {

class NetworkClock {
public:
    // Round trips kept, the newest last.
    static constexpr size_t kSamples = 64;
    // Samples are asked for this often until the window is full, then often enough to follow drift.
    static constexpr double kFillInterval = 0.095;
    static constexpr double kKeepInterval = 0.195;
    // With fewer samples the estimate is young: it follows quickly, and may jump forward any amount.
    static constexpr size_t kYoungSamples = 8;
    // A grown estimate jumps forward only past this much; less, or backwards, it slews.
    static constexpr double kForwardJump = 0.1;
    // Slew rates, as fractions of real time: the reading's (also a young estimate's), the estimate's.
    static constexpr double kReadingSlew = 0.1;
    static constexpr double kEstimateSlew = 0.02;
    // The reading jumps forward past this much; less, or backwards, it slews.
    static constexpr double kReadingJump = 0.25;
    // Pose lateness is judged over this much recent time (at most kLatenessSamples samples).
    static constexpr double kLatenessWindow = 2.0;
    static constexpr size_t kLatenessSamples = 512;
    // The reading lags the latest lateness by two ticks (one lost packet still leaves a pose after
    // the drawn time) and this margin.
    static constexpr double kDelayMargin = 0.005;
    // A round trip longer than this is no answer to a sample we asked for.
    static constexpr double kMaxRoundTrip = 10;

    void Reset();
    // The welcome's server time, as it left: the estimate until the first round trip.
    void Start(double serverTime, double now);
    // Whether to ask for a sample now; at most one per tick of `tickRate`.
    bool SampleDue(double now, double tickRate);
    // A round trip: asked at `sent`, answered with the server's `serverTime`, back at `now` (all our
    // clock but the answer). False for one that cannot be ours.
    bool AddSample(double sent, double serverTime, double now);
    // A pose stamped `lateness` seconds before the estimate when it arrived at `now`.
    void AddLateness(double now, double lateness);
    // Moves the estimate and the reading on to `now`.
    void Update(double now, double tickRate);

    double Estimate(double now) const { return now + offset_; }
    double Reading() const { return reading_; }
    double RoundTripTime() const { return rtt_; }

private:
    // During one round trip the server clock minus ours lay between `lower` and `upper`.
    struct Sample {
        double rtt, lower, upper;
    };
    std::vector<Sample> samples_;
    // What the samples give, worked out again only when they change (Update runs every frame).
    bool samplesChanged_ = true;
    double sampleTarget_ = 0;
    // Recent poses: when they arrived (our time), how late, and their order of arrival. While the
    // arrival times never go back the window drops the oldest, and `peaks_` keeps the largest
    // lateness at its front (each entry the largest of those from it on); otherwise every Update
    // scans the window.
    struct Late {
        double at, lateness;
        uint64_t seq;
    };
    std::deque<Late> lateness_, peaks_;
    uint64_t nextSeq_ = 0;
    bool arrivalsOrdered_ = true;
    void DropOldestLateness();
    double offset_ = 0, reading_ = 0, rtt_ = 0, nextSample_ = 0, lastUpdate_ = -1;
    bool readingSet_ = false;
    int64_t sampleTick_ = -1;
};

}  // namespace platform
