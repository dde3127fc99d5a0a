/*
 * Runs the state machine of one animator. Bind copies the controller's parameter defaults and clip
 * lengths into arrays of this animator, which share the controller's indices. Advance then moves
 * clip time from one moment of interest to the next, taking transitions and firing events at each.
 * Behaviours and event receivers are called in the middle of this and may swap the controller;
 * Bind raises generation_, so code that calls out compares the number afterwards and unwinds if it
 * changed.
 */
#include "platform/anim/animator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/anim/state_behaviour.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace platform {

namespace {
// Points of interest (events, exit times, transitions) one update may pass; more means a clip far too
// short for the step, and the rest of the step is dropped rather than spinning.
constexpr int kMaxStepsPerUpdate = 10000;
}  // namespace

void FieldCodec<ClipLengths>::Read(const Json& j, ClipLengths& out, const LoadContext& ctx) {
    if (!j.is_object()) ctx.Fail("expected an object of clip lengths in seconds by clip name");
    // Collected in a local and moved over at the end, so the result replaces earlier lengths and
    // does not merge with them.
    ClipLengths read;
    for (auto& [name, v] : j.items()) {
        // The type test must come first, since the other two convert the value. Zero is a valid
        // length.
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
            ctx.Fail("the length of clip \"" + name + "\" must be a number of seconds, zero or more");
        read.lengths.emplace_back(name, v.get<float>());
    }
    out = std::move(read);
}

void Animator::Describe(TypeBuilder<Animator>& t) {
    t.Field("controller", &Animator::controller)
        .Field("clipLengths", &Animator::clipLengths)
        .Field("speed", &Animator::speed)
        .Operation("SetTrigger", &Animator::SetTriggerOperation)
        .Operation("ResetTrigger", &Animator::ResetTriggerOperation);
}
VELKOR_COMPONENT(Animator);

void Animator::Awake() {
    // No state is entered here; the first Advance does that.
    Bind();
}

void Animator::Update() {
    Advance(world().deltaTime());
}

void Animator::SetController(AnimatorControllerRef c) {
    controller = std::move(c);
    Bind();
}

// Puts the animator back to the point before its first state: parameters at their defaults, clip
// lengths from the controller and then from clipLengths, no current state. The next Advance enters
// the entry state. With no controller the arrays stay empty.
void Animator::Bind() {
    ++generation_;
    // Must be set before SetClipLength is called below, because that method calls Bind again while
    // controller and bound_ differ.
    bound_ = controller;
    values_.clear();
    clipLength_.clear();
    state_ = -1;
    stateTime_ = 0;
    eventLoop_ = 0;
    eventIndex_ = 0;
    takenNow_.clear();
    if (!bound_) return;
    values_.reserve(bound_->parameters.size());
    for (const AnimatorParameter& p : bound_->parameters)
        values_.push_back({p.defaultFloat, p.defaultInt, p.defaultBool});
    // One length per clip in controller order; all must be in place before the overrides below are
    // applied by index.
    for (const AnimationClip& c : bound_->clips) clipLength_.push_back(c.length);
    for (auto& [name, seconds] : clipLengths.lengths)
        if (!SetClipLength(name, seconds))
            world().log().Error(fmt::format("Animator on \"{}\": clipLengths names no clip \"{}\" of {}",
                                            gameObject().name, name, bound_->path));
}

// ---------------------------------------------------------------- parameters

int Animator::Param(std::string_view name, AnimatorParameterType type, const char* use) const {
    // Even a getter can rebind here, which drops values set under the former controller. A setter
    // called right after the field was replaced writes to the new one, and its value lasts,
    // because Advance then sees no difference.
    if (controller != bound_) const_cast<Animator*>(this)->Bind();  // the field was replaced directly
    Log& log = world().log();
    if (!bound_) {
        log.WarningOnce(fmt::format("animator-none:{}:{}", gameObject().name, name),
                        fmt::format("Animator on \"{}\" has no controller; {} \"{}\" ignored",
                                    gameObject().name, use, name));
        return -1;
    }
    int i = bound_->FindParameter(name);
    if (i < 0) {
        // The key holds the controller's path and not the object's name, so many objects sharing a
        // controller report a missing parameter once between them.
        log.WarningOnce(fmt::format("animator-param:{}:{}", bound_->path, name),
                        fmt::format("Animator on \"{}\": {} has no parameter \"{}\"; {} ignored",
                                    gameObject().name, bound_->path, name, use));
        return -1;
    }
    AnimatorParameterType actual = bound_->parameters[static_cast<size_t>(i)].type;
    if (actual != type) {
        log.WarningOnce(
            fmt::format("animator-type:{}:{}:{}", bound_->path, name, use),
            fmt::format("Animator on \"{}\": parameter \"{}\" of {} is a {}, not a {}; {} ignored",
                        gameObject().name, name, bound_->path, AnimatorParameterTypeName(actual),
                        AnimatorParameterTypeName(type), use));
        return -1;
    }
    // Valid as an index into values_, as Bind adds one value for each parameter in the same order.
    return i;
}

