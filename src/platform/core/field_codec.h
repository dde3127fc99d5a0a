/*
 * Converts tuning data into C++ fields, with the reader chosen at compile time from the field's
 * type. Read takes JSON and reports unusable input through ctx.Fail; the code after such a call
 * relies on it not returning. FromValue takes a loose Value and answers a mismatch with false,
 * leaving the field as it was. A non-null reference to an object or component is not resolved
 * during Read, which only checks its shape and hands ctx.Defer a closure that writes the field
 * later. The field must therefore stay at the same address until the deferred work has run.
 */
#pragma once
// How a tuning field of each C++ type is read from data (JSON) and from a loose Value.
// A library that adds a field type specialises FieldCodec for it.
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "common/vec.h"
#include "platform/core/assets.h"
#include "platform/core/game_object.h"
#include "platform/core/layers.h"
#include "platform/core/load_error.h"
#include "platform/core/object.h"
#include "platform/core/value.h"

namespace platform {

using Json = nlohmann::json;

// A reference to a template file by its data path; what network spawns and Instantiate take.
struct TemplateRef {
    std::string path;
    bool empty() const { return path.empty(); }
    explicit operator bool() const { return !path.empty(); }
    bool operator==(const TemplateRef&) const = default;
};

// Optional names for an enumeration's values in data; specialise with a `names` array in value order.
template <typename E>
struct EnumNames {
    static constexpr const char* const* names = nullptr;
    // A count of 0 compiles out both the name look-up and the range check in the enum codec, so
    // such an enum is read from integers only.
    static constexpr int count = 0;
};

// Enable is the slot where the partial specialisations put their enable_if condition. A type that
// none of them matches lands here, and supported lets other templates test for that, as the vector
// codec does.
template <typename T, typename Enable = void>
struct FieldCodec {
    static constexpr bool supported = false;
};

// Whether reading a field of this type leaves work for when the whole instance exists (references
// between its objects): such a value differs per instance and must be read anew for each.
template <typename T>
struct FieldDefers : std::false_type {};
template <typename T>
struct FieldDefers<Ref<T>> : std::true_type {};
// Passes on the element's answer, so a vector of vectors of Ref defers as well.
template <typename E>
struct FieldDefers<std::vector<E>> : FieldDefers<E> {};

template <typename T>
struct FieldCodec<T, std::enable_if_t<std::is_same_v<T, bool>>> {
    static constexpr bool supported = true;
    static const char* Name() { return "bool"; }
    // Any non-zero integer counts as true; a floating-point number such as 1.0 is refused.
    static void Read(const Json& j, T& out, const LoadContext& ctx) {
        if (j.is_boolean())
            out = j.get<bool>();
        else if (j.is_number_integer())
            out = j.get<int64_t>() != 0;
        else
            ctx.Fail("expected a bool");
    }
    static bool FromValue(const Value& v, T& out) {
        auto x = ValueAs<bool>(v);
        if (x) out = *x;
        return x.has_value();
    }
};

// bool is excluded because is_integral_v holds for it too, and two matching specialisations would
// be ambiguous.
template <typename T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr bool supported = true;
    static const char* Name() { return "int"; }
    static void Read(const Json& j, T& out, const LoadContext& ctx) {
        if (!j.is_number_integer()) ctx.Fail("expected an integer");
        auto v = j.get<int64_t>();
        // The lower limit is compared as signed. The upper one is compared as unsigned, because
        // the maximum of a 64-bit unsigned T does not fit in int64_t, and the v > 0 test keeps
        // negative values from wrapping to huge ones there. For uint8_t, 255 passes while 256 and
        // -1 fail.
        if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
            ctx.Fail("integer out of range");
        out = static_cast<T>(v);
    }
    static bool FromValue(const Value& v, T& out) {
        auto x = ValueAs<int64_t>(v);
        if (x) out = static_cast<T>(*x);
        return x.has_value();
    }
};

template <typename T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr bool supported = true;
    static const char* Name() { return "float"; }
    static void Read(const Json& j, T& out, const LoadContext& ctx) {
        if (j.is_string()) {
            // JSON has no infinities; data writes them as strings.
            auto s = j.get<std::string>();
            // The spellings are matched exactly, including case; a quoted number such as "1.5"
            // fails.
            if (s == "inf" || s == "Infinity")
                out = std::numeric_limits<T>::infinity();
            else if (s == "-inf" || s == "-Infinity")
                out = -std::numeric_limits<T>::infinity();
            else
                ctx.Fail("expected a number");
            return;
        }
        // is_number holds for integers too, so a plain 3 is a valid float.
        if (!j.is_number()) ctx.Fail("expected a number");
        out = j.get<T>();
    }
    static bool FromValue(const Value& v, T& out) {
        auto x = ValueAs<T>(v);
        if (x) out = *x;
        return x.has_value();
    }
};

template <>
struct FieldCodec<std::string> {
    static constexpr bool supported = true;
    static const char* Name() { return "string"; }
    static void Read(const Json& j, std::string& out, const LoadContext& ctx) {
        if (!j.is_string()) ctx.Fail("expected a string");
        out = j.get<std::string>();
    }
    static bool FromValue(const Value& v, std::string& out) {
        // Only a Value that holds a string converts; numbers are not formatted into text.
        if (auto* s = std::get_if<std::string>(&v)) {
            out = *s;
            return true;
        }
        return false;
    }
};

