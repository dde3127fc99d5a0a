/*
 * Forwards static calls to the physics scene of whichever world is current, looked up through
 * scene() each time, so no state is kept here and a change of world redirects the next call.
 * Overloads differ in how they choose colliders and where results go: a LayerMask leaves triggers
 * to the scene's queriesHitTriggers, while a ContactFilter2D decides them itself. Forms returning
 * one hit or pointer give the first in result order; those taking a span or vector return the
 * number of entries written.
 */
#pragma once
// The physics queries and settings of the current world (World::Current()), for game code. The rules
// of syncing, result order, triggers and bad arguments are those of PhysicsScene.
#include <span>
#include <vector>

#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_types.h"
#include "platform/physics/rigidbody2d.h"

namespace platform {

class Physics2D {
public:
    static PhysicsScene& scene();

    // Takes up transforms moved directly (queries and steps also do it themselves).
    static void SyncTransforms() { scene().SyncTransforms(); }

    static bool GetIgnoreLayerCollision(int a, int b) { return scene().GetIgnoreLayerCollision(a, b); }
    // A call with just two layers asks for the pair to be ignored; undoing that takes an explicit
    // false.
    static void IgnoreLayerCollision(int a, int b, bool ignore = true) {
        scene().IgnoreLayerCollision(a, b, ignore);
    }
    static LayerMask GetLayerCollisionMask(int layer) { return scene().GetLayerCollisionMask(layer); }

    // First hit along a ray.
    static RaycastHit2D Raycast(Vec2 origin, Vec2 direction, float distance = kUnlimitedDistance,
                                LayerMask mask = LayerMask::All()) {
        return scene().Raycast(origin, direction, distance, mask);
    }
    static RaycastHit2D Raycast(Vec2 origin, Vec2 direction, const ContactFilter2D& filter,
                                float distance = kUnlimitedDistance) {
        return scene().Raycast(origin, direction, filter, distance);
    }
    // Every hit along a ray, nearest first, as many as `results` holds.
    static int Raycast(Vec2 origin, Vec2 direction, const ContactFilter2D& filter,
                       std::span<RaycastHit2D> results, float distance = kUnlimitedDistance) {
        return scene().Raycast(origin, direction, filter, results, distance);
    }
    // With room for 2 and 5 colliders hit, the 2 nearest are written and 2 is returned.
    static int RaycastNonAlloc(Vec2 origin, Vec2 direction, std::span<RaycastHit2D> results,
                               float distance = kUnlimitedDistance, LayerMask mask = LayerMask::All()) {
        return scene().RaycastNonAlloc(origin, direction, results, distance, mask);
    }

    // First hit on the segment from `start` to `end`.
    static RaycastHit2D Linecast(Vec2 start, Vec2 end, LayerMask mask = LayerMask::All()) {
        return scene().Linecast(start, end, mask);
    }
    static RaycastHit2D Linecast(Vec2 start, Vec2 end, const ContactFilter2D& filter) {
        return scene().Linecast(start, end, filter);
    }
    // Hit distances are world units from `start`, fractions run over the segment: on a length of
    // 4, a hit 1 unit in has fraction 0.25.
    static int Linecast(Vec2 start, Vec2 end, const ContactFilter2D& filter,
                        std::span<RaycastHit2D> results) {
        return scene().Linecast(start, end, filter, results);
    }

    // Null when nothing is there. Of several colliders containing the point, the lowest z wins,
    // then the one registered first.
    static Collider2D* OverlapPoint(Vec2 point, LayerMask mask = LayerMask::All()) {
        return scene().OverlapPoint(point, mask);
    }
    static int OverlapPoint(Vec2 point, const ContactFilter2D& filter, std::span<Ref<Collider2D>> results) {
        return scene().OverlapPoint(point, filter, results);
    }

    static Collider2D* OverlapCircle(Vec2 center, float radius, LayerMask mask = LayerMask::All()) {
        return scene().OverlapCircle(center, radius, mask);
    }
    static int OverlapCircle(Vec2 center, float radius, const ContactFilter2D& filter,
                             std::span<Ref<Collider2D>> results) {
        return scene().OverlapCircle(center, radius, filter, results);
    }
    // Not cut short like the span form: the vector's old contents are replaced by each collider
    // found, and refused arguments leave it empty.
    static int OverlapCircle(Vec2 center, float radius, const ContactFilter2D& filter,
                             std::vector<Ref<Collider2D>>& results) {
        return scene().OverlapCircle(center, radius, filter, results);
    }
    static int OverlapCircleNonAlloc(Vec2 center, float radius, std::span<Ref<Collider2D>> results,
                                     LayerMask mask = LayerMask::All()) {
        return scene().OverlapCircleNonAlloc(center, radius, results, mask);
    }

    static int OverlapCollider(const Collider2D& collider, const ContactFilter2D& filter,
                               std::span<Ref<Collider2D>> results) {
        return scene().OverlapCollider(collider, filter, results);
    }
};

}  // namespace platform
