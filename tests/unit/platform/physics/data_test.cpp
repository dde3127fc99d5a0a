/*
 * Writes small JSON templates, instantiates them in a test world and checks what the physics
 * components made of the data. Load wraps a list of components into a whole template and places
 * it; LoadFails runs Load and turns the error into text. One test reads good values back from the
 * components and then casts a ray at the result, so it covers both the parsed fields and the
 * shapes in the scene. The other goes through bad values and expects each to stop the load with a
 * message that starts with the name of the field.
 */
#include <gmock/gmock.h>

#include "physics_test_support.h"
#include "platform/core/registry.h"
#include "unit/platform/core/test_support.h"

using namespace physics_test;

namespace {

// Gives the template loader a component with a ContactFilter2D field, so that the tests can read a
// filter from JSON.
class FilterHolder : public Component {
public:
    ContactFilter2D contactFilter;
    static void Describe(TypeBuilder<FilterHolder>& t) {
        t.Field("contactFilter", &FilterHolder::contactFilter);
    }
};
VELKOR_COMPONENT(FilterHolder);

class PhysicsData : public PhysicsTest {
protected:
    testing_support::TempAssets assets;
    // Each call overwrites the same template path. The object is on the walls layer and stands at
    // x = 3, which the expected hit positions rely on.
    GameObject& Load(const std::string& components) {
        assets.Write("templates/t.json",
                     R"({"name": "thing", "layer": "walls", "components": [)" + components + "]}");
        return world.Instantiate("templates/t.json", Vec3{3, 0, 0});
    }
    // Gives "field: message". When the load succeeds the answer is "no error", which matches none
    // of the expected texts, so bad data that gets accepted fails its case.
    std::string LoadFails(const std::string& components) {
        try {
            Load(components);
        } catch (const LoadError& e) {
            return e.field() + ": " + e.message();
        }
        return "no error";
    }
};

TEST_F(PhysicsData, CollidersAndBodiesComeFromTemplates) {
    GameObject& o = Load(R"({"type": "Rigidbody2D", "bodyType": "Kinematic", "mass": 3, "drag": 0.5,
                             "freezeRotation": true},
                            {"type": "BoxCollider2D", "size": [2, 4], "offset": [1, 0], "isTrigger": true},
                            {"type": "PolygonCollider2D", "points": [[0, 0], [1, 0], [1, 1], [0.5, 0.2], [0, 1]]},
                            {"type": "EdgeCollider2D", "points": [[0, 0], [2, 0], [2, 2]]},
                            {"type": "CircleCollider2D", "radius": 0.25},
                            {"type": "FilterHolder", "contactFilter": {"useTriggers": true, "layerMask": ["walls", 7]}})");
    auto* rb = o.GetComponent<Rigidbody2D>();
    EXPECT_EQ(rb->bodyType(), RigidbodyType2D::Kinematic);
    EXPECT_EQ(rb->mass(), 3);
    EXPECT_TRUE(rb->freezeRotation());
    auto* box = o.GetComponent<BoxCollider2D>();
    EXPECT_EQ(box->size(), (Vec2{2, 4}));
    EXPECT_EQ(box->offset(), (Vec2{1, 0}));
    EXPECT_TRUE(box->isTrigger());
    EXPECT_EQ(o.GetComponent<PolygonCollider2D>()->points().size(), 5u);
    EXPECT_EQ(o.GetComponent<EdgeCollider2D>()->points().back(), (Vec2{2, 2}));
    EXPECT_EQ(o.GetComponent<CircleCollider2D>()->radius(), 0.25f);
    ContactFilter2D f = o.GetComponent<FilterHolder>()->contactFilter;
    EXPECT_TRUE(f.useTriggers);
    // The JSON does not mention this flag; giving a layerMask turns it on.
    EXPECT_TRUE(f.useLayerMask);
    // The mask mixes a layer name with a layer number, and both end up in it.
    EXPECT_EQ(f.layerMask, LayerMask::Of(Layers::Walls) | LayerMask::Of(Layers::Players));

    // The shapes are in the world where the template was placed; the circle is the nearest.
    RaycastHit2D hit = Physics2D::Raycast({0, 0}, {1, 0}, 20, LayerMask::Of(Layers::Walls));
    ASSERT_TRUE(hit);
    // With the object at x = 3 the circle begins at 3 - 0.25 = 2.75. The box is centred on x = 4
    // with half width 1, so it begins at 3, and so do the polygon and the edge chain.
    EXPECT_EQ(hit.collider.get(), o.GetComponent<CircleCollider2D>());
    EXPECT_NEAR(hit.point.x, 2.75f, 1e-5f);
}

TEST_F(PhysicsData, BadShapeDataIsALoadErrorNamingTheField) {
    struct Case {
        const char* component;
        const char* expected;
    };
    // Only the start of each message is compared, since some go on with details such as which
    // edges cross. The offset 1e39 is a valid JSON number but lies above the largest float, about
    // 3.4e38, so it counts as not finite.
    for (const Case& c : {
             Case{R"({"type": "BoxCollider2D", "size": [0, 1]})", "size: a size must be greater than zero"},
             Case{R"({"type": "BoxCollider2D", "size": [-1, 1]})", "size: a size must be greater than zero"},
             Case{R"({"type": "CircleCollider2D", "radius": 0})",
                  "radius: a radius must be greater than zero"},
             Case{R"({"type": "CircleCollider2D", "radius": "inf"})",
                  "radius: a radius must be a finite number"},
             Case{R"({"type": "PolygonCollider2D", "points": [[0, 0], [1, 1], [0, 0]]})",
                  "points: a polygon needs at least 3 distinct points, it has 2"},
             Case{R"({"type": "PolygonCollider2D", "points": [[0, 0], [1, 1], [2, 2]]})",
                  "points: the outline encloses no area"},
             Case{R"({"type": "PolygonCollider2D", "points": [[0, 0], [2, 2], [2, 0], [0, 2]]})",
                  "points: the outline crosses itself"},
             Case{R"({"type": "EdgeCollider2D", "points": [[1, 1], [1, 1]]})",
                  "points: an edge chain needs at least 2 distinct points"},
             Case{R"({"type": "BoxCollider2D", "offset": [1e39, 0]})", "offset: must be finite numbers"},
             Case{R"({"type": "Rigidbody2D", "mass": 0})",
                  "mass: a mass must be a finite number greater than zero"},
             Case{R"({"type": "Rigidbody2D", "bodyType": "Floating"})",
                  "bodyType: unknown enumeration value"},
             Case{R"({"type": "FilterHolder", "contactFilter": {"layers": 1}})",
                  "contactFilter: unknown contact filter entry \"layers\""},
         })
        EXPECT_THAT(LoadFails(c.component), ::testing::StartsWith(c.expected)) << c.component;
    // Nothing of the bad templates was added.
    EXPECT_EQ(world.objects().size(), 0u);
}

}  // namespace
