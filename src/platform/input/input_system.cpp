/*
 * Turns reports about physical controls, named like "keyboard/space", into events of named game
 * actions. LoadBindings reads a JSON table into bindings_, keyed by control, and states_, keyed by
 * action. SetButton, SetAxis, SetVector2 and SetVector3 then look up the bindings of a control,
 * put the scaled value into the action's state and call Emit. Emit compares the new activity with
 * the stored one to choose between the Started, Performed and Canceled phases. Handlers run inside
 * these calls, while bindings_ is being walked, so the table has to stay in place until they
 * return.
 */
#include "platform/input/input_system.h"

#include <set>

#include "platform/core/assets.h"
#include "platform/core/load_error.h"

namespace platform {

using common::Vec2;
using common::Vec3;

InputSystem::InputSystem(World& w) : world_(w) {}

// Without a slash the whole name is taken as the device, since substr accepts npos as its length.
// A device name not tested for here counts as the keyboard.
InputDevice InputSystem::DeviceOf(const std::string& control) {
    auto slash = control.find('/');
    std::string d = control.substr(0, slash);
    if (d == "mouse") return InputDevice::Mouse;
    if (d == "gamepad") return InputDevice::Gamepad;
    if (d == "touch") return InputDevice::Touchscreen;
    if (d == "gyroscope") return InputDevice::Gyroscope;
    return InputDevice::Keyboard;
}

// Gives the kind of value a control reports, or nullopt for a name not in the table, which is how
// LoadBindings catches misspelt controls. Names are case-sensitive. The table is built on the
// first call, and std::less<> lets a string_view be looked up without making a string.
std::optional<InputValueType> InputSystem::ControlType(std::string_view control) {
    static const std::map<std::string, InputValueType, std::less<>> controls = [] {
        std::map<std::string, InputValueType, std::less<>> m;
        const auto buttons = [&](const std::string& device, std::initializer_list<const char*> names) {
            for (const char* n : names) m[device + "/" + n] = InputValueType::Button;
        };
        for (char c = 'a'; c <= 'z'; ++c) m[std::string("keyboard/") + c] = InputValueType::Button;
        for (char c = '0'; c <= '9'; ++c) m[std::string("keyboard/") + c] = InputValueType::Button;
        for (int i = 1; i <= 12; ++i) m["keyboard/f" + std::to_string(i)] = InputValueType::Button;
        buttons("keyboard",
                {"leftShift", "rightShift", "leftCtrl", "rightCtrl", "leftAlt", "rightAlt", "space", "escape",
                 "enter", "tab", "backspace", "upArrow", "downArrow", "leftArrow", "rightArrow"});
        buttons("mouse", {"left", "right", "middle"});
        m["mouse/delta"] = InputValueType::Vector2;
        m["mouse/scroll"] = InputValueType::Axis;
        // Face buttons by their place, as on every pad whatever its labels say.
        buttons("gamepad", {"buttonSouth", "buttonEast", "buttonWest", "buttonNorth", "select", "start",
                            "leftStickPress", "rightStickPress", "leftShoulder", "rightShoulder", "dpadUp",
                            "dpadDown", "dpadLeft", "dpadRight", "leftTrigger", "rightTrigger"});
        m["gamepad/leftStick"] = InputValueType::Vector2;
        m["gamepad/rightStick"] = InputValueType::Vector2;
        m["gyroscope/rotation"] = InputValueType::Vector3;
        return m;
    }();
    auto it = controls.find(control);
    if (it == controls.end()) return std::nullopt;
    return it->second;
}

namespace {

// Whether a control of one kind can drive an action of another: buttons drive anything but a 3D
// vector (a 2D one through a composite part), an axis drives buttons and axes, a 2D vector drives
// an axis by its y.
bool Fits(InputValueType action, InputValueType control, bool hasPart) {
    switch (action) {
        case InputValueType::Button:
            return control == InputValueType::Button || control == InputValueType::Axis;
        case InputValueType::Axis:
            return control != InputValueType::Vector3;
        case InputValueType::Vector2:
            // A lone button has no direction, so it needs a part to say which way it pushes the
            // vector.
            return control == InputValueType::Vector2 || (control == InputValueType::Button && hasPart);
        case InputValueType::Vector3:
            return control == InputValueType::Vector3;
    }
    return false;
}

const char* TypeName(InputValueType t) {
    static const char* names[] = {"button", "axis", "vector2", "vector3"};
    // The enum's value is the index, so the names must stand in the order of InputValueType's
    // enumerators.
    return names[static_cast<int>(t)];
}

// Settings missing from the entry keep GamepadTuning's defaults. ctx.object and ctx.field are set
// before each check so that a failure can name the place. The code after a Fail relies on it not
// returning: `into`, for one, would be null.
GamepadTuning ReadGamepad(const nlohmann::json& entry, LoadContext& ctx) {
    ctx.object = "gamepad";
    GamepadTuning t;
    if (!entry.is_object()) ctx.Fail("expected an object of gamepad settings");
    for (auto& [key, value] : entry.items()) {
        ctx.field = key;
        float* into = key == "stickDeadZone"    ? &t.stickDeadZone
                      : key == "triggerPress"   ? &t.triggerPress
                      : key == "triggerRelease" ? &t.triggerRelease
                                                : nullptr;
        if (!into) ctx.Fail("unknown setting (known: stickDeadZone, triggerPress, triggerRelease)");
        // The range is tested on the float that gets stored, so 0.99999999, which rounds to 1 as a
        // float, is refused too.
        if (!value.is_number() || value.get<float>() < 0 || value.get<float>() >= 1)
            ctx.Fail("expected a fraction of full travel, at least 0 and below 1");
        *into = value.get<float>();
    }
    ctx.field = "triggerRelease";
    // This waits until the loop is over because the keys may come in either order and one of them
    // may be left at its default. Equal values pass; a release of 0.6 with a press of 0.5 fails.
    if (t.triggerRelease > t.triggerPress) ctx.Fail("a trigger cannot let go above where it presses");
    return t;
}

}  // namespace

// Reads and checks the whole table into local variables first, so a bad file leaves the bindings,
// states and gamepad settings in use as they were. Event subscribers in actions_ are not touched,
// so they carry over to the new table.
void InputSystem::LoadBindings(std::string_view path) {
    auto data = Assets::Json(path);
    LoadContext ctx;
    ctx.file = std::string(path);
    if (!data->is_object() || !data->contains("actions") || !(*data)["actions"].is_object())
        ctx.Fail("a binding table needs an \"actions\" object");
    for (auto& [key, value] : data->items()) {
        ctx.object = key;
        if (key != "actions" && key != "gamepad") ctx.Fail("unknown entry (known: actions, gamepad)");
    }
    GamepadTuning pad = data->contains("gamepad") ? ReadGamepad((*data)["gamepad"], ctx) : GamepadTuning{};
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
        // The state is made even when the list of bindings turns out empty, so the action keeps
        // its declared type.
        states[name].type = type;
        ctx.field = "bindings";
        if (!entry.contains("bindings") || !entry["bindings"].is_array())
            ctx.Fail("expected a list of bindings");
        for (auto& b : entry["bindings"]) {
            // These are the values of the plain string form: no part and a scale of 1. The object
            // form may replace them below.
            Binding binding{name, type, {}, 1};
            std::string control;
            if (b.is_string()) {
                control = b.get<std::string>();
            } else if (b.is_object() && b.contains("control") && b["control"].is_string()) {
                control = b["control"].get<std::string>();
                for (auto& [key, value] : b.items()) {
                    if (key == "part") {
                        static const std::set<std::string> parts{"up", "down", "left", "right"};
                        if (!value.is_string() || !parts.contains(value.get<std::string>()))
                            ctx.Fail("\"" + control +
                                     "\": a part is \"up\", \"down\", \"left\" or \"right\"");
                        binding.part = value.get<std::string>();
                    } else if (key == "scale") {
                        if (!value.is_number()) ctx.Fail("\"" + control + "\": a scale is a number");
                        binding.scale = value.get<float>();
                    } else if (key != "control") {
                        ctx.Fail("\"" + control + "\": unknown key \"" + key + "\"");
                    }
                }
            } else {
                ctx.Fail("a binding is a control name or {\"control\", \"part\", \"scale\"}");
            }
            const auto kind = ControlType(control);
            if (!kind) ctx.Fail("unknown control \"" + control + "\"");
            // Tested ahead of Fits, so that a part on an action of another type gets its own
            // message.
            if (!binding.part.empty() && type != InputValueType::Vector2)
                ctx.Fail("\"" + control + "\": only a vector2 action has parts");
            if (!Fits(type, *kind, !binding.part.empty()))
                ctx.Fail("\"" + control + "\" gives a " + TypeName(*kind) + ", which cannot drive a " +
                         TypeName(type) + " action" +
                         (type == InputValueType::Vector2 && *kind == InputValueType::Button
                              ? " without a \"part\""
                              : ""));
            // As a multimap, the table lets one control drive several actions, and several
            // controls may name the same action. Entries for one control keep the order in which
            // they were added, which is also the order their events are raised in.
            bindings.emplace(control, binding);
        }
    }
    bindings_ = std::move(bindings);
    states_ = std::move(states);
    gamepad = pad;
}