void Animator::SetBool(std::string_view name, bool value) {
    if (int i = Param(name, AnimatorParameterType::Bool, "SetBool"); i >= 0)
        values_[static_cast<size_t>(i)].b = value;
}
void Animator::SetFloat(std::string_view name, float value) {
    if (int i = Param(name, AnimatorParameterType::Float, "SetFloat"); i >= 0)
        values_[static_cast<size_t>(i)].f = value;
}
void Animator::SetInt(std::string_view name, int32_t value) {
    if (int i = Param(name, AnimatorParameterType::Int, "SetInt"); i >= 0)
        values_[static_cast<size_t>(i)].i = value;
}
void Animator::SetTrigger(std::string_view name) {
    // Triggers share the b field with bools; the type check in Param keeps SetBool from setting a
    // trigger. TryTransition clears the value when a transition that tests it is taken.
    if (int i = Param(name, AnimatorParameterType::Trigger, "SetTrigger"); i >= 0)
        values_[static_cast<size_t>(i)].b = true;
}
void Animator::ResetTrigger(std::string_view name) {
    if (int i = Param(name, AnimatorParameterType::Trigger, "ResetTrigger"); i >= 0)
        values_[static_cast<size_t>(i)].b = false;
}
bool Animator::GetBool(std::string_view name) const {
    int i = Param(name, AnimatorParameterType::Bool, "GetBool");
    return i >= 0 && values_[static_cast<size_t>(i)].b;
}
float Animator::GetFloat(std::string_view name) const {
    int i = Param(name, AnimatorParameterType::Float, "GetFloat");
    return i >= 0 ? values_[static_cast<size_t>(i)].f : 0.0f;
}
int32_t Animator::GetInt(std::string_view name) const {
    int i = Param(name, AnimatorParameterType::Int, "GetInt");
    return i >= 0 ? values_[static_cast<size_t>(i)].i : 0;
}
bool Animator::IsTriggerSet(std::string_view name) const {
    int i = Param(name, AnimatorParameterType::Trigger, "IsTriggerSet");
    return i >= 0 && values_[static_cast<size_t>(i)].b;
}
bool Animator::HasParameter(std::string_view name) const {
    // Asks the controller field itself, so the answer is right before a rebind, and a missing name
    // is not logged.
    return controller && controller->FindParameter(name) >= 0;
}

// ---------------------------------------------------------------- clips

float Animator::ClipLength(std::string_view clip) const {
    if (!bound_) return 0;
    int c = bound_->FindClip(clip);
    // 0 means an unknown clip as well as a clip of zero length.
    return c < 0 ? 0.0f : clipLength_[static_cast<size_t>(c)];
}

bool Animator::SetClipLength(std::string_view clip, float seconds) {
    if (controller != bound_) Bind();
    if (!bound_ || !std::isfinite(seconds) || seconds < 0) return false;
    int c = bound_->FindClip(clip);
    if (c < 0) return false;
    // A playing clip has its time scaled with the length: 1 s into a 2 s clip becomes 1 * 3 / 2 =
    // 1.5 s when the length is set to 3. The event cursor needs no change, since NextEventTime
    // works out its times from the current length. An old length of 0 gives no ratio, so the time
    // is left alone.
    float& len = clipLength_[static_cast<size_t>(c)];
    // A clip that is playing keeps its place in it.
    if (state_ >= 0 && bound_->states[static_cast<size_t>(state_)].clip == c && len > 0)
        stateTime_ *= static_cast<double>(seconds) / len;
    len = seconds;
    return true;
}

double Animator::ClipLen() const {
    // Indexes without checks: call it only with a bound controller and a current state.
    return clipLength_[static_cast<size_t>(bound_->states[static_cast<size_t>(state_)].clip)];
}

// ---------------------------------------------------------------- state queries

const std::string& Animator::currentState() const {
    // Static, so that the returned reference stays valid when there is no state.
    static const std::string none;
    return state_ >= 0 && bound_ ? bound_->states[static_cast<size_t>(state_)].path : none;
}

