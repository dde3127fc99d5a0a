#pragma once
// Trigger discipline: a bot fires in bursts whose length shrinks with distance and grows with skill,
// pausing between them long enough for the gun's burst count (and so its recoil and scatter) to
// start over. Semi-automatic guns get one press per shot at the gun's pace.
#include "common/random.h"

namespace bots {

struct GunTiming {
    bool fullAuto = true;
    float fireInterval = 0.1f;
    // A pause this long starts a new burst.
    float continuityFireInterval = 0.2f;
};

struct BurstPlan {
    int shots = 3;
    float pause = 0.3f;
};

// The next burst for a target `distance` units away.
BurstPlan PlanBurst(float distance, float skill, const GunTiming& gun, common::Random& random);

class Trigger {
public:
    // Called once per frame; returns whether the fire button is down this frame. While `wantFire`
    // holds, bursts follow one another (each planned by `plan` when it starts); when it drops the
    // button comes up at once, and a started pause still runs.
    template <typename Plan>
    bool Step(double now, bool wantFire, const GunTiming& gun, Plan&& plan) {
        return StepWith(now, wantFire, gun, [&] { return plan(); });
    }
    // Shots (presses, for semi-automatic guns) begun in the current burst.
    int shotsInBurst() const { return shots_; }
    bool pausing() const { return state_ == State::Pausing; }
    // Inside a burst (the button may be up between the presses of a semi-automatic gun).
    bool firing() const { return state_ == State::Firing; }
    void Reset();

private:
    enum class State { Idle, Firing, Pausing };
    template <typename F>
    bool StepWith(double now, bool wantFire, const GunTiming& gun, F&& plan);

    State state_ = State::Idle;
    double since_ = 0;
    double lastPress_ = -1e9;
    bool down_ = false;
    int shots_ = 0;
    BurstPlan plan_;
};

template <typename F>
bool Trigger::StepWith(double now, bool wantFire, const GunTiming& gun, F&& plan) {
    if (state_ == State::Pausing && now - since_ >= plan_.pause) state_ = State::Idle;
    if (!wantFire) {
        if (state_ == State::Firing) {
            state_ = State::Pausing;
            since_ = now;
        }
        down_ = false;
        return false;
    }
    if (state_ == State::Pausing) return down_ = false;
    if (state_ == State::Idle) {
        plan_ = plan();
        state_ = State::Firing;
        since_ = now;
        shots_ = 0;
        down_ = false;
    }
    if (gun.fullAuto) {
        // Held for the planned shots: the first leaves at once, then one per interval.
        const double hold = (plan_.shots - 0.5) * gun.fireInterval;
        if (now - since_ < hold) {
            if (!down_)
                shots_ = 1;
            else
                shots_ = 1 + static_cast<int>((now - since_) / gun.fireInterval);
            return down_ = true;
        }
        state_ = State::Pausing;
        since_ = now;
        return down_ = false;
    }
    // Semi-automatic: a press, a release, and the next press once the gun is ready again.
    if (down_) return down_ = false;
    if (shots_ >= plan_.shots) {
        state_ = State::Pausing;
        since_ = now;
        return false;
    }
    if (now - lastPress_ < gun.fireInterval * 1.05) return false;
    lastPress_ = now;
    ++shots_;
    return down_ = true;
}

}  // namespace bots
