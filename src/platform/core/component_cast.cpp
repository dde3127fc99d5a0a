/*
 * Numbers the cast targets and keeps one row of outcomes per component type, shared by the whole
 * process.
 */
#include "platform/core/component_cast.h"

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace platform::cast_detail {

uint32_t NextTargetId() {
    static std::atomic<uint32_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::atomic<int32_t>* RowFor(const std::type_info& type) {
    static std::mutex mutex;
    static std::unordered_map<std::type_index, std::unique_ptr<std::atomic<int32_t>[]>> rows;
    std::lock_guard lock(mutex);
    auto& row = rows[std::type_index(type)];
    if (!row) {
        row = std::make_unique<std::atomic<int32_t>[]>(kMaxTargets);
        // A zero would read as a match at offset 0, so each entry starts as kUnknown.
        for (uint32_t i = 0; i < kMaxTargets; ++i) row[i].store(kUnknown, std::memory_order_relaxed);
    }
    // The map may rehash, but the array stays put, so components can keep this pointer.
    return row.get();
}

}  // namespace platform::cast_detail
