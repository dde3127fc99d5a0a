#pragma once
// The visible outline of a fire area, as a mesh: a ring of rays clipped by walls, refined with the
// corners of nearby obstacles that the centre can see. Vertices are offsets from the centre in world
// axes, so the object carrying it must not be turned (see `worldAligned`).
#include <cstdint>
#include <vector>

#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/layers.h"
#include "platform/core/registry.h"

namespace platform {
class Collider2D;
}
namespace items {

// Where the outline is drawn: a triangle mesh builder on the same object (the view's MeshUpdater is
// one). Declared here so that the fire does not reach up into the view.
class OutlineMesh {
public:
    virtual void AddTriangle(common::Vec3 pos1, common::Vec3 pos2, common::Vec3 pos3) = 0;
    virtual void UpdateMesh() = 0;

protected:
    ~OutlineMesh() = default;
};

class FireExplode : public platform::Component {
public:
    float spreadCount = 0;
    int32_t detectCollidersArrayBufferSize = 128;
    // How far an obstacle corner is pulled towards the centre before its visibility is tested.
    float pointsVisibilityDetectionOffset = 0.01f;
    float fireRange = 0;
    platform::LayerMask detectLayerMask;
    // Build the outline when the object starts, where something draws it (not on a dedicated server).
    bool explodeOnStart = false;
    // Turn the object to world rotation 0 before building, so the mesh lines up with the world; the
    // fire cell it sits on is turned like the grenade that left it.
    bool worldAligned = false;

    // Builds the area mesh around the component's position.
    void Explode();

    void Awake() override;
    void Start() override;
    static void Describe(platform::TypeBuilder<FireExplode>& t);

private:
    // The outline mesh, and its component to know that it still exists.
    OutlineMesh* _outlineMesh = nullptr;
    platform::Ref<platform::Component> _outlineMeshComponent;
    std::vector<platform::Ref<platform::Collider2D>> _collidersBuffer;
};

}  // namespace items
