#pragma once
// Animator: plays an animator controller on its scene object. It holds the parameter values, runs the
// state machine (transitions, state behaviours, animation events) and knows which sprite the current
// clip shows. It runs on every peer, the server included, because game rules wait on parameters that
// the animation data sets.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/anim/animator_controller.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace platform {

// Clip lengths in seconds by clip name, replacing the controller's for one animator (a gun's reload
// takes as long as that gun's data says). A clip's events and sprite keys keep their place in it:
// their times stretch with the length. In data: {"Reload": 2.7, "Fire": 0.12}.
struct ClipLengths {
    std::vector<std::pair<std::string, float>> lengths;
};

template <>
struct FieldCodec<ClipLengths> {
    static constexpr bool supported = true;
    static const char* Name() { return "clip lengths"; }
    static void Read(const Json& j, ClipLengths& out, const LoadContext& ctx);
    static bool FromValue(const Value&, ClipLengths&) { return false; }
};

class Animator : public Component {
public:
    // Data: a controller file's data path ("animators/gun_hand.json").
    AnimatorControllerRef controller;
    ClipLengths clipLengths;
    // Playback speed: a factor on every state's own speed.
    float speed = 1;

    static void Describe(TypeBuilder<Animator>& t);

    void Awake() override;
    void Update() override;

    // Plays another controller from its entry state, with its parameters at their defaults and the
    // clip lengths of `clipLengths` (lengths set in code are dropped).
    void SetController(AnimatorControllerRef c);
    // Moves the state machine on by `seconds` of game time (Update does so with the frame's time).
    void Advance(float seconds);

    // ---- parameters. An unknown name or a parameter of another type is reported once and changes
    // nothing; getters then return false or 0.
    void SetBool(std::string_view name, bool value);
    void SetFloat(std::string_view name, float value);
    void SetInt(std::string_view name, int32_t value);
    // A set trigger stays set until a transition that tests it fires (or it is reset).
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    bool GetBool(std::string_view name) const;
    float GetFloat(std::string_view name) const;
    int32_t GetInt(std::string_view name) const;
    bool IsTriggerSet(std::string_view name) const;
    bool HasParameter(std::string_view name) const;

    // ---- where the state machine is. Before the first update no state has been entered.
    bool hasState() const { return state_ >= 0; }
    // The current state's path ("Attack/Strike"); "" before the first update.
    const std::string& currentState() const;
    bool IsInState(std::string_view path) const { return hasState() && currentState() == path; }
    // Seconds of clip time spent in the current state (not wrapped for looping clips).
    double stateTime() const { return stateTime_; }
    // 1 at the end of the clip's first pass.
    float normalizedTime() const;
    // The sprite the current clip shows now, "" when it has no sprite keys.
    std::string_view currentSprite() const;

    // ---- clip lengths (seconds) for this animator.
    float ClipLength(std::string_view clip) const;
    // False (and nothing changes) for an unknown clip or a negative or non-finite length.
    bool SetClipLength(std::string_view clip, float seconds);

private:
    struct ParamValue {
        float f = 0;
        int32_t i = 0;
        bool b = false;
    };

    // The forms that data wiring calls.
    void SetTriggerOperation(const std::string& name) { SetTrigger(name); }
    void ResetTriggerOperation(const std::string& name) { ResetTrigger(name); }

    void Bind();
    int Param(std::string_view name, AnimatorParameterType type, const char* use) const;
    bool ConditionsHold(const AnimatorTransition& t) const;
    double ExitPoint(const AnimatorTransition& t) const;
    double ClipLen() const;
    double NextEventTime() const;
    bool TryTransition();
    void ChangeState(int to);
    void EnterFirstState();
    void EnterState(int to, int from, uint64_t generation);
    void FireDueEvents();
    bool Stale(uint64_t generation) const { return generation != generation_; }

    AnimatorControllerRef bound_;
    std::vector<ParamValue> values_;
    std::vector<float> clipLength_;  // per clip, this animator's
    int state_ = -1;
    double stateTime_ = 0;
    // The next event to fire: event `eventIndex_` of pass `eventLoop_` through the clip.
    int64_t eventLoop_ = 0;
    size_t eventIndex_ = 0;
    // Transitions already taken at the current instant, so a cycle of transitions cannot spin.
    std::vector<const AnimatorTransition*> takenNow_;
    // Bumped whenever the controller or state is replaced from outside, so a running Advance stops.
    uint64_t generation_ = 0;
};

}  // namespace platform
