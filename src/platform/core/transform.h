#pragma once
// Position, rotation about the screen axis (degrees) and scale of a scene object, in a parent chain.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/vec.h"

namespace platform {

class GameObject;
class Transform;
using common::Vec2;
using common::Vec3;

// Told of each change of a transform it watches (physics: which bodies to re-check). A transform
// has at most one watcher; it must outlive the transform or stop watching it first.
class TransformWatcher {
public:
    virtual void TransformChanged(Transform& t) = 0;

protected:
    ~TransformWatcher() = default;
};

class Transform {
public:
    // `changes` is the owner's world's count of transform changes.
    Transform(GameObject& owner, uint64_t& changes) : owner_(owner), changes_(&changes) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return owner_; }

    Transform* parent() const { return parent_; }
    // Re-parents; with worldPositionStays the world pose is kept, otherwise the local one.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    const std::vector<Transform*>& children() const { return children_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int i) const { return children_.at(static_cast<size_t>(i)); }
    // A descendant by a relative path of child names separated by '/'; "" or "." is this transform.
    Transform* Find(std::string_view path) const;
    Transform* root();

    Vec3 localPosition() const { return localPosition_; }
    void SetLocalPosition(Vec3 p) {
        localPosition_ = p;
        Changed();
    }
    float localRotation() const { return localRotation_; }
    void SetLocalRotation(float degrees) {
        localRotation_ = degrees;
        Changed();
    }
    Vec3 localScale() const { return localScale_; }
    void SetLocalScale(Vec3 s) {
        localScale_ = s;
        Changed();
    }

    Vec3 position() const;
    void SetPosition(Vec3 p);
    void SetPosition(Vec2 p) { SetPosition(Vec3(p, position().z)); }
    // World rotation in degrees.
    float rotation() const;
    void SetRotation(float degrees);
    Vec3 lossyScale() const;

    // The local up (facing) and right axes in world space, unit length.
    Vec2 up() const;
    Vec2 right() const;
    void SetUp(Vec2 dir);

    // Direction from local to world: rotation only.
    Vec2 TransformDirection(Vec2 d) const;
    Vec2 InverseTransformDirection(Vec2 d) const;
    // Point from local to world: scale, rotation and translation of the whole chain.
    Vec2 TransformPoint(Vec2 p) const;
    Vec2 InverseTransformPoint(Vec2 p) const;
    // Vector from local to world: scale and rotation, no translation.
    Vec2 TransformVector(Vec2 v) const;

    void Translate(Vec2 d) { SetPosition(position() + Vec3(d)); }
    void Rotate(float degrees) {
        localRotation_ += degrees;
        Changed();
    }

    bool IsChildOf(const Transform& other) const;

    TransformWatcher* watcher() const { return watcher_; }
    // Watching is no change of the pose, so a const transform may be watched.
    void SetWatcher(TransformWatcher* w) const { watcher_ = w; }

private:
    // Counts the change in the world's tally (see World::transformChanges) and tells the watcher.
    void Changed() {
        ++*changes_;
        if (watcher_) watcher_->TransformChanged(*this);
    }

    friend class GameObject;
    friend class World;
    struct Affine {
        float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a x + c y + tx, y' = b x + d y + ty
        Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
        Vec2 ApplyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
        Affine operator*(const Affine& o) const;
        Affine Inverse() const;
    };
    Affine LocalMatrix() const;
    Affine WorldMatrix() const;
    void DetachFromParent();

    GameObject& owner_;
    uint64_t* changes_;
    mutable TransformWatcher* watcher_ = nullptr;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vec3 localPosition_{};
    float localRotation_ = 0;
    Vec3 localScale_ = Vec3::One();
};

}  // namespace platform
