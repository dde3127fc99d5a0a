#pragma once
// How well a bot aims, from its skill 0..1: how long it takes to react to an enemy it has just seen,
// how far off its first aim is and how fast that error settles, how fast it can turn, and how much of
// the gun's recoil it pulls against.
#include "common/random.h"

namespace bots {

struct AimProfile {
    // Seconds from first sight to the first aimed reaction.
    float reactionTime = 0.35f;
    // The size of the aim error at the moment of reaction, in degrees.
    float initialError = 6;
    // Seconds in which the error halves while the bot tracks the same enemy.
    float errorHalfLife = 0.3f;
    // The error that stays however long it tracks (hand shake), in degrees.
    float residualError = 1;
    // The fastest turn, in degrees per second.
    float turnSpeed = 540;
    // Share of the recoil angle pulled against (0: none, 1: all).
    float recoilPull = 0.6f;
    // Extra degrees beyond the target's own angular size within which it dares to fire.
    float fireTolerance = 2;

    static AimProfile FromSkill(float skill);
};

// The aim error of one engagement: drawn when the bot starts to track an enemy, shrinking with time.
class AimError {
public:
    // A new engagement at `now`; the error's direction and size are drawn from `random`.
    void Engage(double now, const AimProfile& profile, common::Random& random);
    // Degrees to add to the exact bearing at `now` (the residual shake included).
    float At(double now, const AimProfile& profile) const;

private:
    double start_ = 0;
    float initial_ = 0;
    float residual_ = 0;
};

// The turn (degrees, counter-clockwise positive) towards an angle `delta` away, within one frame of
// `dt` seconds at `maxSpeed`; near the goal it slows down so it does not overshoot.
float TurnStep(float delta, float maxSpeed, float dt);

}  // namespace bots
