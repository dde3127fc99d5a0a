#pragma once
// What a bot's skill (0..1) means: one table of every trait it sets, each given by its value at
// skill 0 and at skill 1 (linear between), and the skills from which a habit starts.
#include "common/vec.h"

namespace bots {

// A trait that changes with skill: its value at skill 0 and at skill 1.
struct SkillScale {
    float atZero;
    float atOne;
    float At(float skill) const { return common::Lerp(atZero, atOne, skill); }
};

struct SkillTable {
    // Aim (AimProfile).
    SkillScale reactionTime{0.6f, 0.15f};   // seconds from first sight to the first aimed reaction
    SkillScale initialError{14.0f, 2.5f};   // degrees off at the reaction
    SkillScale errorHalfLife{0.6f, 0.12f};  // seconds in which that error halves
    SkillScale residualError{3.0f, 0.4f};   // degrees that stay (hand shake)
    SkillScale turnSpeed{240.0f, 900.0f};   // degrees per second
    SkillScale recoilPull{0.15f, 0.95f};    // share of the recoil pulled against
    SkillScale fireTolerance{4.0f, 1.0f};   // degrees beyond the target's size it dares to fire at
    // Trigger (PlanBurst): seconds of dithering after the recoil has reset, before the next burst.
    SkillScale burstDither{0.35f, 0.05f};

    // Habits in a fight, from these skills up: standing still while the trigger is down (below it the
    // bot strafes at full speed as it shoots; from it, at `skilledStrafe` between bursts) and
    // squatting for long bursts at range (above it).
    float standsToFire = 0.35f;
    float skilledStrafe = 0.7f;
    float squatsAtRange = 0.4f;
};

inline constexpr SkillTable kSkill{};

}  // namespace bots
