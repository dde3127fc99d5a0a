/*
 * Forwards a component's requests to its game object and its world. Activity, tag and transform
 * come from the object, while timed calls, routines and enable notifications go to the world.
 * Named operations are scheduled against the component itself, and function objects against
 * life(). The object and world must therefore be attached before these methods are used.
 */
#include "platform/core/component.h"

#include "platform/core/game_object.h"
#include "platform/core/registry.h"
#include "platform/core/world.h"

namespace platform {

Component::~Component() = default;

Transform& Component::transform() const {
    return gameObject_->transform();
}

const std::string& Component::typeName() const {
    // Static, because a reference to it is returned.
    static const std::string unregistered = "<unregistered>";
    return type_ ? type_->name : unregistered;
}

void Component::SetEnabled(bool value) {
    // Setting the same value again is not announced. On a real change the flag is stored first, so
    // code reached by the notification reads the new value.
    if (enabled_ == value) return;
    enabled_ = value;
    world().NotifyEnabledChanged(*this, value);
}

bool Component::isActiveAndEnabled() const {
    // The component's own flag is not enough: an enabled component on an object that is inactive
    // in the hierarchy reports false.
    return enabled_ && onEnableCalled_ && gameObject_->activeInHierarchy();
}

void Component::Invoke(std::string_view operation, float delay) {
    // The -1 stands where InvokeRepeating passes its repeat rate, and marks a call that runs once.
    world().ScheduleCall(*this, std::string(operation), delay, -1);
}
void Component::InvokeRepeating(std::string_view operation, float delay, float repeatRate) {
    world().ScheduleCall(*this, std::string(operation), delay, repeatRate);
}
void Component::CancelInvoke() {
    world().CancelCalls(*this, {});
}
void Component::CancelInvoke(std::string_view operation) {
    // CancelCalls takes an empty name as every operation, as the overload above relies on, so an
    // empty name is ignored here instead of cancelling everything.
    if (!operation.empty()) world().CancelCalls(*this, operation);
}
bool Component::IsInvoking(std::string_view operation) const {
    return world().HasCall(*this, operation);
}
void Component::InvokeAfter(float delay, std::function<void()> fn) {
    world().ScheduleCall(life(), delay, std::move(fn));
}
void Component::StartRoutine(std::function<bool()> step) {
    world().StartRoutine(life(), std::move(step));
}

const std::string& Component::tag() const {
    return gameObject_->tag;
}
bool Component::CompareTag(std::string_view t) const {
    return gameObject_->tag == t;
}

}  // namespace platform