float Animator::normalizedTime() const {
    if (state_ < 0) return 0;
    double len = ClipLen();
    // Passes add up: 5 s into a looping 2 s clip gives 2.5. A clip of zero length counts as
    // finished.
    return len > 0 ? static_cast<float>(stateTime_ / len) : 1.0f;
}

std::string_view Animator::currentSprite() const {
    if (state_ < 0) return {};
    const AnimationClip& clip =
        bound_->clips[static_cast<size_t>(bound_->states[static_cast<size_t>(state_)].clip)];
    if (clip.sprites.empty()) return {};
    const double len = ClipLen();
    // Key times are authored for the controller's clip length. If a 1 s clip is stretched to 2 s,
    // scale is 2 and a key at 0.4 shows from 0.8 s on.
    const double scale = clip.length > 0 ? len / clip.length : 1;
    // A looping clip wraps, so 5 s into a 2 s clip looks up 1 s; one that does not loop holds at
    // its end.
    const double t = clip.loop && len > 0 ? std::fmod(stateTime_, len) : std::min(stateTime_, len);
    // The first sprite also covers the time before its own key.
    const SpriteKeyframe* shown = &clip.sprites.front();
    for (const SpriteKeyframe& k : clip.sprites)
        if (k.time * scale <= t) shown = &k;
    return shown->sprite;
}

// ---------------------------------------------------------------- the state machine

bool Animator::ConditionsHold(const AnimatorTransition& t) const {
    // All conditions must hold; a transition without conditions passes, which lets an exit time
    // alone decide.
    for (const AnimatorCondition& c : t.conditions) {
        const ParamValue& v = values_[static_cast<size_t>(c.parameter)];
        const bool isInt =
            bound_->parameters[static_cast<size_t>(c.parameter)].type == AnimatorParameterType::Int;
        bool ok = false;
        switch (c.mode) {
            case ConditionMode::If:
                // Reads bools and triggers alike.
                ok = v.b;
                break;
            case ConditionMode::IfNot:
                ok = !v.b;
                break;
            case ConditionMode::Greater:
                ok = isInt ? v.i > c.intThreshold : v.f > c.threshold;
                break;
            case ConditionMode::Less:
                ok = isInt ? v.i < c.intThreshold : v.f < c.threshold;
                break;
            case ConditionMode::Equals:
                // Equals and NotEqual compare only the integer value, whatever the parameter's
                // type.
                ok = v.i == c.intThreshold;
                break;
            case ConditionMode::NotEqual:
                ok = v.i != c.intThreshold;
                break;
        }
        if (!ok) return false;
    }
    return true;
}

double Animator::ExitPoint(const AnimatorTransition& t) const {
    // Measured in the unwrapped time of the state: with a 2 s clip, an exit time of 0.75 is 1.5 s
    // and 2.5 is 5 s, in the third pass. Once that point is passed, the transition stays open for
    // as long as the state lasts.
    return static_cast<double>(t.exitTime) * ClipLen();
}

double Animator::NextEventTime() const {
    const AnimationClip& clip =
        bound_->clips[static_cast<size_t>(bound_->states[static_cast<size_t>(state_)].clip)];
    // Infinity lets Advance take a plain minimum when no event is left.
    if (eventIndex_ >= clip.events.size()) return std::numeric_limits<double>::infinity();
    const double len = ClipLen();
    const double scale = clip.length > 0 ? len / clip.length : 1;
    // For a clip authored at 2 s and stretched to 3 s, an event at 1 s in pass 2 is due at 2 * 3 +
    // 1 * 1.5 = 7.5 s.
    return static_cast<double>(eventLoop_) * len + clip.events[eventIndex_].time * scale;
}

