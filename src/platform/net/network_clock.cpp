#include "platform/net/network_clock.h"

#include <algorithm>
#include <cmath>

namespace platform {

void NetworkClock::Reset() {
    *this = NetworkClock();
}

void NetworkClock::Start(double serverTime, double now) {
    offset_ = serverTime - now;
    nextSample_ = 0;
}

bool NetworkClock::SampleDue(double now, double tickRate) {
    const auto tick = static_cast<int64_t>(std::floor(now * std::max(1.0, tickRate)));
    if (now < nextSample_ || tick == sampleTick_) return false;
    sampleTick_ = tick;
    nextSample_ = now + (samples_.size() < kSamples ? kFillInterval : kKeepInterval);
    return true;
}

bool NetworkClock::AddSample(double sent, double serverTime, double now) {
    const double rtt = now - sent;
    if (rtt < 0 || rtt > kMaxRoundTrip) return false;
    samples_.push_back({rtt, serverTime - now, serverTime - sent});
    if (samples_.size() > kSamples) samples_.erase(samples_.begin());
    samplesChanged_ = true;
    return true;
}

void NetworkClock::DropOldestLateness() {
    if (!peaks_.empty() && peaks_.front().seq == lateness_.front().seq) peaks_.pop_front();
    lateness_.pop_front();
}

void NetworkClock::AddLateness(double now, double lateness) {
    if (!lateness_.empty() && now < lateness_.back().at) {
        arrivalsOrdered_ = false;
        peaks_.clear();
    }
    const Late l{now, lateness, nextSeq_++};
    lateness_.push_back(l);
    if (arrivalsOrdered_) {
        // An older entry no later than this one can never be the largest again: it leaves first.
        while (!peaks_.empty() && peaks_.back().lateness <= lateness) peaks_.pop_back();
        peaks_.push_back(l);
    }
    if (lateness_.size() > kLatenessSamples) DropOldestLateness();
}

void NetworkClock::Update(double now, double tickRate) {
    const double dt = lastUpdate_ < 0 ? 0 : now - lastUpdate_;
    lastUpdate_ = now;
    if (!samples_.empty()) {
        if (samplesChanged_) {
            samplesChanged_ = false;
            // Each round trip bounds the offset from both sides; the tightest bounds of recent ones
            // meet at the estimate (the fastest trips each way decide it, not the average queueing).
            std::vector<double> rtts;
            rtts.reserve(samples_.size());
            double lower = -1e300, upper = 1e300;
            for (auto& c : samples_) {
                rtts.push_back(c.rtt);
                lower = std::max(lower, c.lower);
                upper = std::min(upper, c.upper);
            }
            std::nth_element(rtts.begin(), rtts.begin() + static_cast<long>(rtts.size() / 2), rtts.end());
            rtt_ = rtts[rtts.size() / 2];
            if (lower <= upper) {
                sampleTarget_ = (lower + upper) / 2;
            } else {
                // Bounds that disagree (a clock that drifted, a route that changed): the latest sample.
                sampleTarget_ = (samples_.back().lower + samples_.back().upper) / 2;
                samples_.erase(samples_.begin(), samples_.end() - 1);
                samplesChanged_ = true;  // the one left gives its own round trip next time
            }
        }
        const double target = sampleTarget_;
        const bool young = samples_.size() < kYoungSamples;
        const double diff = target - offset_;
        const double slew = young ? kReadingSlew : kEstimateSlew;
        if (diff > (young ? 0.0 : kForwardJump))
            offset_ = target;
        else
            offset_ += std::clamp(diff, -slew * dt, slew * dt);
    }
    const double estimate = now + offset_;
    // Draw far enough behind that the next pose after the drawn time has already arrived.
    double late = rtt_ / 2;
    if (arrivalsOrdered_) {
        while (!lateness_.empty() && now - lateness_.front().at > kLatenessWindow) DropOldestLateness();
        if (!peaks_.empty()) late = peaks_.front().lateness;
    } else {
        std::erase_if(lateness_, [&](const Late& l) { return now - l.at > kLatenessWindow; });
        if (!lateness_.empty()) {
            late = lateness_.front().lateness;
            for (auto& l : lateness_) late = std::max(late, l.lateness);
        }
    }
    const double delay = std::max(0.0, late) + 2.0 / std::max(1.0, tickRate) + kDelayMargin;
    const double target = estimate - delay;
    if (!readingSet_) {
        reading_ = target;
        readingSet_ = true;
    } else {
        reading_ += dt;
        const double e = target - reading_;
        if (e > kReadingJump)
            reading_ = target;
        else
            reading_ += std::clamp(e, -kReadingSlew * dt, kReadingSlew * dt);
    }
}

}  // namespace platform
