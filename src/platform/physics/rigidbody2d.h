#pragma once
// A 2D rigid body: the colliders of its object and children move with it. Dynamic bodies are moved
// by velocity, forces and contacts; kinematic ones by velocity only (contacts do not push them);
// static ones stay where their transform puts them. There is no gravity unless the scene sets some.
//
// Pose: position and rotation are the transform's. Writing them here moves body and transform at
// once; the simulation writes its results back to the transform after every step. Angles are in
// degrees, counter-clockwise positive; angular velocity in degrees per second.
#include <optional>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/physics/physics_types.h"

class b2Body;

namespace platform {

class Collider2D;
class PhysicsScene;
namespace physics_detail {
struct BodyRecord;
}

class Rigidbody2D : public Component {
public:
    ~Rigidbody2D() override;
    static void Describe(TypeBuilder<Rigidbody2D>& t);

    RigidbodyType2D bodyType() const { return bodyType_; }
    void SetBodyType(RigidbodyType2D type);
    bool isKinematic() const { return bodyType_ == RigidbodyType2D::Kinematic; }

    Vec2 velocity() const;
    void SetVelocity(Vec2 v);
    float angularVelocity() const;
    void SetAngularVelocity(float degreesPerSecond);

    Vec2 position() const;
    void SetPosition(Vec2 p);
    float rotation() const;
    void SetRotation(float degrees);
    // Moves the body to `p` (turns it to `degrees`) during the next step, sweeping through what lies
    // between; meant for kinematic bodies.
    void MovePosition(Vec2 p);
    void MoveRotation(float degrees);

    void AddForce(Vec2 force, ForceMode2D mode = ForceMode2D::Force);
    void AddForceAtPosition(Vec2 force, Vec2 worldPoint, ForceMode2D mode = ForceMode2D::Force);
    void AddTorque(float torque, ForceMode2D mode = ForceMode2D::Force);

    float mass() const { return mass_; }
    void SetMass(float mass);
    // Linear and angular damping (per second).
    float drag() const { return drag_; }
    void SetDrag(float drag);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float drag);
    float gravityScale() const { return gravityScale_; }
    void SetGravityScale(float scale);
    bool freezeRotation() const { return freezeRotation_; }
    void SetFreezeRotation(bool freeze);
    CollisionDetectionMode2D collisionDetectionMode() const { return collisionMode_; }
    void SetCollisionDetectionMode(CollisionDetectionMode2D mode);

    // True while the body exists in the physics world.
    bool IsSimulated() const { return body_ != nullptr; }
    // The colliders attached to this body, in attach order.
    std::vector<Collider2D*> attachedColliders() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class PhysicsScene;
    // Builds a body that was enabled since the last step or query, for calls that need it now.
    void EnsureBody();
    void SetMassFromData(Checked<float, physics_rules::PositiveMass> v) { SetMass(v.value); }
    void SetDragFromData(Checked<float, physics_rules::NonNegative> v) { SetDrag(v.value); }
    void SetAngularDragFromData(Checked<float, physics_rules::NonNegative> v) { SetAngularDrag(v.value); }
    void SetGravityScaleFromData(Checked<float, physics_rules::Finite> v) { SetGravityScale(v.value); }
    bool CheckFinite(const char* what, float v) const;

    RigidbodyType2D bodyType_ = RigidbodyType2D::Dynamic;
    float mass_ = 1;
    float drag_ = 0;
    float angularDrag_ = 0.05f;
    float gravityScale_ = 1;
    bool freezeRotation_ = false;
    CollisionDetectionMode2D collisionMode_ = CollisionDetectionMode2D::Discrete;
    // Kept while there is no body, applied when it is made.
    Vec2 velocity_{};
    float angularVelocity_ = 0;
    std::optional<Vec2> movePosition_;
    std::optional<float> moveRotation_;

    PhysicsScene* scene_ = nullptr;
    b2Body* body_ = nullptr;
    physics_detail::BodyRecord* record_ = nullptr;
    bool registered_ = false;
    bool pending_ = false;
};

}  // namespace platform
