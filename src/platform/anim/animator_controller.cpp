/*
 * Turns the JSON data of an animator controller into an AnimatorController in which states, clips,
 * machines and parameters refer to each other by vector index instead of by name. Load goes
 * through the asset system, whose registered loader parses the data and hands it to FromJson, and
 * there a temporary Builder fills the new controller. The Find methods do the name lookups, both
 * while building and for later callers. Because the stored links are plain indices, no element may
 * be moved or removed once something refers to it. Bad data stops the build with an error that
 * carries the file, the item and the field.
 */
#include "platform/anim/animator_controller.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>

#include "platform/anim/state_behaviour.h"
#include "platform/core/assets.h"

namespace platform {

// Gives the same words that ReadParameters accepts as "type", so messages about a condition speak
// the language of the data file.
const char* AnimatorParameterTypeName(AnimatorParameterType t) {
    switch (t) {
        case AnimatorParameterType::Float:
            return "float";
        case AnimatorParameterType::Int:
            return "int";
        case AnimatorParameterType::Bool:
            return "bool";
        case AnimatorParameterType::Trigger:
            return "trigger";
    }
    // Reached only by a value outside the enum. Keeping it out of the switch, with no default
    // case, lets a compiler warn when a new enumerator has no name here.
    return "?";
}

// A linear search with an exact, case-sensitive match that gives the first hit. FromJson rejects
// duplicate parameters, so in a controller it built the first hit is the only one.
int AnimatorController::FindParameter(std::string_view name) const {
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) return static_cast<int>(i);
    return -1;
}

// Takes the full path from the root, such as "Ground/Run", not the bare state name, which may
// occur in several machines.
int AnimatorController::FindState(std::string_view p) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].path == p) return static_cast<int>(i);
    return -1;
}

// The root has an empty path, so an empty argument finds index 0. ResolveTarget has to exclude
// that case itself.
int AnimatorController::FindMachine(std::string_view p) const {
    for (size_t i = 0; i < machines.size(); ++i)
        if (machines[i].path == p) return static_cast<int>(i);
    return -1;
}

// Clips that were written inside a state are filed under that state's path, so they can be found
// here as well as those of the "clips" table.
int AnimatorController::FindClip(std::string_view name) const {
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].name == name) return static_cast<int>(i);
    return -1;
}

// Climbs the parent links from the state's own machine until it meets m or runs past the root,
// whose parent is -1. For a state in machine 2 with parents 2 -> 1 -> 0, the answer is true for 2,
// 1 and 0. The state must be a valid index, since it is used unchecked.
bool AnimatorController::MachineContains(int m, int state) const {
    for (int x = states[static_cast<size_t>(state)].machine; x >= 0;
         x = machines[static_cast<size_t>(x)].parent)
        if (x == m) return true;
    return false;
}

namespace {

// Reads a controller in two passes: first every machine, state and clip (so transitions may name
// states that come later in the file), then entries, transitions and behaviours.
class Builder {
public:
    // Keeps a reference to the controller and fills it in place, so the controller must outlive
    // the builder.
    Builder(const std::string& file, AnimatorController& c) : c_(c) { base_.file = file; }

