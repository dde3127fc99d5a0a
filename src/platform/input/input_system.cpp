#include "platform/input/input_system.h"

#include "platform/core/assets.h"
#include "platform/core/load_error.h"

namespace platform {

using common::Vec2;
using common::Vec3;

InputSystem::InputSystem(World& w) : world_(w) {}

InputDevice InputSystem::DeviceOf(const std::string& control) {
    auto slash = control.find('/');
    std::string d = control.substr(0, slash);
    if (d == "mouse") return InputDevice::Mouse;
    if (d == "gamepad") return InputDevice::Gamepad;
    if (d == "touch") return InputDevice::Touchscreen;
    if (d == "gyroscope") return InputDevice::Gyroscope;
    return InputDevice::Keyboard;
}

void InputSystem::LoadBindings(std::string_view path) {
    auto data = Assets::Json(path);
    LoadContext ctx;
    ctx.file = std::string(path);
    if (!data->is_object() || !data->contains("actions") || !(*data)["actions"].is_object())
        ctx.Fail("a binding table needs an \"actions\" object");
    std::multimap<std::string, Binding> bindings;
    std::map<std::string, ActionState> states;
    for (auto& [name, entry] : (*data)["actions"].items()) {
        ctx.object = name;
        ctx.field = "type";
        static const std::map<std::string, InputValueType> types{{"button", InputValueType::Button},
                                                                 {"axis", InputValueType::Axis},
                                                                 {"vector2", InputValueType::Vector2},
                                                                 {"vector3", InputValueType::Vector3}};
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string() ||
            !types.contains(entry["type"].get<std::string>()))
            ctx.Fail("expected \"button\", \"axis\", \"vector2\" or \"vector3\"");
        InputValueType type = types.at(entry["type"].get<std::string>());
        states[name].type = type;
        ctx.field = "bindings";
        if (!entry.contains("bindings") || !entry["bindings"].is_array())
            ctx.Fail("expected a list of bindings");
        for (auto& b : entry["bindings"]) {
            Binding binding{name, type, {}, 1};
            std::string control;
            if (b.is_string()) {
                control = b.get<std::string>();
            } else if (b.is_object() && b.contains("control") && b["control"].is_string()) {
                control = b["control"].get<std::string>();
                if (b.contains("part")) binding.part = b["part"].get<std::string>();
                if (b.contains("scale")) binding.scale = b["scale"].get<float>();
            } else {
                ctx.Fail("a binding is a control name or {\"control\", \"part\", \"scale\"}");
            }
            bindings.emplace(control, binding);
        }
    }
    bindings_ = std::move(bindings);
    states_ = std::move(states);
}

void InputSystem::Emit(const std::string& action, ActionState& st, InputDevice device, bool nowActive) {
    InputActionContext ctx{action, InputActionPhase::Performed, device, st.axis, st.v2, st.v3};
    World::Scope scope(world_);
    auto& ev = actions_[action];
    if (nowActive && !st.active) {
        st.active = true;
        ctx.phase = InputActionPhase::Started;
        ev.Raise(ctx);
        ctx.phase = InputActionPhase::Performed;
        ev.Raise(ctx);
    } else if (nowActive) {
        ev.Raise(ctx);
    } else if (st.active) {
        st.active = false;
        ctx = {action, InputActionPhase::Canceled, device, 0, {}, {}};
        ev.Raise(ctx);
    }
}

bool InputSystem::MouseButtonDownThisFrame(int button) const {
    return button >= 0 && button < 3 && mouseDownFrame_[button] == world_.frameCount();
}

void InputSystem::SetButton(const std::string& control, bool down) {
    static const char* mouseButtons[] = {"mouse/left", "mouse/right", "mouse/middle"};
    for (int i = 0; i < 3; ++i)
        if (down && control == mouseButtons[i]) mouseDownFrame_[i] = world_.frameCount();
    auto range = bindings_.equal_range(control);
    for (auto it = range.first; it != range.second; ++it) {
        const Binding& b = it->second;
        ActionState& st = states_[b.action];
        float v = down ? b.scale : 0;
        if (st.type == InputValueType::Vector2 && !b.part.empty()) {
            st.parts[b.part] = v;
            auto part = [&](const char* n) { return st.parts.contains(n) ? st.parts[n] : 0.0f; };
            st.v2 = Vec2(part("right") - part("left"), part("up") - part("down"));
            Emit(b.action, st, DeviceOf(control), st.v2.SqrLength() > 0);
        } else {
            st.axis = v;
            Emit(b.action, st, DeviceOf(control), down);
        }
    }
}

void InputSystem::SetAxis(const std::string& control, float value) {
    auto range = bindings_.equal_range(control);
    for (auto it = range.first; it != range.second; ++it) {
        ActionState& st = states_[it->second.action];
        st.axis = value * it->second.scale;
        Emit(it->second.action, st, DeviceOf(control), st.axis != 0);
    }
}

void InputSystem::SetVector2(const std::string& control, Vec2 value) {
    auto range = bindings_.equal_range(control);
    for (auto it = range.first; it != range.second; ++it) {
        ActionState& st = states_[it->second.action];
        st.v2 = value * it->second.scale;
        if (st.type == InputValueType::Axis) st.axis = st.v2.y;
        Emit(it->second.action, st, DeviceOf(control), st.v2.SqrLength() > 0 || st.axis != 0);
    }
}

void InputSystem::SetVector3(const std::string& control, Vec3 value) {
    auto range = bindings_.equal_range(control);
    for (auto it = range.first; it != range.second; ++it) {
        ActionState& st = states_[it->second.action];
        st.v3 = value * it->second.scale;
        Emit(it->second.action, st, DeviceOf(control), st.v3.Length() > 0);
    }
}

}  // namespace platform
