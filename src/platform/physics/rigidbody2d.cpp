/*
 * Holds a body's settings and motion values and passes them on to the physics scene or straight to
 * the Box2D body. The scene is looked up on enable; until then setters only store values or move
 * the transform. Settings are checked, stored and then announced to the scene, while velocities
 * and forces first ask for a body through `EnsureBody` and act on it at once. Angles are degrees
 * here and radians in Box2D. Refused values leave everything as it was.
 */
#include "platform/physics/rigidbody2d.h"

#include <box2d/box2d.h>

#include <cmath>

#include "platform/core/world.h"
#include "platform/physics/body_record.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"

namespace platform {

VELKOR_COMPONENT(Rigidbody2D);

void Rigidbody2D::Describe(TypeBuilder<Rigidbody2D>& t) {
    t.Property("bodyType", &Rigidbody2D::SetBodyType);
    t.Property("mass", &Rigidbody2D::SetMassFromData);
    t.Property("drag", &Rigidbody2D::SetDragFromData);
    t.Property("angularDrag", &Rigidbody2D::SetAngularDragFromData);
    t.Property("gravityScale", &Rigidbody2D::SetGravityScaleFromData);
    t.Property("freezeRotation", &Rigidbody2D::SetFreezeRotation);
    t.Property("collisionDetectionMode", &Rigidbody2D::SetCollisionDetectionMode);
}

Rigidbody2D::~Rigidbody2D() {
    // Covers destruction while still registered, so that the scene does not keep a pointer to a
    // dead component.
    if (scene_ && registered_) scene_->Unregister(*this);
}

void Rigidbody2D::OnEnable() {
    scene_ = &world().Get<PhysicsScene>();
    scene_->Register(*this);
}

void Rigidbody2D::OnDisable() {
    if (scene_) scene_->Unregister(*this);
}

void Rigidbody2D::OnDestroy() {
    // Its colliders fall to a body further up, or become static.
    if (scene_) scene_->RigidbodyRemoved(*this);
}

// Lets a script use the body soon after enabling, before it exists. `body_` may still be null
// afterwards, for example while not registered, so callers test it again.
void Rigidbody2D::EnsureBody() {
    if (!body_ && scene_ && registered_) scene_->SyncTransforms();
}

bool Rigidbody2D::CheckFinite(const char* what, float v) const {
    if (std::isfinite(v)) return true;
    // The key holds the quantity but not the object's name, so all bodies share one key for each
    // quantity.
    world().log().WarningOnce(
        fmt::format("physics.rigidbody.{}", what),
        fmt::format("Rigidbody2D on \"{}\": {} must be finite; ignored", gameObject().name, what));
    return false;
}

void Rigidbody2D::SetBodyType(RigidbodyType2D type) {
    // An enum variable can hold a number outside its named values, for instance after a cast, so
    // the three known ones are tested explicitly.
    if (type != RigidbodyType2D::Dynamic && type != RigidbodyType2D::Kinematic &&
        type != RigidbodyType2D::Static) {
        world().log().Error(fmt::format("Rigidbody2D on \"{}\": unknown body type {}", gameObject().name,
                                        static_cast<int>(type)));
        return;
    }
    bodyType_ = type;
    if (scene_) scene_->BodySettingsChanged(*this);
}

// The live body wins over the stored value, which answers only while there is no body.
Vec2 Rigidbody2D::velocity() const {
    if (!body_) return velocity_;
    b2Vec2 v = body_->GetLinearVelocity();
    return {v.x, v.y};
}

void Rigidbody2D::SetVelocity(Vec2 v) {
    if (!CheckFinite("velocity", v.x) || !CheckFinite("velocity", v.y)) return;
    // Stored even when no body can be had, so the value is not lost and the getter returns it.
    velocity_ = v;
    EnsureBody();
    if (body_) body_->SetLinearVelocity({v.x, v.y});
}

float Rigidbody2D::angularVelocity() const {
    // A body turning at pi radians per second reads as 180.
    return body_ ? body_->GetAngularVelocity() * common::kRadToDeg : angularVelocity_;
}

void Rigidbody2D::SetAngularVelocity(float degreesPerSecond) {
    if (!CheckFinite("angularVelocity", degreesPerSecond)) return;
    angularVelocity_ = degreesPerSecond;
    EnsureBody();
    if (body_) body_->SetAngularVelocity(degreesPerSecond * common::kDegToRad);
}

Vec2 Rigidbody2D::position() const {
    return transform().position().xy();
}

void Rigidbody2D::SetPosition(Vec2 p) {
    if (!CheckFinite("position", p.x) || !CheckFinite("position", p.y)) return;
    // With a scene the move goes through it, so that body and transform can change together. The
    // nullopt says that no rotation is being set.
    if (scene_)
        scene_->SetBodyPose(*this, p, std::nullopt);
    else
        transform().SetPosition(p);
}

float Rigidbody2D::rotation() const {
    return transform().rotation();
}

void Rigidbody2D::SetRotation(float degrees) {
    if (!CheckFinite("rotation", degrees)) return;
    if (scene_)
        scene_->SetBodyPose(*this, std::nullopt, degrees);
    else
        transform().SetRotation(degrees);
}

// Only records a target and moves nothing during the call; a second call before the target is used
// replaces the first. Without a body there is nothing to carry the move, so the position is set
// directly.
void Rigidbody2D::MovePosition(Vec2 p) {
    if (!CheckFinite("position", p.x) || !CheckFinite("position", p.y)) return;
    EnsureBody();
    if (body_)
        movePosition_ = p;
    else
        SetPosition(p);
}

void Rigidbody2D::MoveRotation(float degrees) {
    if (!CheckFinite("rotation", degrees)) return;
    EnsureBody();
    if (body_)
        moveRotation_ = degrees;
    else
        SetRotation(degrees);
}

void Rigidbody2D::AddForce(Vec2 force, ForceMode2D mode) {
    if (!CheckFinite("force", force.x) || !CheckFinite("force", force.y)) return;
    EnsureBody();
    // Unlike a velocity, a force without a body is dropped and not kept for later.
    if (!body_) return;
    // An impulse changes velocity at once, by impulse over mass: 4 on a mass of 2 adds 2. A force
    // acts over the next step. The `true` wakes a sleeping body, which would otherwise ignore the
    // push.
    if (mode == ForceMode2D::Impulse)
        body_->ApplyLinearImpulseToCenter({force.x, force.y}, true);
    else
        body_->ApplyForceToCenter({force.x, force.y}, true);
}

// A push whose line misses the centre of mass also turns the body. The point is in world space,
// and a bad point is reported under the same "force" key as a bad force.
void Rigidbody2D::AddForceAtPosition(Vec2 force, Vec2 worldPoint, ForceMode2D mode) {
    if (!CheckFinite("force", force.x) || !CheckFinite("force", force.y) ||
        !CheckFinite("force", worldPoint.x) || !CheckFinite("force", worldPoint.y))
        return;
    EnsureBody();
    if (!body_) return;
    if (mode == ForceMode2D::Impulse)
        body_->ApplyLinearImpulse({force.x, force.y}, {worldPoint.x, worldPoint.y}, true);
    else
        body_->ApplyForce({force.x, force.y}, {worldPoint.x, worldPoint.y}, true);
}

// Positive torque turns counter-clockwise, as in Box2D.
void Rigidbody2D::AddTorque(float torque, ForceMode2D mode) {
    if (!CheckFinite("torque", torque)) return;
    EnsureBody();
    if (!body_) return;
    if (mode == ForceMode2D::Impulse)
        body_->ApplyAngularImpulse(torque, true);
    else
        body_->ApplyTorque(torque, true);
}

void Rigidbody2D::SetMass(float mass) {
    // The same rule that guards loaded data, so scripts cannot set a mass that a data file could
    // not. Zero is refused here, while the drags accept it.
    if (auto why = physics_rules::PositiveMass::Check(mass); !why.empty()) {
        world().log().Error(fmt::format("Rigidbody2D on \"{}\": mass refused: {}", gameObject().name, why));
        return;
    }
    mass_ = mass;
    if (scene_) scene_->BodySettingsChanged(*this);
}

void Rigidbody2D::SetDrag(float drag) {
    if (auto why = physics_rules::NonNegative::Check(drag); !why.empty()) {
        world().log().Error(fmt::format("Rigidbody2D on \"{}\": drag refused: {}", gameObject().name, why));
        return;
    }
    drag_ = drag;
    if (scene_) scene_->BodySettingsChanged(*this);
}

void Rigidbody2D::SetAngularDrag(float drag) {
    if (auto why = physics_rules::NonNegative::Check(drag); !why.empty()) {
        world().log().Error(
            fmt::format("Rigidbody2D on \"{}\": angular drag refused: {}", gameObject().name, why));
        return;
    }
    angularDrag_ = drag;
    if (scene_) scene_->BodySettingsChanged(*this);
}

void Rigidbody2D::SetGravityScale(float scale) {
    // Only finiteness is required, so zero and negative scales pass.
    if (!CheckFinite("gravityScale", scale)) return;
    gravityScale_ = scale;
    if (scene_) scene_->BodySettingsChanged(*this);
}

void Rigidbody2D::SetFreezeRotation(bool freeze) {
    freezeRotation_ = freeze;
    if (scene_) scene_->BodySettingsChanged(*this);
}

void Rigidbody2D::SetCollisionDetectionMode(CollisionDetectionMode2D mode) {
    collisionMode_ = mode;
    if (scene_) scene_->BodySettingsChanged(*this);
}

// Returns a copy of the list, so changes to the record's list do not disturb a caller's loop. The
// pointers do not own the colliders.
std::vector<Collider2D*> Rigidbody2D::attachedColliders() const {
    return record_ ? record_->colliders : std::vector<Collider2D*>{};
}

}  // namespace platform
