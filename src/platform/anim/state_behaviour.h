#pragma once
// State behaviours: small pieces of logic that controller data attaches to states and sub-state
// machines, told when those are entered and left. A behaviour on a sub-state machine also hears the
// enter and exit of every state inside it. Behaviour kinds register by name, so any library can add
// one; a behaviour is built once per controller and shared by every Animator playing it, so it keeps
// no per-animator state.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/anim/animator_controller.h"
#include "platform/core/load_error.h"

namespace platform {

class Animator;

class StateBehaviour {
public:
    virtual ~StateBehaviour() = default;
    virtual void OnStateEnter(Animator&, const AnimatorState&) const {}
    virtual void OnStateExit(Animator&, const AnimatorState&) const {}
    virtual void OnStateMachineEnter(Animator&, const AnimatorStateMachine&) const {}
    virtual void OnStateMachineExit(Animator&, const AnimatorStateMachine&) const {}
};

// What a behaviour kind sees while its data is read: the controller's parameters (already complete)
// and where to report bad data.
struct StateBehaviourLoad {
    const AnimatorController& controller;
    const LoadContext& ctx;
    [[noreturn]] void Fail(const std::string& message) const { ctx.Fail(message); }
    // The parameter's index; fails naming it when the controller has none of that name, or (when
    // `type` is given) when its type differs.
    int RequireParameter(std::string_view name, const AnimatorParameterType* type = nullptr) const;
};

// Builds one behaviour from its data object (which also holds "type", the kind's name).
using StateBehaviourFactory =
    std::function<std::unique_ptr<StateBehaviour>(const Json& data, const StateBehaviourLoad& load)>;

class StateBehaviours {
public:
    static bool Register(std::string kind, StateBehaviourFactory factory);
    // Null for an unknown kind.
    static const StateBehaviourFactory* Find(std::string_view kind);
};

}  // namespace platform