// Fires, in order, each event whose time the state has reached. An event is offered to every
// component on the object, not just the first that accepts it.
void Animator::FireDueEvents() {
    const uint64_t gen = generation_;
    const AnimationClip& clip =
        bound_->clips[static_cast<size_t>(bound_->states[static_cast<size_t>(state_)].clip)];
    while (eventIndex_ < clip.events.size() && NextEventTime() <= stateTime_) {
        const AnimationEvent& e = clip.events[eventIndex_];
        // Move the cursor first: the call may change parameters or the state.
        if (++eventIndex_ == clip.events.size() && clip.loop && ClipLen() > 0) {
            // Only a looping clip longer than zero starts over. At zero length every pass would be
            // due at once and this loop would not end.
            eventIndex_ = 0;
            ++eventLoop_;
        }
        // A copy of the list, because an operation may add or remove components; those gone by
        // their turn are skipped below.
        std::vector<Ref<Component>> receivers;
        for (auto& c : gameObject().components()) receivers.emplace_back(c.get());
        bool received = false;
        for (Ref<Component>& r : receivers) {
            Component* c = r.get();
            if (!c) continue;
            try {
                received |= Registry::CallOperation(*c, e.operation, e.argument);
            } catch (const std::exception& ex) {
                // An operation that threw did exist, so the warning about a missing one must not
                // follow.
                received = true;
                world().log().Error(fmt::format("animation event {} of clip \"{}\" on \"{}\" failed: {}",
                                                e.operation, clip.name, gameObject().name, ex.what()));
            }
        }
        if (!received)
            world().log().WarningOnce(
                fmt::format("animator-event:{}:{}:{}", bound_->path, clip.name, e.operation),
                fmt::format(
                    "animation event of clip \"{}\" ({}) on \"{}\": no component has an operation {} for "
                    "this argument",
                    clip.name, bound_->path, gameObject().name, e.operation));
        // After a rebind, clip and the cursor no longer belong together, so the remaining events
        // are dropped.
        if (Stale(gen) || !IsAlive()) return;
    }
}

// Takes at most one transition at the current instant. Any-state transitions are tried before the
// state's own, and within a list the first eligible one wins. True also when a callback rebound
// the controller during the change, so the caller must check for staleness.
bool Animator::TryTransition() {
    const AnimatorState& st = bound_->states[static_cast<size_t>(state_)];
    auto eligible = [&](const AnimatorTransition& t, bool anyState) {
        if (anyState && t.target == state_ && !t.canTransitionToSelf) return false;
        // With unconditional transitions A to B and B to A, both are taken once, then A to B is
        // refused and time can move on.
        if (std::find(takenNow_.begin(), takenNow_.end(), &t) != takenNow_.end()) return false;
        if (t.hasExitTime && stateTime_ < ExitPoint(t)) return false;
        return ConditionsHold(t);
    };
    const AnimatorTransition* chosen = nullptr;
    for (const AnimatorTransition& t : bound_->anyStateTransitions)
        if (eligible(t, true)) {
            chosen = &t;
            break;
        }
    if (!chosen)
        for (const AnimatorTransition& t : st.transitions)
            if (eligible(t, false)) {
                chosen = &t;
                break;
            }
    if (!chosen) return false;
    // The transition consumes the triggers it tested.
    for (const AnimatorCondition& c : chosen->conditions)
        if (bound_->parameters[static_cast<size_t>(c.parameter)].type == AnimatorParameterType::Trigger)
            values_[static_cast<size_t>(c.parameter)].b = false;
    // This and the clearing of triggers come before ChangeState, whose callbacks may rebind and
    // refill values_ for another controller. A trigger set by a callback during the change also
    // survives this way.
    takenNow_.push_back(chosen);
    ChangeState(chosen->target);
    return true;
}

void Animator::ChangeState(int to) {
    const uint64_t gen = generation_;
    const AnimatorController& c = *bound_;
    // state_ keeps naming the old state while the exit callbacks run; EnterState is what changes
    // it.
    const int from = state_;
    const AnimatorState& left = c.states[static_cast<size_t>(from)];

    // Leaving: the state's own behaviours, then those of its machines from the innermost out.
    for (auto& b : left.behaviours) {
        b->OnStateExit(*this, left);
        if (Stale(gen)) return;
    }
    // Runs down to machine 0, unlike the loop below, which never reports an exit for machine 0.
    for (int m = left.machine; m >= 0; m = c.machines[static_cast<size_t>(m)].parent)
        for (auto& b : c.machines[static_cast<size_t>(m)].behaviours) {
            b->OnStateExit(*this, left);
            if (Stale(gen)) return;
        }
    // Stops at the first machine that also holds the target. With machine 2 inside 1, going from a
    // state in 2 to one directly in 1 exits only machine 2.
    for (int m = left.machine; m > 0 && !c.MachineContains(m, to);
         m = c.machines[static_cast<size_t>(m)].parent)
        for (auto& b : c.machines[static_cast<size_t>(m)].behaviours) {
            b->OnStateMachineExit(*this, c.machines[static_cast<size_t>(m)]);
            if (Stale(gen)) return;
        }

    EnterState(to, from, gen);
}