// Raises the events for one report. A stick going (0.5, 0), (0.8, 0), (0, 0) gives Started and
// Performed, then Performed, then Canceled; a further (0, 0) raises nothing.
void InputSystem::Emit(const std::string& action, ActionState& st, InputDevice device, bool nowActive) {
    InputActionContext ctx{action, InputActionPhase::Performed, device, st.axis, st.v2, st.v3};
    // Handlers may ask for World::Current, so this world has to be the current one while they run.
    World::Scope scope(world_);
    auto& ev = actions_[action];
    if (nowActive && !st.active) {
        // The flag changes before the event is raised, so a handler that feeds in more input meets
        // the new state and does not cause a second Started.
        st.active = true;
        ctx.phase = InputActionPhase::Started;
        ev.Raise(ctx);
        ctx.phase = InputActionPhase::Performed;
        ev.Raise(ctx);
    } else if (nowActive) {
        ev.Raise(ctx);
    } else if (st.active) {
        st.active = false;
        // A cancelled action reports zeros whatever values its state holds.
        ctx = {action, InputActionPhase::Canceled, device, 0, {}, {}};
        ev.Raise(ctx);
    }
}

bool InputSystem::MouseButtonDownThisFrame(int button) const {
    // The range test comes first to guard the array index: 0 is left, 1 right, 2 middle. The
    // answer stays true for the rest of the frame, even if the button is released within it.
    return button >= 0 && button < 3 && mouseDownFrame_[button] == world_.frameCount();
}

