#pragma once
// The component registry: each component type's name, tuning fields, public operations and events,
// so that data can create components, set fields, wire events to operations and name delayed calls.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/field_codec.h"
#include "platform/core/value.h"

namespace platform {

struct FieldInfo {
    std::string name;
    std::string typeName;
    std::function<void(Component&, const Json&, const LoadContext&)> fromJson;
    std::function<bool(Component&, const Value&)> fromValue;
};

struct OperationInfo {
    std::string name;
    // The kind of the single argument, or None for an operation without one.
    ValueKind arg = ValueKind::None;
    // For an Opaque argument: the C++ type it must be.
    std::type_index argType{typeid(void)};
    std::function<void(Component&, const Value&)> call;
};

struct EventInfo {
    std::string name;
    // The kind of the event's first argument as a wired operation receives it (None when it has none).
    ValueKind arg = ValueKind::None;
    std::type_index argType{typeid(void)};
    std::function<void(Component& source, std::function<void(const Value&)> handler, LifeToken owner)>
        subscribe;
};

class ComponentType {
public:
    std::string name;
    std::type_index cppType{typeid(void)};
    std::function<std::unique_ptr<Component>()> create;
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    std::vector<EventInfo> events;
    // Names of the registered base types, nearest first.
    std::vector<std::string> bases;

    const FieldInfo* FindField(std::string_view n) const;
    // The overload of an operation for an argument of this kind (None: the one without argument).
    const OperationInfo* FindOperation(std::string_view n, ValueKind arg) const;
    const OperationInfo* FindOperation(std::string_view n) const;
    const EventInfo* FindEvent(std::string_view n) const;
    bool IsA(std::string_view typeName) const;
};

template <typename T>
class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& t) : t_(t) {}

    template <typename F>
    TypeBuilder& Field(std::string name, F T::*member) {
        static_assert(FieldCodec<F>::supported, "no FieldCodec for this field type");
        t_.fields.push_back({std::move(name), FieldCodec<F>::Name(),
                             [member](Component& c, const Json& j, const LoadContext& ctx) {
                                 FieldCodec<F>::Read(j, static_cast<T&>(c).*member, ctx);
                             },
                             [member](Component& c, const Value& v) {
                                 return FieldCodec<F>::FromValue(v, static_cast<T&>(c).*member);
                             }});
        return *this;
    }

    // A write-only property: data and settings call the setter.
    template <typename V>
    TypeBuilder& Property(std::string name, void (T::*setter)(V)) {
        using U = std::remove_cvref_t<V>;
        t_.fields.push_back({std::move(name), FieldCodec<U>::Name(),
                             [setter](Component& c, const Json& j, const LoadContext& ctx) {
                                 // The value outlives this call: a reference inside it is resolved
                                 // later, before the setter (deferred after it) reads it.
                                 auto v = std::make_shared<U>();
                                 FieldCodec<U>::Read(j, *v, ctx);
                                 ctx.Defer([&c, setter, v] { (static_cast<T&>(c).*setter)(*v); });
                             },
                             [setter](Component& c, const Value& val) {
                                 U v{};
                                 if (!FieldCodec<U>::FromValue(val, v)) return false;
                                 (static_cast<T&>(c).*setter)(v);
                                 return true;
                             }});
        return *this;
    }

    template <typename R>
    TypeBuilder& Operation(std::string name, R (T::*fn)()) {
        t_.operations.push_back({std::move(name), ValueKind::None, std::type_index(typeid(void)),
                                 [fn](Component& c, const Value&) { (static_cast<T&>(c).*fn)(); }});
        return *this;
    }
    template <typename R, typename A>
    TypeBuilder& Operation(std::string name, R (T::*fn)(A)) {
        using U = std::remove_cvref_t<A>;
        static_assert(KindFor<U>() != ValueKind::Unsupported, "operation argument cannot come from data");
        t_.operations.push_back(
            {std::move(name), KindFor<U>(), OpaqueTypeFor<U>(), [fn](Component& c, const Value& v) {
                 if constexpr (std::is_pointer_v<U> &&
                               std::is_base_of_v<Component, std::remove_pointer_t<U>>) {
                     auto g = ValueAs<GameObject*>(v);
                     (static_cast<T&>(c).*
                      fn)(g && *g ? (*g)->template GetComponent<std::remove_pointer_t<U>>() : nullptr);
                 } else if constexpr (KindFor<U>() == ValueKind::Opaque) {
                     // Only a value of exactly that type can be passed on.
                     if (auto x = ValueAs<U>(v)) (static_cast<T&>(c).*fn)(*x);
                 } else {
                     auto x = ValueAs<U>(v);
                     (static_cast<T&>(c).*fn)(x ? *x : U{});
                 }
             }});
        return *this;
    }

    template <typename... A>
    TypeBuilder& EventField(std::string name, Event<A...> T::*member) {
        ValueKind kind = ValueKind::None;
        std::type_index argType(typeid(void));
        if constexpr (sizeof...(A) > 0) {
            kind = KindFor<std::tuple_element_t<0, std::tuple<A...>>>();
            argType = OpaqueTypeFor<std::tuple_element_t<0, std::tuple<A...>>>();
        }
        t_.events.push_back(
            {std::move(name), kind, argType,
             [member](Component& src, std::function<void(const Value&)> handler, LifeToken owner) {
                 (static_cast<T&>(src).*member)
                     .Add([handler = std::move(handler)](A... args) { handler(FirstValue(args...)); },
                          std::move(owner));
             }});
        return *this;
    }

    // Takes over every member registered for the base type B (register B first, or in the same library).
    template <typename B>
    TypeBuilder& Base();