// Entering: the machines newly entered from the outermost in, the state's own behaviours, then
// those of its machines from the innermost out. `from` is -1 when no state was left.
void Animator::EnterState(int to, int from, uint64_t gen) {
    const AnimatorController& c = *bound_;
    // State, time and event cursor are set before any callback, so behaviours that query the
    // animator already see the new state at time 0.
    state_ = to;
    stateTime_ = 0;
    eventLoop_ = 0;
    eventIndex_ = 0;
    const AnimatorState& entered = c.states[static_cast<size_t>(to)];
    // Walking up the parents gives the innermost machine first, hence the reversed loop that
    // follows.
    std::vector<int> enteredMachines;
    for (int m = entered.machine; m > 0 && (from < 0 || !c.MachineContains(m, from));
         m = c.machines[static_cast<size_t>(m)].parent)
        enteredMachines.push_back(m);
    for (auto it = enteredMachines.rbegin(); it != enteredMachines.rend(); ++it)
        for (auto& b : c.machines[static_cast<size_t>(*it)].behaviours) {
            b->OnStateMachineEnter(*this, c.machines[static_cast<size_t>(*it)]);
            if (Stale(gen)) return;
        }
    for (auto& b : entered.behaviours) {
        b->OnStateEnter(*this, entered);
        if (Stale(gen)) return;
    }
    for (int m = entered.machine; m >= 0; m = c.machines[static_cast<size_t>(m)].parent)
        for (auto& b : c.machines[static_cast<size_t>(m)].behaviours) {
            b->OnStateEnter(*this, entered);
            if (Stale(gen)) return;
        }
    // Fires events placed at time 0 on entry, even if the update has no time left to spend.
    FireDueEvents();
}

void Animator::EnterFirstState() {
    EnterState(bound_->entryState, -1, generation_);
}

// Spends the given time in steps. Each step first takes a transition if one is open, and otherwise
// moves clip time to the next event, exit point or the end of the step. It normally returns once
// no transition is open and no time is left.
void Animator::Advance(float seconds) {
    if (controller != bound_) Bind();
    if (!bound_ || bound_->entryState < 0) return;
    // Read after the rebind above, so that only swaps made by callbacks count as stale.
    const uint64_t gen = generation_;
    const AnimatorControllerRef keep = bound_;  // a behaviour or event may swap the controller
    if (state_ < 0) {
        EnterFirstState();
        if (Stale(gen)) return;
    }
    takenNow_.clear();
    // Negative, infinite or NaN input counts as no time, yet open transitions are still taken.
    double remaining = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    for (int step = 0; step < kMaxStepsPerUpdate; ++step) {
        if (TryTransition()) {
            if (Stale(gen)) return;
            continue;
        }
        const AnimatorState& st = keep->states[static_cast<size_t>(state_)];
        // Read anew at each step, so a new state, or a speed changed by an event, governs only the
        // time still left.
        const double rate = static_cast<double>(speed) * st.speed;
        // Written as a negation so that NaN stops here too. At zero or negative speed time stands
        // still, but transitions have been tested.
        if (!(rate > 0) || remaining <= 0) return;
        const double t0 = stateTime_;
        const double end = t0 + remaining * rate;
        // Stop at the next moment something can happen: an event, or a transition's exit time.
        double next = std::min(end, NextEventTime());
        auto exitAt = [&](const AnimatorTransition& t) {
            if (!t.hasExitTime) return;
            double p = ExitPoint(t);
            // Points at or before t0 were already open to TryTransition; stopping there again
            // would make no progress.
            if (p > t0 && p < next) next = p;
        };
        for (const AnimatorTransition& t : keep->anyStateTransitions) exitAt(t);
        for (const AnimatorTransition& t : st.transitions) exitAt(t);
        stateTime_ = next;
        // Converts clip time back to game time. With 0.5 s left, a rate of 2 and t0 at 1.0, end is
        // 2.0; an event at 1.4 leaves 0.5 - 0.4 / 2 = 0.3 s. Reaching end sets exactly 0, so
        // rounding leaves no sliver to spend.
        remaining = next >= end ? 0 : remaining - (next - t0) / rate;
        // Time has moved, so transitions taken at the previous instant may be taken again.
        takenNow_.clear();
        // Events come before the next test of transitions, so a parameter set by an event at an
        // exit point can open a transition at that same moment.
        FireDueEvents();
        if (Stale(gen) || !IsAlive()) return;
    }
    // Reached only when the step limit runs out.
    world().log().WarningOnce(
        fmt::format("animator-steps:{}", keep->path),
        fmt::format("Animator on \"{}\" ({}): too many events and transitions in one update; "
                    "the rest of the step was dropped",
                    gameObject().name, keep->path));
}

}  // namespace platform
