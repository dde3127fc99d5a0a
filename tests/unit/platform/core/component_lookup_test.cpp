// Look-ups by type remember, per component type, what a cast gives; these cases would go wrong if a
// remembered outcome were applied to the wrong type or with the wrong pointer offset.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// What a search by type must return: every matching component of each live, active object not
// queued for removal, in object and then component order.
std::vector<Crate*> Expected(World& w, bool includeInactive = false) {
    std::vector<Crate*> out;
    for (GameObject* o : w.objects())
        if (includeInactive || o->activeInHierarchy())
            for (Crate* c : o->GetComponents<Crate>()) out.push_back(c);
    return out;
}

// The search keeps a list per type between calls; each step below changes the world in a way that
// list could miss, and the search must keep agreeing with a walk of every object.
TEST(ComponentLookup, SearchByTypeFollowsObjectsAsTheyComeAndGo) {
    World w(Quiet());
    World::Scope s(w);
    std::vector<GameObject*> made;
    for (int i = 0; i < 4; ++i) {
        made.push_back(&w.CreateObject("o" + std::to_string(i)));
        made.back()->AddComponent<Crate>();
    }
    Lamp& lamp = made[1]->AddComponent<Lamp>();
    const std::vector<std::function<void()>> steps = {
        [&] { made[0]->AddComponent<Door>(); },  // added to an object already listed
        [&] { w.Destroy(made[2]); },
        [&] { made[3]->SetActive(false); },  // inactive: not found, but still listed
        [&] { made[3]->SetActive(true); },
        [&] { w.Destroy(made[0]->GetComponent<Crate>()); },
        [&] { w.Destroy(&lamp); },  // another type's removal
        [&] {
            GameObject& child = w.CreateObject("child", &made[1]->transform());
            child.AddComponent<Door>();
            made[1]->SetActive(false);  // hides the child with it
        },
        [&] { w.CreateObject("late").AddComponent<Crate>(); },
        [&] {
            w.Destroy(made[0]);
            w.Destroy(made[3]);
        },
    };
    EXPECT_EQ(w.FindObjectsOfType<Crate>(), Expected(w));
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i]();
        w.Frame(1.0 / 60);
        EXPECT_EQ(w.FindObjectsOfType<Crate>(), Expected(w));
        EXPECT_EQ(w.FindObjectsOfType<Crate>(true), Expected(w, true));
    }
    EXPECT_EQ(w.FindObjectsOfType<Crate>().size(), 1u);
}

}  // namespace
