#pragma once
// The physics scene's record of one Box2D body (private to the physics library's sources).
#include <vector>

#include "platform/physics/shape_piece.h"

class b2Body;

namespace platform {
class Collider2D;
class Rigidbody2D;
class Transform;
}  // namespace platform

namespace platform::physics_detail {

struct BodyRecord {
    b2Body* body = nullptr;
    Rigidbody2D* rigidbody = nullptr;  // null: the static body of one collider without a rigid body
    Collider2D* owner = nullptr;       // that collider
    Transform* transform = nullptr;    // where the body's pose comes from
    PoseChain chain;
    // The pose last given to or taken from Box2D (degrees kept as the transform had them).
    Vec2 position{};
    float angle = 0;
    float degrees = 0;
    std::vector<Collider2D*> colliders;  // attached, in attach order
    std::vector<Collider2D*> below;      // those on objects below the body's own (checked in scans)
    size_t index = 0;                    // in the scene's list
    bool poseReported = false;
    bool nested = false;  // a rigid body with another one among its parents
    // A collider without a rigid body that has not moved since it was built shares the scene's one
    // static body, its shape in world coordinates (Box2D walks every body each step; a map has
    // hundreds of walls). The first time it moves it gets a static body of its own.
    bool shared = false;
};

}  // namespace platform::physics_detail
