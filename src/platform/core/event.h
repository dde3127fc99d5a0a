#pragma once
// Multicast events. Listeners are added and removed by identity (object and member function, or the
// id a lambda got); a listener whose owner was destroyed is dropped, never called; listeners may add
// or remove listeners while the event is raised (a removed one is not called any more, an added one
// is called from the next raise on).
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/core/object.h"

namespace platform {

using ListenerId = uint64_t;

template <typename... Args>
class Event {
public:
    using Fn = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Adds obj->fn; adding the same pair again adds it twice (as a multicast delegate would).
    template <typename T, typename... P>
    ListenerId Add(T* obj, void (T::*fn)(P...)) {
        Key key = MakeKey(obj, fn);
        return AddImpl([obj, fn](Args... args) { (obj->*fn)(std::forward<Args>(args)...); }, LifeOf(obj),
                       key);
    }
    // Removes the last-added listener with this identity.
    template <typename T, typename... P>
    void Remove(T* obj, void (T::*fn)(P...)) {
        Key key = MakeKey(obj, fn);
        for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it) {
            if (!it->removed && it->hasKey && it->key == key) {
                MarkRemoved(*it);
                return;
            }
        }
    }
    // Adds a callable; `owner` (optional) makes it drop when that owner is destroyed.
    ListenerId Add(Fn fn, LifeToken owner = {}) { return AddImpl(std::move(fn), std::move(owner), {}); }
    void Remove(ListenerId id) {
        for (auto& l : listeners_)
            if (l.id == id && !l.removed) MarkRemoved(l);
    }
    void Clear() {
        for (auto& l : listeners_) MarkRemoved(l);
    }

    template <typename... A>
    void Raise(A&&... args) {
        ++raising_;
        const size_t n = listeners_.size();
        for (size_t i = 0; i < n; ++i) {
            Listener& l = listeners_[i];
            if (l.removed) continue;
            if (l.owner && !l.owner->alive) {
                MarkRemoved(l);
                continue;
            }
            l.fn(args...);
        }
        if (--raising_ == 0 && dirty_) Compact();
    }
    template <typename... A>
    void operator()(A&&... args) {
        Raise(std::forward<A>(args)...);
    }

    // Live listeners (owners still alive, not removed).
    size_t Count() const {
        size_t n = 0;
        for (auto& l : listeners_)
            if (!l.removed && (!l.owner || l.owner->alive)) ++n;
        return n;
    }

private:
    using Key = std::array<unsigned char, sizeof(void*) + 2 * sizeof(void*)>;
    struct Listener {
        ListenerId id;
        Fn fn;
        LifeToken owner;
        Key key{};
        bool hasKey = false;
        bool removed = false;
    };

    template <typename T, typename F>
    static Key MakeKey(T* obj, F fn) {
        static_assert(sizeof(F) <= 2 * sizeof(void*));
        Key k{};
        const void* p = obj;
        std::memcpy(k.data(), &p, sizeof(p));
        std::memcpy(k.data() + sizeof(void*), &fn, sizeof(F));
        return k;
    }
    template <typename T>
    static LifeToken LifeOf(T* obj) {
        if constexpr (std::is_base_of_v<Object, T>)
            return obj->life();
        else
            return {};
    }
    ListenerId AddImpl(Fn fn, LifeToken owner, std::optional<Key> key);
    void MarkRemoved(Listener& l) {
        l.removed = true;
        dirty_ = true;
        if (raising_ == 0) Compact();
    }
    void Compact() {
        std::erase_if(listeners_, [](const Listener& l) { return l.removed; });
        dirty_ = false;
    }

    // A deque keeps references stable while listeners are appended during a raise.
    std::deque<Listener> listeners_;
    ListenerId nextId_ = 1;
    int raising_ = 0;
    bool dirty_ = false;
};

template <typename... Args>
ListenerId Event<Args...>::AddImpl(Fn fn, LifeToken owner, std::optional<Key> key) {
    Listener l{nextId_++, std::move(fn), std::move(owner)};
    if (key) {
        l.key = *key;
        l.hasKey = true;
    }
    listeners_.push_back(std::move(l));
    return listeners_.back().id;
}

}  // namespace platform
