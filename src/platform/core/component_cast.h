#pragma once
// Component look-ups by type without a dynamic_cast per component per call. What a dynamic_cast
// from Component* to T* gives depends only on the component's most-derived type, so its outcome
// (no match, or the pointer offset of the match) is worked out once per pair of types and kept in a
// row of the component's type. The rows are shared by every world and thread: entries are atomic.
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include "platform/core/component.h"

namespace platform {
namespace cast_detail {

inline constexpr uint32_t kMaxTargets = 2048;
inline constexpr int32_t kUnknown = INT32_MIN;
inline constexpr int32_t kNoMatch = INT32_MIN + 1;

uint32_t NextTargetId();
// The row of cached outcomes for a most-derived component type (kMaxTargets entries).
std::atomic<int32_t>* RowFor(const std::type_info& type);

template <typename T>
uint32_t TargetId() {
    static const uint32_t id = NextTargetId();
    return id;
}

}  // namespace cast_detail

template <typename T>
T* ComponentCast(Component* c) {
    static_assert(std::is_base_of_v<Component, T> || std::is_polymorphic_v<T>);
    if constexpr (std::is_same_v<std::remove_cv_t<T>, Component>) {
        return c;
    } else {
        if (!c) return nullptr;
        const uint32_t id = cast_detail::TargetId<T>();
        // More target types than the rows hold: the plain cast.
        if (id >= cast_detail::kMaxTargets) return dynamic_cast<T*>(c);
        std::atomic<int32_t>*& row = c->castRow_;
        if (!row) row = cast_detail::RowFor(typeid(*c));
        const int32_t known = row[id].load(std::memory_order_relaxed);
        if (known == cast_detail::kNoMatch) return nullptr;
        if (known != cast_detail::kUnknown) return reinterpret_cast<T*>(reinterpret_cast<char*>(c) + known);
        T* t = dynamic_cast<T*>(c);
        const int32_t outcome =
            t ? static_cast<int32_t>(reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c))
              : cast_detail::kNoMatch;
        row[id].store(outcome, std::memory_order_relaxed);
        return t;
    }
}

}  // namespace platform
