/*
 * Builds objects from JSON templates and scenes and checks the fields, references, event wiring
 * and poses that result. Health, Marker and Stage are registered through their Describe functions,
 * which give the data names for fields to fill, events to listen to and operations to call. A
 * loading test writes its files through TempAssets, opens a World with a Scope, calls Instantiate
 * or LoadScene and inspects the objects. Loads that must fail are expected to throw LoadError. The
 * registry and transform tests make their objects with CreateObject and need no files.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "platform/core/registry.h"
#include "platform/core/template_loader.h"
#include "platform/core/world.h"
#include "support/test_world.h"
#include "test_support.h"

using namespace platform;
using testing_support::TempAssets;

namespace {

// Data gives the mode as a number, so "mode": 1 in a template loads as Run.
enum class Mode { Walk = 0, Run = 1 };

// Has one field for each kind of value the loading test fills: number, integer, string, enum,
// vector, list, template reference and object reference. Its events and operations serve as the
// two ends of wiring.
class Health : public Component {
public:
    float maxHealth = 100;
    int armour = 0;
    std::string label;
    Mode mode = Mode::Walk;
    common::Vec2 offset;
    std::vector<float> steps;
    TemplateRef dropPrefab;
    Ref<GameObject> hand;
    Event<float> onHurt;
    Event<> onDead;
    // This and the next two members are left out of Describe, so data cannot set them. They change
    // only when an operation or Awake runs, which makes them proof of the call.
    float healed = 0;
    int deaths = 0;
    bool awakeSawSibling = false;

    void Heal(float v) { healed += v; }
    void Die() { ++deaths; }
    // Defined further down because it looks up Marker, which is not declared yet at this point.
    void Awake() override;
    // The strings are the names used in template files, in wiring such as "Health.onHurt" and in
    // Registry calls. Changing one breaks the JSON texts below, while the C++ member names are
    // free to differ.
    static void Describe(TypeBuilder<Health>& t) {
        t.Field("maxHealth", &Health::maxHealth)
            .Field("armour", &Health::armour)
            .Field("label", &Health::label)
            .Field("mode", &Health::mode)
            .Field("offset", &Health::offset)
            .Field("steps", &Health::steps)
            .Field("dropPrefab", &Health::dropPrefab)
            .Field("hand", &Health::hand)
            .Operation("Heal", &Health::Heal)
            .Operation("Die", &Health::Die)
            .EventField("onHurt", &Health::onHurt)
            .EventField("onDead", &Health::onDead);
    }
};
VELKOR_COMPONENT(Health);

// An event argument of a type defined in this test, to show that wiring is not limited to built-in
// types. The defaulted comparison is needed to compare whole vectors of records.
struct Record {
    int id = 0;
    bool operator==(const Record&) const = default;
};

// Serves as the sibling that Health looks for in Awake, as the holder of a component reference,
// and as both ends of an event that carries a Record.
class Marker : public Component {
public:
    Ref<Health> health;
    Event<Record> onRecord;
    std::vector<Record> got;
    void Take(Record r) { got.push_back(r); }
    static void Describe(TypeBuilder<Marker>& t) {
        t.Field("health", &Marker::health)
            .EventField("onRecord", &Marker::onRecord)
            .Operation("Take", &Marker::Take);
    }
};
VELKOR_COMPONENT(Marker);

// An (old, new) event and the operations data can wire it to.
class Stage : public Component {
public:
    Event<int32_t, int32_t> onStageChange;
    Event<bool> onPressed;
    std::vector<std::pair<int, int>> changes;
    void Changed(int32_t from, int32_t to) { changes.emplace_back(from, to); }
    // Does nothing when called. It exists for its (string, float) parameters, which an (int, int)
    // event cannot supply.
    void Labelled(std::string, float) {}
    static void Describe(TypeBuilder<Stage>& t) {
        t.EventField("onStageChange", &Stage::onStageChange)
            .EventField("onPressed", &Stage::onPressed)
            .Operation("Changed", &Stage::Changed)
            .Operation("Labelled", &Stage::Labelled);
    }
};
VELKOR_COMPONENT(Stage);

// char.json lists Health before Marker, so this finds the sibling only if both components exist
// before Awake runs.
void Health::Awake() {
    awakeSawSibling = GetComponent<Marker>() != nullptr;
}

WorldOptions Opts() {
    return testsupport::TestWorldOptions("t", 1);
}

}  // namespace

TEST(Templates, FieldsChildrenReferencesAndWiringLoad) {
    // Declared before the World, so the World is destroyed first, while the asset root and its
    // files are still in place.
    TempAssets assets;
    assets.Write("templates/drop.json", R"({"name": "Drop"})");
    assets.Write("templates/hand.json",
                 R"({"name": "Hand", "tag": "Player", "components": [{"type": "Marker"}]})");
    // Paths start from the object that holds them: "." is the object itself and "Arm/Hand" goes
    // down two levels, here into a child built from another template. In wiring, the part before
    // the colon picks the object and the rest names its component and operation. "arg" supplies
    // the false that SetActive needs, because onDead carries no value.
    assets.Write("templates/char.json", R"({
      "name": "Char", "layer": "players", "position": [1, 2, 0],
      "components": [
        {"type": "Health", "maxHealth": 150, "armour": 3, "label": "hi", "mode": 1, "offset": [0.5, -1],
         "steps": [1, 2.5], "dropPrefab": "templates/drop.json", "hand": "Arm/Hand"},
        {"type": "Marker", "health": "."}
      ],
      "children": [{"name": "Arm", "rotation": 90, "children": [{"template": "templates/hand.json", "position": [0, 1, 0]}]}],
      "wiring": [
        {"from": "Health.onHurt", "to": "Health.Heal"},
        {"from": "Health.onDead", "to": "Arm/Hand:GameObject.SetActive", "arg": false}
      ]
    })");
    World w(Opts());
    World::Scope s(w);
    // The position passed here replaces the [1, 2, 0] in the file, so the root stands at (5, 5,
    // 0).
    GameObject& c = w.Instantiate("templates/char.json", {5, 5, 0}, 0);
    auto* h = c.GetComponent<Health>();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(c.layer, Layers::Players);
    EXPECT_EQ(c.transform().position(), common::Vec3(5, 5, 0));
    EXPECT_EQ(h->maxHealth, 150);
    EXPECT_EQ(h->armour, 3);
    EXPECT_EQ(h->label, "hi");
    EXPECT_EQ(h->mode, Mode::Run);
    EXPECT_EQ(h->offset, common::Vec2(0.5f, -1));
    EXPECT_EQ(h->steps, (std::vector<float>{1, 2.5f}));
    EXPECT_EQ(h->dropPrefab.path, "templates/drop.json");
    ASSERT_TRUE(h->hand);
    EXPECT_EQ(h->hand->tag, "Player");
    EXPECT_TRUE(h->awakeSawSibling);
    EXPECT_EQ(c.GetComponent<Marker>()->health.get(), h);
    // The hand sits at (0, 1) under an arm turned by 90 degrees.
    EXPECT_NEAR(h->hand->transform().position().x, 4.0f, 1e-5);
    // Turning (0, 1) by 90 degrees counterclockwise gives (-1, 0), and adding the root's (5, 5)
    // gives (4, 5).
    EXPECT_NEAR(h->hand->transform().position().y, 5.0f, 1e-5);
    h->onHurt.Raise(12.5f);
    EXPECT_EQ(h->healed, 12.5f);
    h->onDead.Raise();
    EXPECT_FALSE(h->hand->activeSelf());
}

TEST(Templates, LaterInstancesGetTheirOwnReferencesAndWiringAndChangedDataIsReadAgain) {
    TempAssets assets;
    assets.Write("templates/hand.json", R"({"name": "Hand", "components": [{"type": "Marker"}]})");
    // MAX is a placeholder and the text is not valid JSON until withMax replaces it. The search is
    // case sensitive, so it passes over "maxHealth" and finds the placeholder.
    const std::string unit = R"({
      "name": "Unit", "components": [{"type": "Health", "maxHealth": MAX, "steps": [1], "hand": "Hand"},
                                     {"type": "Marker", "health": "."}],
      "children": [{"template": "templates/hand.json", "active": false}],
      "wiring": [{"from": "Health.onHurt", "to": "Health.Heal"}]
    })";
    const auto withMax = [&](const char* max) {
        std::string text = unit;
        text.replace(text.find("MAX"), 3, max);
        return text;
    };
    assets.Write("templates/unit.json", withMax("150"));
    World w(Opts());
    World::Scope s(w);
    std::vector<GameObject*> units;
    // Three instances of one template, so that a reference or a listener carried over from the
    // first would show up in the others.
    for (int i = 0; i < 3; ++i) units.push_back(&w.Instantiate("templates/unit.json"));
    for (GameObject* u : units) {
        auto* h = u->GetComponent<Health>();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->maxHealth, 150);
        EXPECT_EQ(h->steps, std::vector<float>{1});
        EXPECT_EQ(u->GetComponent<Marker>()->health.get(), h);
        ASSERT_TRUE(h->hand);
        // Compares addresses, since a Hand that belongs to another unit would have the same name
        // and the same fields.
        EXPECT_EQ(&h->hand->transform(), u->transform().Find("Hand"));
        EXPECT_FALSE(h->hand->activeSelf());
        // The nested object reports the template it came from itself, not the unit's file that
        // includes it.
        EXPECT_EQ(h->hand->templatePath(), "templates/hand.json");
        // Raised once per unit. If the units shared their listeners, the three calls would add up
        // to 6 in healed instead of the 2 expected below.
        h->onHurt.Raise(2.0f);
    }
    // Each instance heard only its own event.
    for (GameObject* u : units) EXPECT_EQ(u->GetComponent<Health>()->healed, 2.0f);
    // A change of the data (the caches dropped) is what the next instance is built from.
    assets.Write("templates/unit.json", withMax("80"));
    EXPECT_EQ(w.Instantiate("templates/unit.json").GetComponent<Health>()->maxHealth, 80);
}

TEST(Templates, EventsWithOtherArgumentTypesWireToOperationsOfTheSameType) {
    TempAssets assets;
    assets.Write("templates/rec.json", R"({"name": "R", "components": [{"type": "Marker"}],
      "wiring": [{"from": "Marker.onRecord", "to": "Marker.Take"}]})");
    // onRecord carries a Record and Heal takes a float, so this wiring must be refused while
    // loading and not when the event is raised.
    assets.Write("templates/rec_bad.json",
                 R"({"name": "R", "components": [{"type": "Marker"}, {"type": "Health"}],
      "wiring": [{"from": "Marker.onRecord", "to": "Health.Heal"}]})");
    World w(Opts());
    World::Scope s(w);
    auto& m = *w.Instantiate("templates/rec.json").GetComponent<Marker>();
    m.onRecord.Raise(Record{7});
    EXPECT_EQ(m.got, std::vector<Record>{Record{7}});
    EXPECT_THROW(w.Instantiate("templates/rec_bad.json"), LoadError);
}

TEST(Templates, FieldsAndOperationsByName) {
    World w(Opts());
    World::Scope s(w);
    auto& h = w.CreateObject("o").AddComponent<Health>();
    EXPECT_TRUE(Registry::SetField(h, "maxHealth", Value(80.0f)));
    EXPECT_TRUE(Registry::SetField(h, "armour", Value(int32_t{4})));
    EXPECT_TRUE(Registry::SetField(h, "label", Value(std::string("x"))));
    // The field exists but holds a string, so a float is refused with false, and the label stays
    // "x" as checked below.
    EXPECT_FALSE(Registry::SetField(h, "label", Value(3.0f)));
    EXPECT_FALSE(Registry::SetField(h, "nothing", Value(1.0f)));
    EXPECT_TRUE(Registry::CallOperation(h, "Heal", Value(2.0f)));
    EXPECT_TRUE(Registry::CallOperation(h, "Die"));
    // An unknown name is reported through the return value. The same mistake in a template's
    // wiring throws a LoadError instead.
    EXPECT_FALSE(Registry::CallOperation(h, "Fly"));
    EXPECT_EQ(h.maxHealth, 80);
    EXPECT_EQ(h.armour, 4);
    EXPECT_EQ(h.label, "x");
    EXPECT_EQ(h.healed, 2);
    EXPECT_EQ(h.deaths, 1);
}

TEST(Templates, TwoArgumentEventsWireToTwoArgumentOperationsAndMismatchesFailAtLoad) {
    TempAssets assets;
    assets.Write("templates/stage.json", R"({"name": "S", "components": [{"type": "Stage"}],
      "wiring": [{"from": "Stage.onStageChange", "to": "Stage.Changed"}]})");
    World w(Opts());
    World::Scope s(w);
    auto& st = *w.Instantiate("templates/stage.json").GetComponent<Stage>();
    // The two values differ in each call, so swapped arguments would show in the recorded pairs.
    st.onStageChange.Raise(-1, 0);
    st.onStageChange.Raise(0, 2);
    EXPECT_EQ(st.changes, (std::vector<std::pair<int, int>>{{-1, 0}, {0, 2}}));
    int32_t a = 0, b = 0;
    EXPECT_TRUE(Registry::CallOperation(st, "Changed", Value(int32_t(3)), Value(int32_t(4))));
    // Calling by name also runs Changed, which appends a third pair, so the last entry is (3, 4).
    std::tie(a, b) = st.changes.back();
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    // One argument cannot feed two, and (int, int) cannot feed (string, float).
    const std::vector<std::pair<std::string, std::string>> bad = {{"Stage.onPressed", "Stage.Changed"},
                                                                  {"Stage.onStageChange", "Stage.Labelled"}};
    for (size_t i = 0; i < bad.size(); ++i) {
        const std::string file = "templates/stage_bad" + std::to_string(i) + ".json";
        assets.Write(file, R"({"name": "S", "components": [{"type": "Stage"}], "wiring": [{"from": ")" +
                               bad[i].first + R"(", "to": ")" + bad[i].second + R"("}]})");
        SCOPED_TRACE(file);
        // Caught by hand instead of with EXPECT_THROW because the file and field stored in the
        // error are checked too.
        try {
            w.Instantiate(file);
            // Reached only when Instantiate returns normally, which would mean the mismatch was
            // accepted.
            ADD_FAILURE() << "no error";
        } catch (const LoadError& e) {
            EXPECT_EQ(e.file(), file);
            EXPECT_EQ(e.field(), "wiring");
            EXPECT_NE(std::string(e.what()).find("takes ("), std::string::npos) << e.what();
        }
    }
}

TEST(Templates, LoadErrorsNameFileObjectAndFieldAndLeaveNothing) {
    TempAssets assets;
    struct Case {
        // expectObject is the path from the template's root to the faulty object, such as "A/B"
        // for a child B. expectText needs to be only a part of the message.
        std::string file, content, expectObject, expectField, expectText;
    };
    // The faults lie at different depths: text that does not parse, names that nothing registers,
    // values of the wrong kind, and paths or files that do not exist. A missing dropPrefab file is
    // an error at load although the field merely stores a path, so a broken reference does not
    // wait until the prefab is used.
    const std::vector<Case> cases = {
        {"templates/malformed.json", "{\"name\": ", "", "", "malformed JSON"},
        {"templates/unknown_type.json",
         R"({"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]})", "A/B", "type",
         "unknown component type \"Nope\""},
        {"templates/unknown_field.json",
         R"({"name": "A", "components": [{"type": "Health", "maxHealh": 1}]})", "A", "maxHealh",
         "unknown field"},
        {"templates/wrong_type.json",
         R"({"name": "A", "components": [{"type": "Health", "maxHealth": "lots"}]})", "A", "maxHealth",
         "expected a number"},
        {"templates/missing_ref.json",
         R"({"name": "A", "components": [{"type": "Health", "dropPrefab": "templates/none.json"}]})", "A",
         "dropPrefab", "file not found"},
        {"templates/bad_path.json", R"({"name": "A", "components": [{"type": "Health", "hand": "No/Such"}]})",
         "A", "hand", "no object at path"},
        {"templates/self.json", R"({"name": "A", "children": [{"template": "templates/self.json"}]})", "A",
         "", "includes itself"},
        {"templates/bad_wiring.json", R"({"name": "A", "components": [{"type": "Health"}],
          "wiring": [{"from": "Health.onHurt", "to": "Health.Fly"}]})",
         "A", "wiring", "no operation Fly"},
    };
    // All files are written before the first load because Write clears the asset cache. The second
    // attempt therefore runs with whatever the first one left in the cache.
    for (const auto& c : cases) assets.Write(c.file, c.content);
    World w(Opts());
    World::Scope s(w);
    // A bad template is read again, and fails the same way, each time it is asked for.
    for (int attempt = 0; attempt < 2; ++attempt)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + " attempt " + std::to_string(attempt));
            try {
                w.Instantiate(c.file);
                ADD_FAILURE() << "no error";
            } catch (const LoadError& e) {
                EXPECT_EQ(e.file(), c.file);
                EXPECT_EQ(e.object(), c.expectObject);
                EXPECT_EQ(e.field(), c.expectField);
                EXPECT_NE(std::string(e.what()).find(c.expectText), std::string::npos) << e.what();
            }
            // Checked after each failure, because a fault in child B must not leave its parent A
            // behind in the world.
            EXPECT_TRUE(w.objects().empty());
        }
}

TEST(Scenes, LoadReplacesTheSceneButKeepsSurvivorsAndABadSceneChangesNothing) {
    TempAssets assets;
    assets.Write("scenes/a.json",
                 R"({"objects": [{"name": "Keep", "dontDestroyOnLoad": true}, {"name": "A"}]})");
    // "/C" is looked up from the top of the scene, not below B. C is listed after B, so references
    // can be resolved only once the scene's objects have been created.
    assets.Write("scenes/b.json",
                 R"({"objects": [{"name": "B", "components": [{"type": "Marker", "health": "/C"}]},
                                                 {"name": "C", "components": [{"type": "Health"}]}]})");
    assets.Write("scenes/bad.json", R"({"objects": [{"name": "X", "components": [{"type": "Nope"}]}]})");
    World w(Opts());
    World::Scope s(w);
    std::vector<std::string> loaded;
    // Records the path of each load that completes. The failed load must add nothing, which the
    // final comparison checks.
    w.onSceneLoaded.Add([&](std::string p) { loaded.push_back(p); });
    w.LoadScene("scenes/a.json");
    w.LoadScene("scenes/b.json");
    EXPECT_NE(w.FindByName("Keep"), nullptr);
    EXPECT_EQ(w.FindByName("A"), nullptr);
    ASSERT_NE(w.FindByName("B"), nullptr);
    EXPECT_EQ(w.FindByName("B")->GetComponent<Marker>()->health.get(),
              w.FindByName("C")->GetComponent<Health>());
    // The new scene has to be found faulty before the old one is removed, otherwise B would be
    // gone and the active scene would have changed.
    EXPECT_THROW(w.LoadScene("scenes/bad.json"), LoadError);
    EXPECT_NE(w.FindByName("B"), nullptr);
    EXPECT_EQ(w.activeScene(), "scenes/b.json");
    EXPECT_EQ(loaded, (std::vector<std::string>{"scenes/a.json", "scenes/b.json"}));
}

// A root's position is the one its matrix gives, to the bit: the sign of a zero coordinate included,
// and what a pose that is not finite makes of it.
TEST(Transforms, RootPositionIsWhatItsMatrixPlacesAtTheOrigin) {
    World w(Opts());
    World::Scope s(w);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        common::Vec3 position;
        float rotation;
        common::Vec3 scale;
    };
    // The cases mix negative zeros with turns and mirrored or uneven scales, since adding or
    // multiplying can flip the sign of a zero. NaN and infinity then appear in the rotation, the
    // scale or the position.
    const Case cases[] = {
        {{3.5f, -2, 7}, 30, {1, 1, 1}},  {{-0.0f, 4, 0}, 30, {1, 1, 1}}, {{-0.0f, -0.0f, 0}, 200, {2, 3, 1}},
        {{0.0f, 5, 0}, -90, {-1, 1, 1}}, {{1, 2, 0}, nan, {1, 1, 1}},    {{1, 2, 0}, inf, {1, 1, 1}},
        {{1, 2, 0}, 10, {inf, 1, 1}},    {{inf, 2, 0}, 10, {1, 1, 1}},
    };
    // One object serves for the whole list and each case sets position, rotation and scale again,
    // so a pose remembered from the case before would give a wrong result.
    auto& o = w.CreateObject("o");
    Transform& t = o.transform();
    // Ordinary comparison is unsuitable here: it treats -0 and +0 as equal, although their bits
    // are 0x80000000 and 0x00000000, and it treats NaN as different from itself.
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    for (const Case& c : cases) {
        t.SetLocalPosition(c.position);
        t.SetLocalRotation(c.rotation);
        t.SetLocalScale(c.scale);
        const common::Vec2 expected = t.TransformPoint({0, 0});
        const common::Vec3 got = t.position();
        SCOPED_TRACE(testing::Message() << c.position.x << " " << c.position.y << " " << c.rotation);
        EXPECT_EQ(bits(got.x), bits(expected.x));
        EXPECT_EQ(bits(got.y), bits(expected.y));
        EXPECT_EQ(got.z, c.position.z);
    }
}

TEST(Transforms, ChildPoseFollowsParentRotationAndScale) {
    World w(Opts());
    World::Scope s(w);
    auto& p = w.CreateObject("p");
    p.transform().SetLocalPosition({10, 0, 0});
    p.transform().SetLocalRotation(90);
    p.transform().SetLocalScale({2, 2, 1});
    auto& c = w.CreateObject("c", &p.transform());
    c.transform().SetLocalPosition({1, 0, 0});
    // The local (1, 0) is doubled to (2, 0), turned by 90 degrees to (0, 2) and moved by (10, 0),
    // which gives (10, 2).
    EXPECT_NEAR(c.transform().position().x, 10, 1e-5);
    EXPECT_NEAR(c.transform().position().y, 2, 1e-5);
    // The direction turns with the parent but does not take its scale: (0, 1) becomes (-1, 0), not
    // (-2, 0).
    EXPECT_NEAR(c.transform().up().x, -1, 1e-5);
    // Setting a world position has to undo the parent's pose. From (10, 0) to the origin is (-10,
    // 0), turned back by 90 degrees it is (0, 10), and halved for the scale it is the local (0,
    // 5).
    c.transform().SetPosition(common::Vec3(0, 0, 0));
    EXPECT_NEAR(c.transform().localPosition().x, 0, 1e-5);
    EXPECT_NEAR(c.transform().localPosition().y, 5, 1e-5);
    // Going out to world space and back must return the same point, which fails if the two
    // directions apply rotation and scale in orders that do not match.
    common::Vec2 back = c.transform().InverseTransformPoint(c.transform().TransformPoint({0.3f, 0.7f}));
    EXPECT_NEAR(back.x, 0.3f, 1e-5);
    EXPECT_NEAR(back.y, 0.7f, 1e-5);
}
