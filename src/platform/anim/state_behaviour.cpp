/*
 * Holds the process-wide table from kind name to factory and checks the parameters that behaviours
 * refer to. Kinds are added during static initialization and looked up later, both under one
 * mutex.
 */
#include "platform/anim/state_behaviour.h"

#include <map>
#include <mutex>

namespace platform {

namespace {
std::mutex& KindsMutex() {
    static std::mutex m;
    return m;
}
// A function-local static is built on first use, so registrations from other files work whatever
// order their initializers run in.
std::map<std::string, StateBehaviourFactory, std::less<>>& Kinds() {
    static std::map<std::string, StateBehaviourFactory, std::less<>> kinds;
    return kinds;
}
}  // namespace

bool StateBehaviours::Register(std::string kind, StateBehaviourFactory factory) {
    std::lock_guard lock(KindsMutex());
    // Registering a kind again replaces its factory.
    Kinds()[std::move(kind)] = std::move(factory);
    return true;
}

const StateBehaviourFactory* StateBehaviours::Find(std::string_view kind) {
    std::lock_guard lock(KindsMutex());
    auto it = Kinds().find(kind);
    // Map nodes do not move when others are inserted, so the pointer stays usable after the lock
    // is released.
    return it == Kinds().end() ? nullptr : &it->second;
}

int StateBehaviourLoad::RequireParameter(std::string_view name, const AnimatorParameterType* type) const {
    int i = controller.FindParameter(name);
    // Fail does not return, so a negative index never reaches the cast below.
    if (i < 0) Fail("no parameter \"" + std::string(name) + "\"");
    const AnimatorParameter& p = controller.parameters[static_cast<size_t>(i)];
    if (type && p.type != *type)
        Fail("parameter \"" + p.name + "\" is a " + AnimatorParameterTypeName(p.type) + ", not a " +
             AnimatorParameterTypeName(*type));
    return i;
}

}  // namespace platform