namespace detail {
// Accepts integers as well as floats, but not the infinity strings that the float codec takes.
inline float ReadComponent(const Json& j, const LoadContext& ctx) {
    if (!j.is_number()) ctx.Fail("expected numbers");
    return j.get<float>();
}
}  // namespace detail

template <>
struct FieldCodec<common::Vec2> {
    static constexpr bool supported = true;
    static const char* Name() { return "Vec2"; }
    static void Read(const Json& j, common::Vec2& out, const LoadContext& ctx) {
        // An array must have exactly two elements, while an object needs both keys and may carry
        // others, which are ignored.
        if (j.is_array() && j.size() == 2)
            out = {detail::ReadComponent(j[0], ctx), detail::ReadComponent(j[1], ctx)};
        else if (j.is_object() && j.contains("x") && j.contains("y"))
            out = {detail::ReadComponent(j["x"], ctx), detail::ReadComponent(j["y"], ctx)};
        else
            ctx.Fail("expected [x, y]");
    }
    static bool FromValue(const Value& v, common::Vec2& out) {
        auto x = ValueAs<common::Vec2>(v);
        if (x) out = *x;
        return x.has_value();
    }
};

template <>
struct FieldCodec<common::Vec3> {
    static constexpr bool supported = true;
    static const char* Name() { return "Vec3"; }
    static void Read(const Json& j, common::Vec3& out, const LoadContext& ctx) {
        // [1, 2] gives (1, 2, 0); there is no {x, y} object form here, unlike Vec2.
        if (j.is_array() && (j.size() == 3 || j.size() == 2))
            out = {detail::ReadComponent(j[0], ctx), detail::ReadComponent(j[1], ctx),
                   j.size() == 3 ? detail::ReadComponent(j[2], ctx) : 0.0f};
        else
            ctx.Fail("expected [x, y, z]");
    }
    static bool FromValue(const Value& v, common::Vec3& out) {
        auto x = ValueAs<common::Vec3>(v);
        if (x) out = *x;
        return x.has_value();
    }
};

template <>
struct FieldCodec<common::Color> {
    static constexpr bool supported = true;
    static const char* Name() { return "Color"; }
    static void Read(const Json& j, common::Color& out, const LoadContext& ctx);
    // A loose Value never converts to a colour, so colours can be set from JSON only.
    static bool FromValue(const Value&, common::Color&) { return false; }
};

template <typename E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr bool supported = true;
    static const char* Name() { return "enum"; }
    static void Read(const Json& j, E& out, const LoadContext& ctx) {
        if (j.is_number_integer()) {
            out = static_cast<E>(j.get<int64_t>());
            // With three names, 0 to 2 pass and 3 fails; without names there is no known range,
            // and the integer is not checked.
            if constexpr (EnumNames<E>::count > 0) {
                auto v = j.get<int64_t>();
                if (v < 0 || v >= EnumNames<E>::count) ctx.Fail("enumeration value out of range");
            }
            return;
        }
        if (j.is_string()) {
            if constexpr (EnumNames<E>::count > 0) {
                auto s = j.get<std::string>();
                // The index of the first exact match becomes the value, so names {"a", "b"} turn
                // "b" into 1. Case matters.
                for (int i = 0; i < EnumNames<E>::count; ++i)
                    if (s == EnumNames<E>::names[i]) {
                        out = static_cast<E>(i);
                        return;
                    }
                ctx.Fail("unknown enumeration value \"" + s + "\"");
            }
        }
        // Strings get here as well when the enum has no names, since the look-up above is then
        // compiled out.
        ctx.Fail("expected an enumeration value");
    }
    static bool FromValue(const Value& v, E& out) {
        auto x = ValueAs<int32_t>(v);
        if (x) out = static_cast<E>(*x);
        return x.has_value();
    }
};

template <>
struct FieldCodec<LayerMask> {
    static constexpr bool supported = true;
    static const char* Name() { return "LayerMask"; }
    // An integer bit mask, or a list of layer names or numbers.
    static void Read(const Json& j, LayerMask& out, const LoadContext& ctx);
    static bool FromValue(const Value& v, LayerMask& out) {
        auto x = ValueAs<int64_t>(v);
        // Keeps the low 32 bits, as the integer form in Read does, so -1 sets the bits of all 32
        // layers.
        if (x) out.value = static_cast<uint32_t>(*x);
        return x.has_value();
    }
};

template <>
struct FieldCodec<TemplateRef> {
    static constexpr bool supported = true;
    static const char* Name() { return "template"; }
    // A template's data path (checked to exist and parse), or null for none.
    static void Read(const Json& j, TemplateRef& out, const LoadContext& ctx);
    static bool FromValue(const Value& v, TemplateRef& out) {
        if (auto* s = std::get_if<std::string>(&v)) {
            // The path is taken as it stands; the loading check is done by Read only.
            out.path = *s;
            return true;
        }
        return false;
    }
};

