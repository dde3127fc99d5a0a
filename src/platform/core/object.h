#pragma once
// Lifetime tokens and handles: a Ref to a scene object or component turns null once its target is
// destroyed, so nothing holds a pointer that can dangle.
#include <cstddef>
#include <memory>
#include <type_traits>

namespace platform {

struct Life {
    bool alive = true;
};
using LifeToken = std::shared_ptr<Life>;

class Object {
public:
    Object() : life_(std::make_shared<Life>()) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { life_->alive = false; }

    const LifeToken& life() const { return life_; }
    // False once the destruction has taken effect (at the end of the frame it was asked for).
    bool IsAlive() const { return life_->alive; }

protected:
    void MarkDead() { life_->alive = false; }

private:
    LifeToken life_;
};

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr_(p), life_(p ? p->life() : nullptr) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& o)
        : ptr_(o.get()), life_(ptr_ ? o.get()->life() : nullptr) {}

    T* get() const { return (ptr_ && life_->alive) ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // Compares targets; every handle to a destroyed object equals null.
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    void Reset() {
        ptr_ = nullptr;
        life_.reset();
    }

private:
    T* ptr_ = nullptr;
    LifeToken life_;
};

}  // namespace platform
