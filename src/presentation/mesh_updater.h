#pragma once
// Collects a frame's triangles and publishes them as the mesh of the MeshFilter on the same object.
// Used by the visible area and by the fire outline.
#include <vector>

#include "common/vec.h"
#include "items/fire_explode.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/render/mesh.h"

namespace presentation {

class MeshUpdater : public platform::Component, public items::OutlineMesh {
public:
    // Taken from the same object when the component is created.
    platform::Ref<platform::MeshFilter> meshFilter;

    void Awake() override;

    // Appends the three points as three new vertices and their indices n, n+1, n+2; nothing is shared.
    void AddTriangle(common::Vec3 pos1, common::Vec3 pos2, common::Vec3 pos3) override;
    // Replaces the mesh holder's mesh with the triangles added since the last call, then starts over.
    void UpdateMesh() override;

    // What has been added since the last UpdateMesh.
    const std::vector<common::Vec3>& pendingVertices() const { return _vertices; }
    const std::vector<int>& pendingTriangles() const { return _triangles; }

    static void Describe(platform::TypeBuilder<MeshUpdater>& t);

private:
    std::vector<common::Vec3> _vertices;
    std::vector<int> _triangles;
};

}  // namespace presentation
