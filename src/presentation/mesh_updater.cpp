#include "presentation/mesh_updater.h"

#include <memory>

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace presentation {

using common::Vec3;
using platform::MeshFilter;

VELKOR_COMPONENT(MeshUpdater);

void MeshUpdater::Describe(platform::TypeBuilder<MeshUpdater>& t) {
    t.Operation("UpdateMesh", &MeshUpdater::UpdateMesh);
}

void MeshUpdater::Awake() {
    meshFilter = GetComponent<MeshFilter>();
}

void MeshUpdater::AddTriangle(Vec3 pos1, Vec3 pos2, Vec3 pos3) {
    _vertices.push_back(pos1);
    _vertices.push_back(pos2);
    _vertices.push_back(pos3);
    for (int k = 0; k < 3; ++k) _triangles.push_back(static_cast<int>(_triangles.size()));
}

void MeshUpdater::UpdateMesh() {
    // A filter added after this component still gets the mesh.
    if (!meshFilter) meshFilter = GetComponent<MeshFilter>();
    if (MeshFilter* filter = meshFilter.get()) {
        if (!filter->mesh) filter->mesh = std::make_shared<platform::Mesh>();
        // The lists change places with the mesh's, so the previous frame's storage is reused for the
        // next one and a steady frame allocates nothing.
        filter->mesh->vertices.swap(_vertices);
        filter->mesh->triangles.swap(_triangles);
    } else {
        world().log().WarningOnce(
            "MeshUpdater.noMeshFilter." + gameObject().name,
            "MeshUpdater on \"" + gameObject().name + "\" has no MeshFilter; its mesh goes nowhere");
    }
    _vertices.clear();
    _triangles.clear();
}

}  // namespace presentation
