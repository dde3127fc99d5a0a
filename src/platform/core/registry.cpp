/*
 * Keeps component types under their names and C++ types, and answers the lookups by which data
 * creates components, sets fields and calls operations. Add stores a type with a describe function
 * that has not run yet; the first Find of that type runs it and fills in its fields, operations
 * and events. Create goes through Find, so a component made here points to a described type. The
 * static SetField and CallOperation read the type from the component itself and need no registry
 * instance.
 */
#include "platform/core/registry.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"

namespace platform {

const char* ValueKindName(ValueKind k) {
    switch (k) {
        case ValueKind::None:
            return "none";
        case ValueKind::Bool:
            return "bool";
        case ValueKind::Int:
            return "int";
        case ValueKind::Float:
            return "float";
        case ValueKind::String:
            return "string";
        case ValueKind::Vec2:
            return "Vec2";
        case ValueKind::Vec3:
            return "Vec3";
        case ValueKind::Object:
            return "object";
        case ValueKind::Opaque:
            return "opaque";
        case ValueKind::Unsupported:
            return "unsupported";
    }
    return "?";
}

GameObject* GameObjectOf(Component* c) {
    return c ? &c->gameObject() : nullptr;
}

Component* FindComponentByTypeName(GameObject& o, std::string_view typeName) {
    for (auto& c : o.components())
        if (c->type() && c->type()->IsA(typeName)) return c.get();
    return nullptr;
}

const FieldInfo* ComponentType::FindField(std::string_view n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

const OperationInfo* ComponentType::FindOperation(std::string_view n, ValueKind arg) const {
    const OperationInfo* any = nullptr;
    for (auto& o : operations) {
        // Two-argument operations are skipped because their `call` is empty and callers of this
        // overload use `call`.
        if (o.name != n || o.arity() == 2) continue;
        if (o.arg == arg) return &o;
        // Without an exact match, the first overload that agrees on taking an argument or not will
        // do: an Int can reach a Float overload, but not one without arguments.
        if (!any && (arg == ValueKind::None) == (o.arg == ValueKind::None)) any = &o;
    }
    return any;
}

const OperationInfo* ComponentType::FindOperation(std::string_view n) const {
    for (auto& o : operations)
        if (o.name == n) return &o;
    return nullptr;
}

const EventInfo* ComponentType::FindEvent(std::string_view n) const {
    for (auto& e : events)
        if (e.name == n) return &e;
    return nullptr;
}

bool ComponentType::IsA(std::string_view typeName) const {
    if (name == typeName) return true;
    for (auto& b : bases)
        if (b == typeName) return true;
    return false;
}

Registry& Registry::Global() {
    // Built on the first call, so registrations that run during static initialisation find it
    // ready, whatever order the source files start in.
    static Registry registry;
    return registry;
}

void Registry::Add(std::unique_ptr<ComponentType> type, std::function<void(ComponentType&)> describe) {
    std::string name = type->name;
    byType_[type->cppType] = name;
    byName_[name] = Entry{std::move(type), std::move(describe), false};
}

const ComponentType* Registry::Described(Entry& e) const {
    if (!e.described) {
        // Set before describe runs, so a lookup of the same type from inside its own description
        // gets the type as filled so far instead of recursing.
        e.described = true;
        if (e.describe) e.describe(*e.type);
    }
    return e.type.get();
}

const ComponentType* Registry::Find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : Described(it->second);
}

const ComponentType* Registry::Find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : Find(it->second);
}

std::unique_ptr<Component> Registry::Create(std::string_view name) const {
    const ComponentType* t = Find(name);
    // Abstract types are registered with an empty create, so they can be found and inherited from
    // but not made.
    if (!t || !t->create) return nullptr;
    auto c = t->create();
    c->type_ = t;
    return c;
}

bool Registry::SetField(Component& c, std::string_view field, const Value& v) {
    const ComponentType* t = c.type();
    const FieldInfo* f = t ? t->FindField(field) : nullptr;
    return f && f->fromValue(c, v);
}

bool Registry::CallOperation(Component& c, std::string_view op, const Value& arg) {
    const ComponentType* t = c.type();
    const OperationInfo* o = t ? t->FindOperation(op, KindOf(arg)) : nullptr;
    if (!o) return false;
    // The result says that an operation was found: given an opaque value of another type, the
    // wrapper returns without calling the method.
    o->call(c, arg);
    return true;
}

bool Registry::CallOperation(Component& c, std::string_view op, const Value& a, const Value& b) {
    const ComponentType* t = c.type();
    if (!t) return false;
    for (auto& o : t->operations) {
        if (o.name != op || o.arity() != 2) continue;
        o.call2(c, a, b);
        return true;
    }
    return false;
}

}  // namespace platform