    // The order of the steps matters: conditions look up parameters, states look up clips, and
    // transitions to a machine need its resolved entry state. The pending lists point into data,
    // which must stay alive and unchanged until this returns. A builder is good for one call,
    // because its lists are not cleared.
    void Read(const Json& data) {
        if (!data.is_object()) Fail("", "", "a controller must be a JSON object");
        CheckKeys(data, {"parameters", "clips", "entry", "states", "stateMachines", "anyState", "behaviours"},
                  "", "");
        if (auto it = data.find("parameters"); it != data.end()) ReadParameters(*it);
        if (auto it = data.find("clips"); it != data.end()) ReadClipTable(*it);
        // The root must be pushed before anything else so that it gets index 0. Its default values
        // already give it no parent.
        c_.machines.push_back({});
        ReadMachine(data, 0);
        // A machine is stored after its parent, so counting down handles children first. With root
        // 0, "A" 1 and "A/B" 2, the order is 2, 1, 0.
        for (size_t m = c_.machines.size(); m-- > 0;) ResolveEntry(static_cast<int>(m));
        c_.entryState = c_.machines[0].entryState;
        for (auto& [index, json] : pendingStates_) LinkState(index, *json);
        // ReadMachine queues only sub-machines, so the root is added here, at the front, to have
        // its behaviours read by the same loop.
        pendingMachines_.insert(pendingMachines_.begin(), {0, &data});
        for (auto& [index, json] : pendingMachines_) {
            if (auto it = json->find("behaviours"); it != json->end())
                c_.machines[static_cast<size_t>(index)].behaviours =
                    ReadBehaviours(*it, MachineItem(index), "behaviours");
        }
        // Read last, so behaviours built in the steps before this one see a controller whose
        // any-state list is still empty.
        if (auto it = data.find("anyState"); it != data.end()) {
            if (!it->is_array()) Fail("any state", "anyState", "expected a list of transitions");
            for (size_t i = 0; i < it->size(); ++i)
                c_.anyStateTransitions.push_back(
                    ReadTransition((*it)[i], true, "any state", "anyState[" + std::to_string(i) + "]"));
        }
    }

private:
    // Works on a copy of base_, which keeps only the file name and can serve the next message.
    // Callers depend on this never returning: many use iterators or indices right after a failed
    // check without a branch of their own.
    [[noreturn]] void Fail(const std::string& object, const std::string& field,
                           const std::string& message) const {
        LoadContext ctx = base_;
        ctx.object = object;
        ctx.field = field;
        ctx.Fail(message);
    }

