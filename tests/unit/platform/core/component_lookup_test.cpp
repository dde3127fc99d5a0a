// Look-ups by type remember, per component type, what a cast gives; these cases would go wrong if a
// remembered outcome were applied to the wrong type or with the wrong pointer offset.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/world.h"

using namespace platform;

namespace {

struct Hittable {
    virtual ~Hittable() = default;
    virtual int Hit() = 0;
};

// The interface comes after Component and some data, so its sub-object sits at an offset.
class Crate : public Component, public Hittable {
public:
    int hits = 0;
    double padding[3] = {};
    int Hit() override { return ++hits; }
};
class Door : public Crate {};
class Lamp : public Component {};

WorldOptions Quiet() {
    WorldOptions o;
    o.name = "test";
    o.seed = 1;
    o.prefsPath = std::filesystem::temp_directory_path() / "velkor-lookup-test-prefs.json";
    return o;
}

TEST(ComponentLookup, RepeatedLookupsGiveWhatACastGivesForEachType) {
    World w(Quiet());
    World::Scope s(w);
    GameObject& a = w.CreateObject("a");
    a.AddComponent<Lamp>();
    Door& door = a.AddComponent<Door>();
    GameObject& b = w.CreateObject("b");
    Crate& crate = b.AddComponent<Crate>();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(a.GetComponent<Crate>(), &door);
        EXPECT_EQ(a.GetComponent<Door>(), &door);
        EXPECT_EQ(a.GetComponent<Hittable>(), static_cast<Hittable*>(&door));
        EXPECT_NE(static_cast<void*>(a.GetComponent<Hittable>()), static_cast<void*>(&door));
        EXPECT_EQ(b.GetComponent<Hittable>(), static_cast<Hittable*>(&crate));
        EXPECT_EQ(b.GetComponent<Door>(), nullptr);
        EXPECT_EQ(b.GetComponent<Lamp>(), nullptr);
        EXPECT_EQ(a.GetComponents<Component>().size(), 2u);
    }
    EXPECT_EQ(b.GetComponent<Hittable>()->Hit(), 1);
    EXPECT_EQ(crate.hits, 1);

    // A component queued for removal is no longer found; the next match is.
    Door& second = a.AddComponent<Door>();
    w.Destroy(&door);
    EXPECT_EQ(a.GetComponent<Hittable>(), static_cast<Hittable*>(&second));
    EXPECT_EQ(w.FindObjectsOfType<Hittable>(), (std::vector<Hittable*>{&second, &crate}));
}

}  // namespace
