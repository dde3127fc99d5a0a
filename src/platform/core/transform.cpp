/*
 * Computes a scene object's world pose from local position, rotation and scale by walking the
 * parent chain on each call; no world value is cached, so a change to an ancestor shows up at the
 * next read. Points go through composed 2D matrices, while depth, rotation and scale are each
 * combined by their own simple rule. World setters convert into the parent's space and store only
 * local values. Re-parenting keeps both sides of the link, parent pointer and child list, in step.
 */
#include "platform/core/transform.h"

#include <algorithm>
#include <cmath>

#include "platform/core/game_object.h"

namespace platform {

using common::kDegToRad;

// The result applies `o` first and then this matrix, so a parent stands on the left of its child.
Transform::Affine Transform::Affine::operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

Transform::Affine Transform::Affine::Inverse() const {
    float det = a * d - b * c;
    // The determinant is the product of the x and y scales along the chain. When it is nearly zero
    // there is no inverse, and the identity is returned, so points pass through unchanged.
    if (std::fabs(det) < 1e-20f) return {};
    float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // Undoes the translation in unscaled space: with scale 2 and tx 10 the new tx is -5, so 12
    // maps to 6 - 5 = 1.
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

Transform::Affine Transform::LocalMatrix() const {
    float r = localRotation_ * kDegToRad;
    float cs = std::cos(r), sn = std::sin(r);
    return {cs * localScale_.x, sn * localScale_.x, -sn * localScale_.y,
            cs * localScale_.y, localPosition_.x,   localPosition_.y};
}

Transform::Affine Transform::WorldMatrix() const {
    Affine m = LocalMatrix();
    for (Transform* p = parent_; p; p = p->parent_) m = p->LocalMatrix() * m;
    return m;
}

void Transform::DetachFromParent() {
    if (!parent_) return;
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    parent_ = nullptr;
    owner_.RefreshActiveInHierarchy();
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    // Refusing itself and its own descendants keeps the chain free of cycles, which would make
    // every walk up the parents endless.
    if (parent == parent_ || parent == this || (parent && parent->IsChildOf(*this))) return;
    // The world pose must be read before detaching, since it depends on the old parents.
    Vec3 pos = position();
    float rot = rotation();
    DetachFromParent();
    Changed();
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    owner_.RefreshActiveInHierarchy();
    // Only position and rotation are restored; the local scale stays, so the world scale can
    // change with the new parent.
    if (worldPositionStays) {
        SetPosition(pos);
        SetRotation(rot);
    }
}

bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == &other) return true;
    return false;
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

Transform* Transform::Find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Empty parts are skipped, so "/a//b/" finds the same object as "a/b".
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            t = t->parent_;
            if (!t) return nullptr;
            continue;
        }
        const Transform* next = nullptr;
        // The first child with the name wins and there is no backtracking: a later sibling of the
        // same name is not searched if the rest of the path fails.
        for (Transform* c : t->children_)
            if (c->owner_.name == name) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        t = next;
    }
    return const_cast<Transform*>(t);
}

Vec3 Transform::position() const {
    // A root's position is its local one: the matrix adds only zeros to a non-zero coordinate, and
    // the sine and cosine it would need are most of the cost of asking. A zero coordinate (whose
    // sign the matrix decides) or a pose that is not finite takes the general way.
    if (!parent_ && localPosition_.x != 0 && localPosition_.y != 0 && std::isfinite(localRotation_) &&
        std::isfinite(localScale_.x) && std::isfinite(localScale_.y))
        return localPosition_;
    Vec2 p = WorldMatrix().Apply({0, 0});
    float z = localPosition_.z;
    // Local z 1 under a parent at z 5 with z scale 2 gives 5 + 1 * 2 = 7; SetPosition reverses
    // this as (7 - 5) / 2 = 1.
    for (Transform* t = parent_; t; t = t->parent_) z = t->localPosition_.z + z * t->localScale_.z;
    return {p.x, p.y, z};
}

void Transform::SetPosition(Vec3 p) {
    Changed();
    if (!parent_) {
        localPosition_ = p;
        return;
    }
    Vec2 local = parent_->WorldMatrix().Inverse().Apply(p.xy());
    float pz = parent_->position().z, sz = parent_->lossyScale().z;
    localPosition_ = {local.x, local.y, sz != 0 ? (p.z - pz) / sz : 0};
}

float Transform::rotation() const {
    float r = localRotation_;
    // A plain sum that is not wrapped: 350 under 20 gives 370.
    for (Transform* t = parent_; t; t = t->parent_) r += t->localRotation_;
    return r;
}

void Transform::SetRotation(float degrees) {
    localRotation_ = degrees - (parent_ ? parent_->rotation() : 0.0f);
    Changed();
}

// Multiplies axis by axis and ignores rotation, so under a rotated, unevenly scaled chain it only
// approximates what the world matrix does.
Vec3 Transform::lossyScale() const {
    Vec3 s = localScale_;
    for (Transform* t = parent_; t; t = t->parent_)
        s = {s.x * t->localScale_.x, s.y * t->localScale_.y, s.z * t->localScale_.z};
    return s;
}

Vec2 Transform::up() const {
    return common::RotationToUp(rotation());
}
Vec2 Transform::right() const {
    return common::Rotate({1, 0}, rotation());
}
void Transform::SetUp(Vec2 dir) {
    // A zero vector has no direction, so the rotation is left as it was.
    if (dir.SqrLength() > 0) SetRotation(common::UpToRotation(dir));
}

Vec2 Transform::TransformDirection(Vec2 d) const {
    return common::Rotate(d, rotation());
}
Vec2 Transform::InverseTransformDirection(Vec2 d) const {
    return common::Rotate(d, -rotation());
}
Vec2 Transform::TransformPoint(Vec2 p) const {
    return WorldMatrix().Apply(p);
}
Vec2 Transform::InverseTransformPoint(Vec2 p) const {
    return WorldMatrix().Inverse().Apply(p);
}
Vec2 Transform::TransformVector(Vec2 v) const {
    return WorldMatrix().ApplyVector(v);
}

}  // namespace platform