    // Rejects unknown keys so that a misspelt one, such as "lenght", is reported instead of
    // silently leaving a default. With a prefix, the field reads like "events[0].lenght". The
    // caller must have checked that obj is an object.
    void CheckKeys(const Json& obj, std::initializer_list<const char*> allowed, const std::string& object,
                   const std::string& prefix) const {
        for (auto& item : obj.items()) {
            const std::string& key = item.key();
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }))
                Fail(object, prefix.empty() ? key : prefix + "." + key, "unknown entry");
        }
    }

    // An empty left side adds no slash, so items directly in the root have their bare name as
    // path: "Idle", but "Ground/Run" one level down.
    static std::string Join(const std::string& a, const std::string& b) {
        return a.empty() ? b : a + "/" + b;
    }
    std::string MachineItem(int m) const {
        return m == 0 ? "root state machine" : "state machine " + c_.machines[static_cast<size_t>(m)].path;
    }
    std::string StateItem(int s) const { return "state " + c_.states[static_cast<size_t>(s)].path; }

    // NaN and infinity are refused along with values below min. Callers pass 0 for times, lengths
    // and speeds, and the lowest float where negative numbers are fine; the message is chosen by
    // that same test on min. Integers in the data are accepted too, so 2 reads as 2.0.
    float ReadNumber(const Json& j, const std::string& object, const std::string& field, float min) const {
        if (!j.is_number()) Fail(object, field, "expected a number");
        double d = j.get<double>();
        if (!std::isfinite(d) || d < min)
            Fail(object, field,
                 min == 0 ? "expected a finite number, zero or more" : "expected a finite number");
        return static_cast<float>(d);
    }
    // The "name" entry of an item; `field` says where it is for messages.
    std::string ReadName(const Json& obj, const std::string& object, const std::string& field) const {
        auto it = obj.find("name");
        if (it == obj.end() || !it->is_string() || it->get<std::string>().empty())
            Fail(object, field, "expected a non-empty name");
        std::string name = it->get<std::string>();
        // The slash separates the parts of a path. Without this rule, a state named "A/B" could
        // not be told from state "B" in machine "A".
        if (name.find('/') != std::string::npos) Fail(object, field, "a name cannot contain '/'");
        return name;
    }

    void ReadParameters(const Json& list) {
        if (!list.is_array()) Fail("", "parameters", "expected a list of parameters");
        for (size_t i = 0; i < list.size(); ++i) {
            const Json& p = list[i];
            const std::string where = "parameters[" + std::to_string(i) + "]";
            if (!p.is_object()) Fail("", where, "expected {\"name\", \"type\", \"default\"}");
            AnimatorParameter param;
            // The name is read before the keys are checked so that later messages can say which
            // parameter is meant; until then only the list position is known.
            param.name = ReadName(p, "", where + ".name");
            const std::string item = "parameter " + param.name;
            CheckKeys(p, {"name", "type", "default"}, item, "");
            // Conditions find parameters by name and take the first match, so a second one of the
            // same name could never be reached.
            if (c_.FindParameter(param.name) >= 0) Fail(item, "name", "a second parameter of this name");
            auto type = p.find("type");
            // A type that is missing or is not a string ends up in the last else below, with the
            // same message as an unknown word.
            std::string t = type != p.end() && type->is_string() ? type->get<std::string>() : "";
            if (t == "float")
                param.type = AnimatorParameterType::Float;
            else if (t == "int")
                param.type = AnimatorParameterType::Int;
            else if (t == "bool")
                param.type = AnimatorParameterType::Bool;
            else if (t == "trigger")
                param.type = AnimatorParameterType::Trigger;
            else
                Fail(item, "type", "expected \"float\", \"int\", \"bool\" or \"trigger\"");
            // Without a default, the parameter keeps the zero or false from its declaration. Only
            // the field that belongs to its type is filled.
            if (auto d = p.find("default"); d != p.end()) {
                switch (param.type) {
                    case AnimatorParameterType::Float:
                        param.defaultFloat =
                            ReadNumber(*d, item, "default", -std::numeric_limits<float>::max());
                        break;
                    case AnimatorParameterType::Int:
                        if (!d->is_number_integer() ||
                            d->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                            d->get<int64_t>() > std::numeric_limits<int32_t>::max())
                            Fail(item, "default", "an int parameter needs an integer default");
                        param.defaultInt = static_cast<int32_t>(d->get<int64_t>());
                        break;
                    case AnimatorParameterType::Bool:
                    case AnimatorParameterType::Trigger:
                        if (!d->is_boolean())
                            Fail(item, "default", std::string("a ") + t + " parameter needs true or false");
                        param.defaultBool = d->get<bool>();
                        break;
                }
            }
            c_.parameters.push_back(std::move(param));
        }
    }

    // The key in the table is the clip's name. It does not go through ReadName, so it may contain
    // slashes and can therefore equal a state's path, which ReadMachine checks for.
    void ReadClipTable(const Json& table) {
        if (!table.is_object()) Fail("", "clips", "expected an object of clips by name");
        for (auto& [name, clip] : table.items()) {
            const std::string item = "clip " + name;
            if (!clip.is_object()) Fail(item, "", "a clip must be a JSON object");
            CheckKeys(clip, {"length", "loop", "events", "sprites"}, item, "");
            c_.clips.push_back(ReadClip(clip, name, item));
        }
    }

    // Used both for entries of the clip table and for states that carry their clip data inline. It
    // does not check the clip's own keys, because a state has further ones; each caller does that
    // with its own list.
    AnimationClip ReadClip(const Json& obj, std::string name, const std::string& item) const {
        AnimationClip clip;
        clip.name = std::move(name);
        // Must come before events and sprites, whose times are checked against it. A clip without
        // a length has length 0 and so accepts only items at time 0.
        if (auto it = obj.find("length"); it != obj.end()) clip.length = ReadNumber(*it, item, "length", 0);
        if (auto it = obj.find("loop"); it != obj.end()) {
            if (!it->is_boolean()) Fail(item, "loop", "expected true or false");
            clip.loop = it->get<bool>();
        }
        // Gives an item's time after checking that it lies between 0 and the clip's length, both
        // ends included. With length 0.5, a time of 0.5 passes and 0.6 fails.
        auto readTime = [&](const Json& e, const std::string& field) {
            auto t = e.find("time");
            if (t == e.end()) Fail(item, field, "missing \"time\"");
            float time = ReadNumber(*t, item, field + ".time", 0);
            if (time > clip.length) Fail(item, field + ".time", "lies beyond the clip's length");
            return time;
        };
        if (auto it = obj.find("events"); it != obj.end()) {
            if (!it->is_array()) Fail(item, "events", "expected a list of events");
            for (size_t i = 0; i < it->size(); ++i) {
                const Json& e = (*it)[i];
                const std::string field = "events[" + std::to_string(i) + "]";
                if (!e.is_object()) Fail(item, field, "expected {\"time\", \"operation\", ...}");
                CheckKeys(e, {"time", "operation", "int", "float", "string"}, item, field);
                AnimationEvent ev;
                ev.time = readTime(e, field);
                auto op = e.find("operation");
                if (op == e.end() || !op->is_string() || op->get<std::string>().empty())
                    Fail(item, field + ".operation", "expected the name of an operation");
                ev.operation = op->get<std::string>();
                // Counts the argument kinds given. All of them write to the same field, so two at
                // once would overwrite each other; the count turns that into an error. With none,
                // the argument keeps its default value.
                int args = 0;
                if (auto a = e.find("int"); a != e.end()) {
                    if (!a->is_number_integer()) Fail(item, field + ".int", "expected an integer");
                    ev.argument = static_cast<int32_t>(a->get<int64_t>());
                    ++args;
                }
                if (auto a = e.find("float"); a != e.end()) {
                    ev.argument = ReadNumber(*a, item, field + ".float", -std::numeric_limits<float>::max());
                    ++args;
                }
                if (auto a = e.find("string"); a != e.end()) {
                    if (!a->is_string()) Fail(item, field + ".string", "expected a string");
                    ev.argument = a->get<std::string>();
                    ++args;
                }
                if (args > 1)
                    Fail(item, field, "an event takes at most one of \"int\", \"float\" and \"string\"");
                clip.events.push_back(std::move(ev));
            }
            // The data may list events in any order, while the clip promises time order. A stable
            // sort keeps events of equal time in file order: times 0.4, 0.1, 0.1 become 0.1, 0.1,
            // 0.4 with the two equal ones unswapped.
            std::stable_sort(
                clip.events.begin(), clip.events.end(),
                [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
        }
        if (auto it = obj.find("sprites"); it != obj.end()) {
            if (!it->is_array()) Fail(item, "sprites", "expected a list of sprite keyframes");
            for (size_t i = 0; i < it->size(); ++i) {
                const Json& k = (*it)[i];
                const std::string field = "sprites[" + std::to_string(i) + "]";
                if (!k.is_object()) Fail(item, field, "expected {\"time\", \"sprite\"}");
                CheckKeys(k, {"time", "sprite"}, item, field);
                SpriteKeyframe key;
                key.time = readTime(k, field);
                auto s = k.find("sprite");
                if (s == k.end() || !s->is_string())
                    Fail(item, field + ".sprite", "expected a sprite's data path");
                key.sprite = s->get<std::string>();
                bool exists = false;
                // An exception from the lookup counts as a missing sprite, so the error below
                // still names the clip and the keyframe.
                try {
                    exists = Assets::Exists(key.sprite);
                } catch (const std::exception&) {
                }
                if (!exists) Fail(item, field + ".sprite", "no sprite file \"" + key.sprite + "\"");
                clip.sprites.push_back(std::move(key));
            }
            // Sorted like the events, so of two keyframes with the same time the one written later
            // in the file stays later.
            std::stable_sort(
                clip.sprites.begin(), clip.sprites.end(),
                [](const SpriteKeyframe& a, const SpriteKeyframe& b) { return a.time < b.time; });
        }
        return clip;
    }

    // Pass 1: the machine's states and sub-machines, depth first.
    void ReadMachine(const Json& data, int m) {
        const std::string item = MachineItem(m);
        // One set for states and sub-machines together. Names unique within each machine, and free
        // of slashes, make every path unique and leave no doubt which item an "entry" means.
        std::set<std::string> names;
        if (auto it = data.find("states"); it != data.end()) {
            if (!it->is_array()) Fail(item, "states", "expected a list of states");
            for (size_t i = 0; i < it->size(); ++i) {
                const Json& s = (*it)[i];
                const std::string where = "states[" + std::to_string(i) + "]";
                if (!s.is_object()) Fail(item, where, "a state must be a JSON object");
                AnimatorState state;
                state.name = ReadName(s, item, where + ".name");
                if (!names.insert(state.name).second)
                    Fail(item, where + ".name", "a second state named \"" + state.name + "\"");
                state.path = Join(c_.machines[static_cast<size_t>(m)].path, state.name);
                state.machine = m;
                const std::string sitem = "state " + state.path;
                CheckKeys(s,
                          {"name", "clip", "length", "loop", "events", "sprites", "speed", "transitions",
                           "behaviours"},
                          sitem, "");
                if (auto sp = s.find("speed"); sp != s.end())
                    state.speed = ReadNumber(*sp, sitem, "speed", 0);
                // A state either names a clip or describes its own. Mixing the two is an error,
                // because the inline values would otherwise be ignored. The name can also be the
                // path of an earlier state with an inline clip, but not of a later one, which has
                // not been stored yet.
                if (auto clip = s.find("clip"); clip != s.end()) {
                    for (const char* k : {"length", "loop", "events", "sprites"})
                        if (s.contains(k))
                            Fail(sitem, k, "a state that names a clip takes no clip data of its own");
                    if (!clip->is_string()) Fail(sitem, "clip", "expected the name of a clip");
                    state.clip = c_.FindClip(clip->get<std::string>());
                    if (state.clip < 0) Fail(sitem, "clip", "no clip \"" + clip->get<std::string>() + "\"");
                } else {
                    // State paths are already unique, so a clash here comes from the clip table.
                    // Two clips of one name would leave the second out of FindClip's reach.
                    if (c_.FindClip(state.path) >= 0)
                        Fail(sitem, "name", "a clip of this name exists already");
                    // A state without any clip data still gets a clip, empty and of length 0, so
                    // the clip index of a state is valid from here on.
                    c_.clips.push_back(ReadClip(s, state.path, sitem));
                    state.clip = static_cast<int>(c_.clips.size()) - 1;
                }
                c_.states.push_back(std::move(state));
                // Transitions and behaviours wait until all states and entries are known. Only the
                // index and a pointer to the state's data are kept.
                pendingStates_.emplace_back(static_cast<int>(c_.states.size()) - 1, &s);
            }
        }
        if (auto it = data.find("stateMachines"); it != data.end()) {
            if (!it->is_array()) Fail(item, "stateMachines", "expected a list of state machines");
            for (size_t i = 0; i < it->size(); ++i) {
                const Json& sm = (*it)[i];
                const std::string where = "stateMachines[" + std::to_string(i) + "]";
                if (!sm.is_object()) Fail(item, where, "a state machine must be a JSON object");
                AnimatorStateMachine machine;
                machine.name = ReadName(sm, item, where + ".name");
                if (!names.insert(machine.name).second)
                    Fail(item, where + ".name",
                         "a state or state machine named \"" + machine.name + "\" exists already");
                machine.path = Join(c_.machines[static_cast<size_t>(m)].path, machine.name);
                machine.parent = m;
                c_.machines.push_back(std::move(machine));
                // Taken before the recursion, which may push more machines and so change what the
                // last index is.
                int index = static_cast<int>(c_.machines.size()) - 1;
                // Parameters, clips and any-state transitions belong to the root alone, so a
                // sub-machine that has them is rejected.
                CheckKeys(sm, {"name", "entry", "states", "stateMachines", "behaviours"}, MachineItem(index),
                          "");
                pendingMachines_.emplace_back(index, &sm);
                ReadMachine(sm, index);
            }
        }
        // The nested calls may already have enlarged this list. The number of machines only grows,
        // so resizing never drops a name stored by a sub-machine.
        entryNames_.resize(c_.machines.size());
        if (auto it = data.find("entry"); it != data.end()) {
            if (!it->is_string()) Fail(item, "entry", "expected the name of a state or state machine");
            entryNames_[static_cast<size_t>(m)] = it->get<std::string>();
        }
    }

    // Called children first, so a sub-machine's entry is known when its parent enters through it.
    void ResolveEntry(int m) {
        AnimatorStateMachine& machine = c_.machines[static_cast<size_t>(m)];
        const std::string& name = entryNames_[static_cast<size_t>(m)];
        if (!name.empty()) {
            std::string p = Join(machine.path, name);
            // The entry must be a direct child of m. At the root, "Ground/Run" does find a state,
            // but one that sits in "Ground", so it is refused; the root can name "Ground" instead
            // and takes over that machine's entry state.
            if (int s = c_.FindState(p); s >= 0 && c_.states[static_cast<size_t>(s)].machine == m)
                machine.entryState = s;
            else if (int sub = c_.FindMachine(p);
                     sub >= 0 && c_.machines[static_cast<size_t>(sub)].parent == m)
                machine.entryState = c_.machines[static_cast<size_t>(sub)].entryState;
            else
                Fail(MachineItem(m), "entry", "no state or state machine \"" + name + "\" here");
            return;
        }
        // States are stored in file order within a machine, so the default is the one written
        // first.
        for (size_t s = 0; s < c_.states.size(); ++s)
            if (c_.states[s].machine == m) {
                machine.entryState = static_cast<int>(s);
                return;
            }
        for (size_t sub = 0; sub < c_.machines.size(); ++sub)
            if (c_.machines[sub].parent == m && c_.machines[sub].entryState >= 0) {
                machine.entryState = c_.machines[sub].entryState;
                return;
            }
        Fail(MachineItem(m), "states", "a state machine needs at least one state");
    }

    // Targets are full paths from the root, unlike "entry", which is a name local to its machine.
    // From "Ground/Run", the sibling is "Ground/Jump", while "Jump" means a state or machine in
    // the root. A machine is replaced by its entry state, so this must run after ResolveEntry.
    int ResolveTarget(const Json& to, const std::string& item, const std::string& field) const {
        if (!to.is_string()) Fail(item, field, "expected the path of a state or state machine");
        std::string p = to.get<std::string>();
        if (int s = c_.FindState(p); s >= 0) return s;
        // Index 0, the root, is no valid target. An empty path would match it, so the test is
        // above zero and not zero or more.
        if (int m = c_.FindMachine(p); m > 0) return c_.machines[static_cast<size_t>(m)].entryState;
        Fail(item, field, "no state or state machine \"" + p + "\"");
    }

    AnimatorTransition ReadTransition(const Json& t, bool anyState, const std::string& item,
                                      const std::string& field) const {
        if (!t.is_object()) Fail(item, field, "a transition must be a JSON object");
        // Only an any-state transition may have "toSelf". This key check enforces it, so the code
        // that reads the key below needs no test of its own.
        if (anyState)
            CheckKeys(t, {"to", "conditions", "exitTime", "toSelf"}, item, field);
        else
            CheckKeys(t, {"to", "conditions", "exitTime"}, item, field);
        AnimatorTransition tr;
        auto to = t.find("to");
        if (to == t.end()) Fail(item, field + ".to", "a transition needs a target");
        tr.target = ResolveTarget(*to, item, field + ".to");
        if (auto e = t.find("exitTime"); e != t.end()) {
            // The flag records that the key is present, because 0 is a legal exit time and cannot
            // stand for none. There is no upper limit: 1.5 lies halfway through the second pass.
            tr.hasExitTime = true;
            tr.exitTime = ReadNumber(*e, item, field + ".exitTime", 0);
        }
        if (auto s = t.find("toSelf"); s != t.end()) {
            if (!s->is_boolean()) Fail(item, field + ".toSelf", "expected true or false");
            tr.canTransitionToSelf = s->get<bool>();
        }
        if (auto cs = t.find("conditions"); cs != t.end()) {
            if (!cs->is_array()) Fail(item, field + ".conditions", "expected a list of conditions");
            for (size_t i = 0; i < cs->size(); ++i)
                tr.conditions.push_back(
                    ReadCondition((*cs)[i], item, field + ".conditions[" + std::to_string(i) + "]"));
        }
        // An empty condition list counts as none. Such a transition would have nothing to hold it
        // back, so at least one of the two is required.
        if (tr.conditions.empty() && !tr.hasExitTime)
            Fail(item, field, "a transition needs conditions or an exit time");
        return tr;
    }

    // The type of the parameter decides which test is allowed and which threshold field is filled.
    // Parameters must have been read before, because the condition stores an index.
    AnimatorCondition ReadCondition(const Json& c, const std::string& item, const std::string& field) const {
        if (!c.is_object()) Fail(item, field, "expected {\"parameter\", ...}");
        CheckKeys(c, {"parameter", "equals", "notEqual", "greater", "less"}, item, field);
        auto p = c.find("parameter");
        if (p == c.end() || !p->is_string()) Fail(item, field + ".parameter", "expected a parameter name");
        AnimatorCondition cond;
        cond.parameter = c_.FindParameter(p->get<std::string>());
        if (cond.parameter < 0)
            Fail(item, field + ".parameter", "no parameter \"" + p->get<std::string>() + "\"");
        const AnimatorParameter& param = c_.parameters[static_cast<size_t>(cond.parameter)];
        std::string mode;
        // Finds the single test key and fails on a second one, so {"greater": 1, "less": 5} in one
        // condition is an error. If none is present, mode stays empty, which only a trigger
        // accepts.
        for (const char* k : {"equals", "notEqual", "greater", "less"})
            if (c.contains(k)) {
                if (!mode.empty()) Fail(item, field, "a condition takes one test");
                mode = k;
            }
        const std::string what = std::string("a ") + AnimatorParameterTypeName(param.type) + " parameter ";
        switch (param.type) {
            case AnimatorParameterType::Trigger:
                if (!mode.empty())
                    Fail(item, field + "." + mode, what + "takes no test: the condition is that it is set");
                cond.mode = ConditionMode::If;
                break;
            case AnimatorParameterType::Bool: {
                // The mode is compared first because reading a key that is absent from a const
                // Json object is undefined. The same holds for the lookups by mode below, which
                // come after mode is known to be a key of c.
                if (mode != "equals" || !c["equals"].is_boolean())
                    Fail(item, field, what + "is tested with \"equals\": true or false");
                // No threshold is stored for a bool: true becomes If and false becomes IfNot.
                cond.mode = c["equals"].get<bool>() ? ConditionMode::If : ConditionMode::IfNot;
                break;
            }
            case AnimatorParameterType::Int: {
                if (mode.empty())
                    Fail(item, field,
                         what + "is tested with \"equals\", \"notEqual\", \"greater\" or \"less\"");
                const Json& v = c[mode];
                if (!v.is_number_integer())
                    Fail(item, field + "." + mode, what + "is compared with an integer");
                // A number beyond the 32-bit range is moved to its nearest end instead of wrapping
                // round: 3000000000 is stored as 2147483647.
                cond.intThreshold = static_cast<int32_t>(
                    std::clamp<int64_t>(v.get<int64_t>(), std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()));
                cond.mode = mode == "equals"     ? ConditionMode::Equals
                            : mode == "notEqual" ? ConditionMode::NotEqual
                            : mode == "greater"  ? ConditionMode::Greater
                                                 : ConditionMode::Less;
                break;
            }
            case AnimatorParameterType::Float: {
                // Floats have no equality test; "equals" and "notEqual" fail here just as a
                // missing test does.
                if (mode != "greater" && mode != "less")
                    Fail(item, field, what + "is tested with \"greater\" or \"less\"");
                cond.threshold =
                    ReadNumber(c[mode], item, field + "." + mode, -std::numeric_limits<float>::max());
                cond.mode = mode == "greater" ? ConditionMode::Greater : ConditionMode::Less;
                break;
            }
        }
        return cond;
    }

    // Builds each behaviour through the factory registered for its "type". The keys are not
    // checked here, since which ones are allowed depends on the type.
    std::vector<std::shared_ptr<const StateBehaviour>> ReadBehaviours(const Json& list,
                                                                      const std::string& item,
                                                                      const std::string& field) const {
        if (!list.is_array()) Fail(item, field, "expected a list of behaviours");
        std::vector<std::shared_ptr<const StateBehaviour>> out;
        for (size_t i = 0; i < list.size(); ++i) {
            const Json& b = list[i];
            LoadContext ctx = base_;
            ctx.object = item;
            ctx.field = field + "[" + std::to_string(i) + "]";
            if (!b.is_object() || !b.contains("type") || !b["type"].is_string())
                ctx.Fail("a behaviour needs a \"type\"");
            std::string kind = b["type"].get<std::string>();
            const StateBehaviourFactory* factory = StateBehaviours::Find(kind);
            if (!factory) ctx.Fail("unknown behaviour \"" + kind + "\"");
            std::unique_ptr<StateBehaviour> made;
            // A factory may read a value as the wrong JSON type, which throws an error without any
            // position. It is turned into a load error that names the item and the list entry;
            // other exceptions pass through unchanged.
            try {
                made = (*factory)(b, StateBehaviourLoad{c_, ctx});
            } catch (const Json::exception& e) {
                ctx.Fail(std::string("wrong value type: ") + e.what());
            }
            if (!made) ctx.Fail("behaviour \"" + kind + "\" could not be built");
            // The unique pointer becomes a shared pointer to const, so a behaviour cannot be
            // changed through the finished controller.
            out.push_back(std::move(made));
        }
        return out;
    }

    // Pass 2 for a state: its transitions and behaviours.
    void LinkState(int s, const Json& data) {
        const std::string item = StateItem(s);
        std::vector<AnimatorTransition> transitions;
        if (auto it = data.find("transitions"); it != data.end()) {
            if (!it->is_array()) Fail(item, "transitions", "expected a list of transitions");
            for (size_t i = 0; i < it->size(); ++i)
                transitions.push_back(
                    ReadTransition((*it)[i], false, item, "transitions[" + std::to_string(i) + "]"));
        }
        std::vector<std::shared_ptr<const StateBehaviour>> behaviours;
        if (auto it = data.find("behaviours"); it != data.end())
            behaviours = ReadBehaviours(*it, item, "behaviours");
        AnimatorState& state = c_.states[static_cast<size_t>(s)];
        state.transitions = std::move(transitions);
        state.behaviours = std::move(behaviours);
    }

    // Not owned; FromJson holds it.
    AnimatorController& c_;
    // Has only the file set. Object and field are filled in on copies, one for each message.
    LoadContext base_;
    // Pairs of an index into c_.states or c_.machines and the item's node in the data given to
    // Read.
    std::vector<std::pair<int, const Json*>> pendingStates_, pendingMachines_;
    // Parallel to c_.machines: the "entry" text of each machine, empty where none was given, in
    // which case ResolveEntry picks a default.
    std::vector<std::string> entryNames_;
};

}  // namespace

// If the build throws, the half-filled controller is released and never reaches the caller. The
// data is needed only during the call, since the builder with its pointers is gone afterwards.
std::shared_ptr<const AnimatorController> AnimatorController::FromJson(const std::string& file,
                                                                       const Json& data) {
    auto c = std::make_shared<AnimatorController>();
    c->path = file;
    Builder(file, *c).Read(data);
    return c;
}

// Depends on the loader registered at the end of the file, so it should not be called from another
// file's static initialiser, which may run earlier.
std::shared_ptr<const AnimatorController> AnimatorController::Load(std::string_view path) {
    return Assets::Load<AnimatorController>(path);
}

namespace {
// The variable exists for the side effect of its initialiser, which registers the loader during
// static initialisation; its value is never read. The loader copies the path into a string because
// FromJson needs one, and that path becomes both the controller's path and the file named in
// errors.
[[maybe_unused]] const bool registered = [] {
    Assets::RegisterLoader<AnimatorController>([](std::string_view p) {
        std::string path(p);
        return AnimatorController::FromJson(path, *Assets::Json(path));
    });
    return true;
}();
}  // namespace

}  // namespace platform
