/*
 * Resolves the current world's physics scene afresh on each call.
 */
#include "platform/physics/physics2d.h"

namespace platform {

PhysicsScene& Physics2D::scene() {
    return World::Current().Get<PhysicsScene>();
}

}  // namespace platform
