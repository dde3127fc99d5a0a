/*
 * Loads one parameter change from controller data and applies it to an animator. FromJson rejects
 * unknown entries, reads the known ones over the defaults, then checks the name and kind against
 * the controller. The hooks in the header compare the event with changeEvent and call Apply, which
 * uses only the value field that matches parameterType.
 */
#include "platform/anim/set_parameter_on_state_change.h"

#include "platform/anim/animator.h"

namespace platform {

void SetParameterOnStateChange::Apply(Animator& a) const {
    switch (parameterType) {
        case ParameterType::Float:
            a.SetFloat(parameterName, floatValue);
            break;
        case ParameterType::Bool:
            a.SetBool(parameterName, boolValue);
            break;
        case ParameterType::Int:
            a.SetInt(parameterName, intValue);
            break;
        case ParameterType::Trigger:
            if (trigger)
                a.SetTrigger(parameterName);
            else
                a.ResetTrigger(parameterName);
            break;
    }
}

std::unique_ptr<StateBehaviour> SetParameterOnStateChange::FromJson(const Json& data,
                                                                    const StateBehaviourLoad& load) {
    auto b = std::make_unique<SetParameterOnStateChange>();
    // A copy, since load.ctx is const and the field name is rewritten for each entry. With the
    // prefix "behaviours[0]", an error in the trigger entry is reported at
    // "behaviours[0].trigger".
    LoadContext ctx = load.ctx;
    const std::string prefix = ctx.field;
    auto read = [&](const char* key, auto& out) {
        auto it = data.find(key);
        // A missing entry keeps the member's default, so data may leave out the values its kind
        // does not use.
        if (it == data.end()) return;
        ctx.field = prefix + "." + key;
        FieldCodec<std::remove_reference_t<decltype(out)>>::Read(*it, out, ctx);
    };
    // Checked before anything is read, so a misspelled key such as "triger" fails the load instead
    // of silently leaving the default in place.
    for (auto& [key, _] : data.items())
        if (key != "type" && key != "changeEvent" && key != "parameterName" && key != "parameterType" &&
            key != "floatValue" && key != "boolValue" && key != "intValue" && key != "trigger") {
            ctx.field = prefix + "." + key;
            ctx.Fail("unknown entry of SetParameterOnStateChange");
        }
    read("changeEvent", b->changeEvent);
    read("parameterName", b->parameterName);
    read("parameterType", b->parameterType);
    read("floatValue", b->floatValue);
    read("boolValue", b->boolValue);
    read("intValue", b->intValue);
    read("trigger", b->trigger);

    // The reads leave ctx.field at the last entry found, and both checks below concern the name,
    // so it is pointed back there.
    ctx.field = prefix + ".parameterName";
    if (b->parameterName.empty()) ctx.Fail("SetParameterOnStateChange needs a parameterName");
    AnimatorParameterType type = AnimatorParameterType::Float;
    // The data enumeration and the animator's are separate types, so they are matched case by case
    // and do not depend on equal numbering.
    switch (b->parameterType) {
        case ParameterType::Float:
            type = AnimatorParameterType::Float;
            break;
        case ParameterType::Bool:
            type = AnimatorParameterType::Bool;
            break;
        case ParameterType::Int:
            type = AnimatorParameterType::Int;
            break;
        case ParameterType::Trigger:
            type = AnimatorParameterType::Trigger;
            break;
    }
    // Wrapped around the local ctx so that a missing or wrongly typed parameter is reported at
    // parameterName.
    StateBehaviourLoad{load.controller, ctx}.RequireParameter(b->parameterName, &type);
    return b;
}

namespace {
[[maybe_unused]] const bool registered =
    StateBehaviours::Register("SetParameterOnStateChange", &SetParameterOnStateChange::FromJson);
}  // namespace

}  // namespace platform
