#pragma once
// A world with a temporary assets folder holding the footstep sounds (and whatever a test copies or
// writes), for the map loader's tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "items/audio_helpers.h"
#include "maps/tiled_map_loader.h"
#include "platform/core/assets.h"
#include "platform/core/load_error.h"
#include "platform/core/world.h"
#include "platform/physics/physics2d.h"
#include "support/test_world.h"
#include "unit/platform/core/test_support.h"

namespace maps_test {

using namespace platform;
using common::Vec2;

inline WorldOptions Quiet() {
    return testsupport::TestWorldOptions("maps-test");
}

class MapTest : public ::testing::Test {
protected:
    // Taken before the temporary folder replaces the root.
    std::filesystem::path shipped = Assets::Root();
    testing_support::TempAssets assets;
    World world{Quiet()};
    World::Scope scope{world};

    MapTest() { Copy(std::string(maps::kFootstepsFolder)); }

    // Copies a file or folder of the shipped assets into the temporary folder.
    void Copy(const std::string& relative) {
        auto to = assets.dir() / relative;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy(shipped / relative, to, std::filesystem::copy_options::recursive);
        Assets::ClearCache();
    }

    // A shipped map with the tileset it names.
    void CopyMap(const std::string& name) {
        Copy(maps::MapPath(name));
        Copy(std::string(maps::kMapsFolder) + "/velkor.tsj");
    }

    PhysicsScene& physics() { return world.Get<PhysicsScene>(); }

    GameObject* Find(const std::string& path) {
        auto slash = path.find('/');
        GameObject* root = world.FindByName(path.substr(0, slash));
        if (!root || slash == std::string::npos) return root;
        Transform* t = root->transform().Find(path.substr(slash + 1));
        return t ? &t->gameObject() : nullptr;
    }

    static std::vector<GameObject*> Children(GameObject& o) {
        std::vector<GameObject*> out;
        for (Transform* c : o.transform().children()) out.push_back(&c->gameObject());
        return out;
    }
};

inline void ExpectNear(Vec2 actual, Vec2 expected, float tol = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
}

}  // namespace maps_test
