#pragma once
// The loosely typed value that crosses data-driven calls: an operation's single argument, an event's
// first argument handed to a wired operation, a setting written into a field by name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <variant>

#include "common/vec.h"

namespace platform {

class GameObject;
class Component;

// Any other copyable argument (an item kind, a connected-client record) travels as itself, tagged
// with its type, so data can wire such an event to an operation that takes the same type.
struct OpaqueValue {
    std::type_index type{typeid(void)};
    std::shared_ptr<const void> data;
};

using Value = std::variant<std::monostate, bool, int32_t, float, std::string, common::Vec2, common::Vec3,
                           GameObject*, OpaqueValue>;

enum class ValueKind { None, Bool, Int, Float, String, Vec2, Vec3, Object, Opaque, Unsupported };

const char* ValueKindName(ValueKind k);
inline ValueKind KindOf(const Value& v) {
    return static_cast<ValueKind>(v.index());
}
GameObject* GameObjectOf(Component* c);

template <typename T>
constexpr ValueKind KindFor() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return ValueKind::Bool;
    else if constexpr (std::is_enum_v<U> || std::is_integral_v<U>)
        return ValueKind::Int;
    else if constexpr (std::is_floating_point_v<U>)
        return ValueKind::Float;
    else if constexpr (std::is_same_v<U, std::string>)
        return ValueKind::String;
    else if constexpr (std::is_same_v<U, common::Vec2>)
        return ValueKind::Vec2;
    else if constexpr (std::is_same_v<U, common::Vec3>)
        return ValueKind::Vec3;
    else if constexpr (std::is_pointer_v<U> && (std::is_base_of_v<GameObject, std::remove_pointer_t<U>> ||
                                                std::is_base_of_v<Component, std::remove_pointer_t<U>>))
        return ValueKind::Object;
    else if constexpr (std::is_copy_constructible_v<U> && !std::is_void_v<U>)
        return ValueKind::Opaque;
    else
        return ValueKind::Unsupported;
}

// The C++ type an argument of kind Opaque carries (void for the other kinds).
template <typename T>
std::type_index OpaqueTypeFor() {
    if constexpr (KindFor<T>() == ValueKind::Opaque)
        return std::type_index(typeid(std::remove_cvref_t<T>));
    else
        return std::type_index(typeid(void));
}

template <typename T>
Value ToValue(const T& v) {
    using U = std::remove_cvref_t<T>;
    constexpr ValueKind k = KindFor<U>();
    if constexpr (k == ValueKind::Bool)
        return Value(v);
    else if constexpr (k == ValueKind::Int)
        return Value(static_cast<int32_t>(v));
    else if constexpr (k == ValueKind::Float)
        return Value(static_cast<float>(v));
    else if constexpr (k == ValueKind::String || k == ValueKind::Vec2 || k == ValueKind::Vec3)
        return Value(v);
    else if constexpr (k == ValueKind::Object) {
        if constexpr (std::is_base_of_v<GameObject, std::remove_pointer_t<U>>)
            return Value(static_cast<GameObject*>(v));
        else
            return Value(GameObjectOf(v));
    } else if constexpr (k == ValueKind::Opaque) {
        return Value(OpaqueValue{std::type_index(typeid(U)), std::make_shared<const U>(v)});
    } else
        return Value{};
}

// Reads a Value as T, with the numeric conversions a data author expects (int and float and bool
// interchange); nullopt when the kinds cannot meet.
template <typename T>
std::optional<T> ValueAs(const Value& v) {
    using U = std::remove_cvref_t<T>;
    constexpr ValueKind k = KindFor<U>();
    if constexpr (k == ValueKind::Bool || k == ValueKind::Int || k == ValueKind::Float) {
        if (auto* b = std::get_if<bool>(&v)) return static_cast<U>(*b);
        if (auto* i = std::get_if<int32_t>(&v)) return static_cast<U>(*i);
        if (auto* f = std::get_if<float>(&v)) {
            if constexpr (k == ValueKind::Bool)
                return *f != 0;
            else
                return static_cast<U>(*f);
        }
        return std::nullopt;
    } else if constexpr (k == ValueKind::String || k == ValueKind::Vec2 || k == ValueKind::Vec3) {
        if (auto* p = std::get_if<U>(&v)) return *p;
        if constexpr (k == ValueKind::Vec3)
            if (auto* p2 = std::get_if<common::Vec2>(&v)) return common::Vec3(*p2);
        if constexpr (k == ValueKind::Vec2)
            if (auto* p3 = std::get_if<common::Vec3>(&v)) return p3->xy();
        return std::nullopt;
    } else if constexpr (std::is_same_v<U, GameObject*>) {
        if (auto* g = std::get_if<GameObject*>(&v)) return *g;
        return std::nullopt;
    } else if constexpr (k == ValueKind::Opaque) {
        if (auto* o = std::get_if<OpaqueValue>(&v); o && o->type == std::type_index(typeid(U)) && o->data)
            return *static_cast<const U*>(o->data.get());
        return std::nullopt;
    } else {
        static_assert(k != ValueKind::Unsupported, "type cannot be carried in a Value");
        return std::nullopt;
    }
}

}  // namespace platform
