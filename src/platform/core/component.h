#pragma once
// The base of every behaviour attached to a scene object, with the frame loop's hooks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/object.h"

namespace platform {

class Collider2D;
class ComponentType;
class GameObject;
class Transform;
class World;

class Component : public Object {
public:
    ~Component() override;

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const;
    // Kept beside the object pointer: the hooks of many components ask for it every step.
    World& world() const { return *world_; }
    // The registered type, or null for a component type that was never registered.
    const ComponentType* type() const { return type_; }
    const std::string& typeName() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const;
    // Destroy was asked for; the look-ups by type no longer find it.
    bool isDestroyQueued() const { return destroyQueued_; }

    // Lifecycle hooks, called by the frame loop.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    // The empty per-step hooks mark themselves as left alone, so the frame loop stops calling them on
    // this component (most components override one of the three or none).
    virtual void FixedUpdate() { idleHooks_ |= kIdleFixedUpdate; }
    virtual void Update() { idleHooks_ |= kIdleUpdate; }
    virtual void LateUpdate() { idleHooks_ |= kIdleLateUpdate; }
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter2D(Collider2D&) {}
    virtual void OnTriggerExit2D(Collider2D&) {}

    // Delayed calls of one of this component's registered operations, by name.
    void Invoke(std::string_view operation, float delay);
    void InvokeRepeating(std::string_view operation, float delay, float repeatRate);
    void CancelInvoke();
    void CancelInvoke(std::string_view operation);
    bool IsInvoking(std::string_view operation) const;
    // A delayed call of code (dropped when this component is destroyed first).
    void InvokeAfter(float delay, std::function<void()> fn);
    // A request routine: `step` runs once per frame until it returns true or this component is destroyed.
    void StartRoutine(std::function<bool()> step);

    // A component whose Update has nothing to do for a while (an effect that has run out) says so;
    // the frame loop passes it by without a call until it says otherwise.
    void SetUpdateResting(bool resting) {
        restingHooks_ = resting ? static_cast<uint8_t>(restingHooks_ | kIdleUpdate)
                                : static_cast<uint8_t>(restingHooks_ & ~kIdleUpdate);
    }
    bool updateResting() const { return restingHooks_ & kIdleUpdate; }

    template <typename T>
    T* GetComponent() const;
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <typename T>
    T* GetComponentInParent() const;
    template <typename T>
    std::vector<T*> GetComponents() const;

    const std::string& tag() const;
    bool CompareTag(std::string_view tag) const;

private:
    friend class GameObject;
    friend class World;
    friend class Registry;
    friend class TemplateLoader;
    template <typename T>
    friend T* ComponentCast(Component* c);
    void Kill() {
        dead_ = true;
        MarkDead();
    }
    GameObject* gameObject_ = nullptr;
    World* world_ = nullptr;
    // Cached look-up outcomes for this component's type (see component_cast.h); set on first use.
    std::atomic<int32_t>* castRow_ = nullptr;
    const ComponentType* type_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool onEnableCalled_ = false;
    bool started_ = false;
    bool destroyQueued_ = false;
    // Set with the life token's flag: the frame loop reads it beside the other flags.
    bool dead_ = false;
    static constexpr uint8_t kIdleFixedUpdate = 1, kIdleUpdate = 2, kIdleLateUpdate = 4;
    uint8_t idleHooks_ = 0;
    // Hooks passed by for now (kIdle* bits), unlike idleHooks_ undone at the component's word.
    uint8_t restingHooks_ = 0;
};

}  // namespace platform
