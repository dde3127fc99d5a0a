#pragma once
// A scene object: name, tag, layer, active flag, a transform and its components in order.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/component_cast.h"
#include "platform/core/object.h"
#include "platform/core/transform.h"

namespace platform {

class World;

class GameObject : public Object {
public:
    GameObject(World& world, std::string name);
    ~GameObject() override;

    std::string name;
    std::string tag = "Untagged";
    int layer = 0;

    World& world() const { return world_; }
    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    bool activeSelf() const { return activeSelf_; }
    // Kept up to date as this object or an ancestor is (de)activated or re-parented: the frame loop
    // and the searches ask it for every listed object every frame.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool value);
    bool CompareTag(std::string_view t) const { return tag == t; }

    // Adds a component; on a live object it is woken (and enabled) at once.
    template <typename T, typename... A>
    T& AddComponent(A&&... args) {
        auto c = std::make_unique<T>(std::forward<A>(args)...);
        T& ref = *c;
        Attach(std::move(c));
        return ref;
    }
    // Adds a registered component type by name; null when the name is unknown.
    Component* AddComponent(std::string_view typeName);

    template <typename T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = ComponentCast<T>(c.get()); t && !c->destroyQueued_) return t;
        return nullptr;
    }
    template <typename T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = ComponentCast<T>(c.get()); t && !c->destroyQueued_) out.push_back(t);
        return out;
    }
    // Depth first, this object first; inactive objects only when asked.
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (T* t = GetComponent<T>()) return t;
        for (Transform* child : transform_.children())
            if (T* t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <typename T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto& c : components_)
            if (auto* t = ComponentCast<T>(c.get()); t && !c->destroyQueued_) out.push_back(t);
        for (Transform* child : transform_.children())
            child->gameObject().GetComponentsInChildren<T>(out, includeInactive);
    }
    template <typename T>
    T* GetComponentInParent() const {
        for (const Transform* t = &transform_; t; t = t->parent())
            if (T* c = t->gameObject().GetComponent<T>()) return c;
        return nullptr;
    }

    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    // Changes whenever a component is added to this object, asked to be destroyed or removed, and is
    // never the same for two objects of a world: what a caller found among the components stays
    // true while the stamp it saw does.
    uint64_t componentsStamp() const { return componentsStamp_; }

    // The template this object was instantiated from ("" for objects made in code).
    const std::string& templatePath() const { return templatePath_; }
    bool isDestroyQueued() const { return destroyQueued_; }
    // True while the object is part of the world's scene (not yet being built, not yet removed).
    bool isLive() const { return live_; }

private:
    friend class World;
    friend class TemplateLoader;
    friend class Component;
    friend class Transform;
    void Attach(std::unique_ptr<Component> c);
    void PropagateActive(bool becameActive);
    // Works activeInHierarchy_ out again from activeSelf_ and the parent's, and for the subtree
    // below when it changed.
    void RefreshActiveInHierarchy();

    World& world_;
    Transform transform_;
    std::vector<std::unique_ptr<Component>> components_;
    std::string templatePath_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool live_ = false;
    // Set with the life token's flag when the world removes the object: the frame loop and searches
    // read it here, beside the other flags, instead of through the token.
    bool dead_ = false;
    // Beside the flags: a layout reads both for each child every frame.
    uint64_t componentsStamp_;
    // Rises with each object the world takes in, so objects_ is sorted by it.
    uint64_t order_ = 0;
    bool destroyQueued_ = false;
    bool dontDestroyOnLoad_ = false;
};

template <typename T>
T* Component::GetComponent() const {
    return gameObject_->GetComponent<T>();
}
template <typename T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return gameObject_->GetComponentInChildren<T>(includeInactive);
}
template <typename T>
T* Component::GetComponentInParent() const {
    return gameObject_->GetComponentInParent<T>();
}
template <typename T>
std::vector<T*> Component::GetComponents() const {
    return gameObject_->GetComponents<T>();
}

}  // namespace platform