template <>
struct FieldCodec<Ref<GameObject>> {
    static constexpr bool supported = true;
    static const char* Name() { return "object"; }
    // A path from the instance root, resolved once the whole instance exists.
    static void Read(const Json& j, Ref<GameObject>& out, const LoadContext& ctx) {
        if (j.is_null()) {
            out = nullptr;
            return;
        }
        if (!j.is_string()) ctx.Fail("expected an object path");
        std::string path = j.get<std::string>();
        // The closure runs after Read has returned, so it holds path and ctx by value. Only the
        // field is held by reference, and it must not move or be destroyed before then.
        ctx.Defer([&out, path, ctx] { out = &ctx.ResolveObject(path); });
    }
    static bool FromValue(const Value& v, Ref<GameObject>& out) {
        // A Value holding a null GameObject pointer still matches: it clears the reference and
        // returns true.
        if (auto* g = std::get_if<GameObject*>(&v)) {
            out = *g;
            return true;
        }
        return false;
    }
};

// The first component on `o` whose registered type is `typeName` or derives from it.
Component* FindComponentByTypeName(GameObject& o, std::string_view typeName);

template <typename C>
struct FieldCodec<Ref<C>, std::enable_if_t<std::is_base_of_v<Component, C>>> {
    static constexpr bool supported = true;
    static const char* Name() { return "component"; }
    // The component of the field's type on the object at a path from the instance root; "path:Type"
    // picks the component of that registered type.
    static void Read(const Json& j, Ref<C>& out, const LoadContext& ctx) {
        if (j.is_null()) {
            out = nullptr;
            return;
        }
        if (!j.is_string()) ctx.Fail("expected an object path");
        std::string path = j.get<std::string>(), typeName;
        // Splits at the last colon, so "Body/Arm:Turret" gives the path "Body/Arm" and the type
        // "Turret". With nothing after the colon typeName stays empty, and the look-up falls back
        // to the field's type. The type is cut out first because shortening path drops it.
        if (auto colon = path.rfind(':'); colon != std::string::npos) {
            typeName = path.substr(colon + 1);
            path = path.substr(0, colon);
        }
        // The object named by the path may not have been built yet, so even a missing component
        // can only be reported when this closure runs.
        ctx.Defer([&out, path, typeName, ctx] {
            GameObject& o = ctx.ResolveObject(path);
            // The type named in the data need not be related to C. dynamic_cast gives null for an
            // unrelated component just as for one that was not found, and both end in the failure
            // below.
            C* c = typeName.empty() ? o.template GetComponent<C>()
                                    : dynamic_cast<C*>(FindComponentByTypeName(o, typeName));
            if (!c)
                ctx.Fail("object \"" + path + "\" has no component " +
                         (typeName.empty() ? "of the field's type" : typeName));
            out = c;
        });
    }
    static bool FromValue(const Value& v, Ref<C>& out) {
        if (auto* g = std::get_if<GameObject*>(&v)) {
            // Returns true even when the object has no C: the Value was of the right kind, and the
            // reference becomes null instead of keeping its old target.
            out = *g ? (*g)->template GetComponent<C>() : nullptr;
            return true;
        }
        return false;
    }
};

// Shared, immutable assets by data path (curves, sprites, sounds, controllers).
template <typename A>
struct FieldCodec<std::shared_ptr<const A>> {
    static constexpr bool supported = true;
    static const char* Name() { return "asset"; }
    static void Read(const Json& j, std::shared_ptr<const A>& out, const LoadContext& ctx) {
        if (j.is_null()) {
            out.reset();
            return;
        }
        if (!j.is_string()) ctx.Fail("expected an asset path");
        try {
            // Loaded at once, since an asset does not depend on the instance being built; that is
            // why FieldDefers stays false for this type.
            out = Assets::Load<A>(j.get<std::string>());
        } catch (const LoadError& e) {
            ctx.Fail(e.what());
        }
    }
    static bool FromValue(const Value&, std::shared_ptr<const A>&) { return false; }
};

// Takes part only when the element type has a codec of its own. Lists therefore nest, and a list
// of an unsupported type falls back to the primary template with supported = false.
template <typename E>
struct FieldCodec<std::vector<E>, std::enable_if_t<FieldCodec<E>::supported>> {
    static constexpr bool supported = true;
    static const char* Name() { return "list"; }
    static void Read(const Json& j, std::vector<E>& out, const LoadContext& ctx) {
        if (!j.is_array()) ctx.Fail("expected a list");
        // Clearing first makes each slot start out value-initialised. With resize alone the front
        // slots would keep their old elements, and a deferred reference would show its old target
        // until it was resolved.
        out.clear();
        // Element references are resolved later into the list's slots, so size it first.
        out.resize(j.size());
        // Elements are read in order, and the first one that fails ends the whole list. A
        // deferring element holds the address of out[i], so nothing may resize the list until the
        // deferred work is done.
        for (size_t i = 0; i < j.size(); ++i) FieldCodec<E>::Read(j[i], out[i], ctx);
    }
    static bool FromValue(const Value&, std::vector<E>&) { return false; }
};

}  // namespace platform
