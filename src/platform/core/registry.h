#pragma once
// The component registry: each component type's name, tuning fields, public operations and events,
// so that data can create components, set fields, wire events to operations and name delayed calls.
#include <atomic>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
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
    // For a field whose value does not depend on the instance (no references into it): what it holds
    // now, as a setter that gives another component of the type the same value. A template read
    // once gives its later instances their fields this way instead of reading the data again.
    std::function<std::function<void(Component&)>(const Component&)> snapshot;
    // Whether two components of the type hold the same value here (fields of a type that compares).
    std::function<bool(const Component&, const Component&)> equals;
};

struct OperationInfo {
    std::string name;
    // The kind of the first argument, or None for an operation without one.
    ValueKind arg = ValueKind::None;
    // For an Opaque argument: the C++ type it must be.
    std::type_index argType{typeid(void)};
    // One-argument (or argument-less) operations: called with the first value.
    std::function<void(Component&, const Value&)> call;
    // Two-argument operations (arg2 not None): called with both values; `call` is empty.
    ValueKind arg2 = ValueKind::None;
    std::type_index arg2Type{typeid(void)};
    std::function<void(Component&, const Value&, const Value&)> call2;
    int arity() const { return arg == ValueKind::None ? 0 : arg2 == ValueKind::None ? 1 : 2; }
};

struct EventInfo {
    std::string name;
    // The kinds of the event's first two arguments as a wired operation receives them (None when the
    // event has fewer).
    ValueKind arg = ValueKind::None;
    std::type_index argType{typeid(void)};
    ValueKind arg2 = ValueKind::None;
    std::type_index arg2Type{typeid(void)};
    // The handler gets the first two arguments (monostate for those the event does not have).
    std::function<void(Component& source, std::function<void(const Value&, const Value&)> handler,
                       LifeToken owner)>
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
    // The per-step hooks this type leaves alone (Component's kIdle* bits), learnt from the first of
    // its components to reach the empty base hook: later ones are not listed for those hooks at all.
    mutable std::atomic<uint8_t> idleHooks{0};

    const FieldInfo* FindField(std::string_view n) const;
    // The overload of an operation for an argument of this kind (None: the one without argument).
    const OperationInfo* FindOperation(std::string_view n, ValueKind arg) const;
    const OperationInfo* FindOperation(std::string_view n) const;
    const EventInfo* FindEvent(std::string_view n) const;
    bool IsA(std::string_view typeName) const;
};

// Whether a field's values can be compared (a list's operator== exists even when its elements'
// does not, so it is asked of them).
template <typename F>
struct FieldComparable : std::bool_constant<std::equality_comparable<F>> {};
template <typename E>
struct FieldComparable<std::vector<E>> : FieldComparable<E> {};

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
        if constexpr (!FieldDefers<F>::value && std::is_copy_assignable_v<F>)
            t_.fields.back().snapshot = [member](const Component& c) -> std::function<void(Component&)> {
                return [member, v = static_cast<const T&>(c).*member](Component& d) {
                    static_cast<T&>(d).*member = v;
                };
            };
        if constexpr (!FieldDefers<F>::value && FieldComparable<F>::value)
            t_.fields.back().equals = [member](const Component& a, const Component& b) {
                return static_cast<const T&>(a).*member == static_cast<const T&>(b).*member;
            };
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
                 if (auto x = Argument<U>(v)) (static_cast<T&>(c).*fn)(*x);
             }});
        return *this;
    }
    // Two plain arguments (numbers, bools, strings, vectors): an event's (old, new) pair, say.
    template <typename R, typename A, typename B>
    TypeBuilder& Operation(std::string name, R (T::*fn)(A, B)) {
        using U = std::remove_cvref_t<A>;
        using V = std::remove_cvref_t<B>;
        static_assert(KindFor<U>() != ValueKind::Unsupported && KindFor<V>() != ValueKind::Unsupported,
                      "operation argument cannot come from data");
        OperationInfo op{std::move(name), KindFor<U>(), OpaqueTypeFor<U>(), {}};
        op.arg2 = KindFor<V>();
        op.arg2Type = OpaqueTypeFor<V>();
        op.call2 = [fn](Component& c, const Value& a, const Value& b) {
            auto x = Argument<U>(a);
            auto y = Argument<V>(b);
            if (x && y) (static_cast<T&>(c).*fn)(*x, *y);
        };
        t_.operations.push_back(std::move(op));
        return *this;
    }

    template <typename... A>
    TypeBuilder& EventField(std::string name, Event<A...> T::*member) {
        EventInfo e{std::move(name)};
        if constexpr (sizeof...(A) > 0) {
            e.arg = KindFor<std::tuple_element_t<0, std::tuple<A...>>>();
            e.argType = OpaqueTypeFor<std::tuple_element_t<0, std::tuple<A...>>>();
        }
        if constexpr (sizeof...(A) > 1) {
            e.arg2 = KindFor<std::tuple_element_t<1, std::tuple<A...>>>();
            e.arg2Type = OpaqueTypeFor<std::tuple_element_t<1, std::tuple<A...>>>();
        }
        e.subscribe = [member](Component& src, std::function<void(const Value&, const Value&)> handler,
                               LifeToken owner) {
            (static_cast<T&>(src).*member)
                .Add([handler = std::move(handler)](
                         A... args) { handler(NthValue<0>(args...), NthValue<1>(args...)); },
                     std::move(owner));
        };
        t_.events.push_back(std::move(e));
        return *this;
    }

    // Takes over every member registered for the base type B (register B first, or in the same library).
    template <typename B>
    TypeBuilder& Base();

private:
    // The N-th argument as a Value (monostate when there is none or it cannot cross into data).
    template <size_t N, typename... R>
    static Value NthValue(const R&... args) {
        if constexpr (N >= sizeof...(R)) {
            return {};
        } else {
            const auto& a = std::get<N>(std::forward_as_tuple(args...));
            if constexpr (KindFor<std::remove_cvref_t<decltype(a)>>() == ValueKind::Unsupported)
                return {};
            else
                return ToValue(a);
        }
    }
    // A Value as an operation's argument type; empty when an opaque value is of another type.
    template <typename U>
    static std::optional<U> Argument(const Value& v) {
        if constexpr (std::is_pointer_v<U> && std::is_base_of_v<Component, std::remove_pointer_t<U>>) {
            auto g = ValueAs<GameObject*>(v);
            return g && *g ? (*g)->template GetComponent<std::remove_pointer_t<U>>() : nullptr;
        } else if constexpr (KindFor<U>() == ValueKind::Opaque) {
            // Only a value of exactly that type can be passed on.
            return ValueAs<U>(v);
        } else {
            auto x = ValueAs<U>(v);
            return x ? *x : U{};
        }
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
    // Calls a two-argument operation by name; false when it has none of that name taking two.
    static bool CallOperation(Component& c, std::string_view op, const Value& a, const Value& b);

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