void InputSystem::SetButton(const std::string& control, bool down) {
    static const char* mouseButtons[] = {"mouse/left", "mouse/right", "mouse/middle"};
    // The press is stamped before any event is raised, so handlers already see it, and it is
    // recorded even when no action is bound to the button.
    for (int i = 0; i < 3; ++i)
        if (down && control == mouseButtons[i]) mouseDownFrame_[i] = world_.frameCount();
    auto range = bindings_.equal_range(control);
    for (auto it = range.first; it != range.second; ++it) {
        const Binding& b = it->second;
        ActionState& st = states_[b.action];
        float v = down ? b.scale : 0;
        if (st.type == InputValueType::Vector2 && !b.part.empty()) {
            // Each direction is remembered on its own, so keys combine. With unscaled parts,
            // pressing up gives (0, 1), adding right gives (1, 1), which is not normalised, and
            // letting go of up leaves (1, 0). Left and right together give x = 0, so with nothing
            // else held the action is cancelled.
            st.parts[b.part] = v;
            auto part = [&](const char* n) { return st.parts.contains(n) ? st.parts[n] : 0.0f; };
            st.v2 = Vec2(part("right") - part("left"), part("up") - part("down"));
            Emit(b.action, st, DeviceOf(control), st.v2.SqrLength() > 0);
        } else {
            st.axis = v;
            // Activity follows the button and not the value, so a key with scale -1 gives an axis
            // of -1 while held and counts as active.
            Emit(b.action, st, DeviceOf(control), down);
        }
    }
}

void InputSystem::SetAxis(const std::string& control, float value) {
    auto range = bindings_.equal_range(control);
    for (auto it = range.first; it != range.second; ++it) {
        ActionState& st = states_[it->second.action];
        // Any value other than 0 counts as active, with no threshold here. A scroll of 1 with
        // scale -0.5 gives -0.5 and starts the action; a report of 0 ends it. Button actions bound
        // to an axis follow the same rule.
        st.axis = value * it->second.scale;
        Emit(it->second.action, st, DeviceOf(control), st.axis != 0);
    }
}

void InputSystem::SetVector2(const std::string& control, Vec2 value) {
    auto range = bindings_.equal_range(control);
    for (auto it = range.first; it != range.second; ++it) {
        ActionState& st = states_[it->second.action];
        st.v2 = value * it->second.scale;
        // An axis action takes the vertical part after scaling: (0.3, -0.6) with scale 2 is stored
        // as (0.6, -1.2) and gives an axis of -1.2.
        if (st.type == InputValueType::Axis) st.axis = st.v2.y;
        Emit(it->second.action, st, DeviceOf(control), st.v2.SqrLength() > 0 || st.axis != 0);
    }
}

void InputSystem::SetVector3(const std::string& control, Vec3 value) {
    auto range = bindings_.equal_range(control);
    for (auto it = range.first; it != range.second; ++it) {
        ActionState& st = states_[it->second.action];
        st.v3 = value * it->second.scale;
        // The rotation has to be exactly zero in all three parts for the action to be cancelled.
        Emit(it->second.action, st, DeviceOf(control), st.v3.Length() > 0);
    }
}

}  // namespace platform
