#pragma once
// A state behaviour that sets one animator parameter when its state or sub-state machine is entered
// or left: how animation data raises the parameters game rules wait for ("Reloaded", "Attacked").
#include <cstdint>
#include <memory>
#include <string>

#include "platform/anim/state_behaviour.h"

namespace platform {

class SetParameterOnStateChange : public StateBehaviour {
public:
    enum class ChangeEvent { StateEnter = 0, StateExit = 1, StateMachineEnter = 2, StateMachineExit = 3 };
    enum class ParameterType { Float = 0, Bool = 1, Int = 2, Trigger = 3 };

    ChangeEvent changeEvent = ChangeEvent::StateEnter;
    std::string parameterName;
    ParameterType parameterType = ParameterType::Float;
    float floatValue = 0;
    bool boolValue = false;
    int32_t intValue = 0;
    // Trigger kind: set the trigger when true, reset a pending one when false.
    bool trigger = false;

    void OnStateEnter(Animator& a, const AnimatorState&) const override { On(ChangeEvent::StateEnter, a); }
    void OnStateExit(Animator& a, const AnimatorState&) const override { On(ChangeEvent::StateExit, a); }
    void OnStateMachineEnter(Animator& a, const AnimatorStateMachine&) const override {
        On(ChangeEvent::StateMachineEnter, a);
    }
    void OnStateMachineExit(Animator& a, const AnimatorStateMachine&) const override {
        On(ChangeEvent::StateMachineExit, a);
    }

    // Sets the parameter now, whatever the change event.
    void Apply(Animator& a) const;

    // Reads {"type": "SetParameterOnStateChange", "changeEvent", "parameterName", "parameterType",
    // "floatValue", "boolValue", "intValue", "trigger"}; enumerations by name or number.
    static std::unique_ptr<StateBehaviour> FromJson(const Json& data, const StateBehaviourLoad& load);

private:
    void On(ChangeEvent e, Animator& a) const {
        if (e == changeEvent) Apply(a);
    }
};

}  // namespace platform

template <>
struct platform::EnumNames<platform::SetParameterOnStateChange::ChangeEvent> {
    static constexpr const char* const names[] = {"StateEnter", "StateExit", "StateMachineEnter",
                                                  "StateMachineExit"};
    static constexpr int count = 4;
};

template <>
struct platform::EnumNames<platform::SetParameterOnStateChange::ParameterType> {
    static constexpr const char* const names[] = {"Float", "Bool", "Int", "Trigger"};
    static constexpr int count = 4;
};