private:
    static Value FirstValue() { return {}; }
    template <typename F, typename... R>
    static Value FirstValue(const F& first, const R&...) {
        if constexpr (KindFor<F>() == ValueKind::Unsupported)
            return {};
        else
            return ToValue(first);
    }
    ComponentType& t_;
};

class Registry {
public:
    static Registry& Global();

    // Records a type; its members are described on first use, so a type may name a base type that
    // registers from another file.
    template <typename T>
    bool Register(std::string name, void (*describe)(TypeBuilder<T>&)) {
        auto type = std::make_unique<ComponentType>();
        type->name = name;
        type->cppType = std::type_index(typeid(T));
        if constexpr (std::is_abstract_v<T>)
            type->create = nullptr;
        else
            type->create = [] { return std::unique_ptr<Component>(new T()); };
        std::function<void(ComponentType&)> fn;
        if (describe)
            fn = [describe](ComponentType& t) {
                TypeBuilder<T> builder(t);
                describe(builder);
            };
        Add(std::move(type), std::move(fn));
        return true;
    }

    const ComponentType* Find(std::string_view name) const;
    const ComponentType* Find(std::type_index type) const;
    // A new component of a registered, concrete type; null when unknown.
    std::unique_ptr<Component> Create(std::string_view name) const;

    // Sets a field of a component by name; false (and nothing changes) when it has no such field or
    // the value does not fit it.
    static bool SetField(Component& c, std::string_view field, const Value& v);
    // Calls an operation by name with an optional argument; false when it has none of that name.
    static bool CallOperation(Component& c, std::string_view op, const Value& arg = {});

private:
    struct Entry {
        std::unique_ptr<ComponentType> type;
        std::function<void(ComponentType&)> describe;
        bool described = false;
    };
    void Add(std::unique_ptr<ComponentType> type, std::function<void(ComponentType&)> describe);
    const ComponentType* Described(Entry& e) const;
    mutable std::map<std::string, Entry, std::less<>> byName_;
    std::map<std::type_index, std::string> byType_;
};

template <typename T>
template <typename B>
TypeBuilder<T>& TypeBuilder<T>::Base() {
    static_assert(std::is_base_of_v<B, T>);
    const ComponentType* base = Registry::Global().Find(std::type_index(typeid(B)));
    if (!base) return *this;
    t_.bases.push_back(base->name);
    t_.bases.insert(t_.bases.end(), base->bases.begin(), base->bases.end());
    // Base members cast the component to B themselves, so they apply to T unchanged.
    t_.fields.insert(t_.fields.begin(), base->fields.begin(), base->fields.end());
    t_.operations.insert(t_.operations.begin(), base->operations.begin(), base->operations.end());
    t_.events.insert(t_.events.begin(), base->events.begin(), base->events.end());
    return *this;
}

namespace detail {
template <typename T>
auto DescribeOf() {
    if constexpr (requires(TypeBuilder<T> & b) { T::Describe(b); }) {
        return +[](TypeBuilder<T>& b) { T::Describe(b); };
    } else {
        return static_cast<void (*)(TypeBuilder<T>&)>(nullptr);
    }
}
}  // namespace detail

}  // namespace platform

// Registers a component type under its own (unqualified) name, with its `static void
// Describe(platform::TypeBuilder<T>&)` when it declares one. Use in the type's .cpp, inside its namespace.
#define VELKOR_COMPONENT(Type)                                    \
    [[maybe_unused]] static const bool velkor_registered_##Type = \
        ::platform::Registry::Global().Register<Type>(#Type, ::platform::detail::DescribeOf<Type>())
