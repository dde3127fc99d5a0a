#include "platform/core/game_object.h"

#include "platform/core/registry.h"
#include "platform/core/world.h"

namespace platform {

GameObject::GameObject(World& world, std::string n)
    : name(std::move(n)),
      world_(world),
      transform_(*this, world.transformChanges_),
      componentsStamp_(world.NextComponentsStamp()) {}

GameObject::~GameObject() {
    // Hierarchy links are cut by the world before it deletes objects; this covers objects that
    // never became live (a failed load builds and drops them).
    transform_.DetachFromParent();
    for (Transform* c : transform_.children_) {
        c->parent_ = nullptr;
        c->gameObject().RefreshActiveInHierarchy();
    }
    transform_.children_.clear();
    for (auto& c : components_) c->Kill();
    MarkDead();
}

void GameObject::RefreshActiveInHierarchy() {
    const Transform* parent = transform_.parent();
    const bool now = activeSelf_ && (!parent || parent->gameObject().activeInHierarchy_);
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    ++world_.activeChanges_;
    for (Transform* c : transform_.children()) c->gameObject().RefreshActiveInHierarchy();
}

void GameObject::SetActive(bool value) {
    if (activeSelf_ == value) return;
    const bool was = activeInHierarchy_;
    activeSelf_ = value;
    RefreshActiveInHierarchy();
    const bool now = activeInHierarchy_;
    if (live_ && was != now) world_.NotifyActiveChanged(*this, now);
}

void GameObject::Attach(std::unique_ptr<Component> c) {
    c->gameObject_ = this;
    c->world_ = &world_;
    Component& ref = *c;
    if (!ref.type_) ref.type_ = Registry::Global().Find(std::type_index(typeid(ref)));
    components_.push_back(std::move(c));
    componentsStamp_ = world_.NextComponentsStamp();
    // An object not yet in the world is listed for the frame loop when it joins.
    if (live_) {
        world_.NoteComponentAttached();
        world_.WakeAttached(ref);
    }
}

Component* GameObject::AddComponent(std::string_view typeName) {
    auto c = Registry::Global().Create(typeName);
    if (!c) return nullptr;
    Component* p = c.get();
    Attach(std::move(c));
    return p;
}

}  // namespace platform
