// The owner's side of a grenade throw that needs no network: the force and throwing properties and
// their events, and throw methods read from data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/nade_throw.h"
#include "platform/core/load_error.h"
#include "platform/core/world.h"

using character::NadeThrow;

namespace {

// A thrower is created in a bare world, and its force and throwing state are driven directly while
// listeners record what it announces. The recorded lists are the main evidence: the force event is
// raised on every set, even to an equal value, while the throwing event is raised only on a
// change. The tests after the fixture need no world; they read throw methods from JSON text and
// check either the resulting values or the error reported.
class NadeThrowForce : public ::testing::Test {
protected:
    // Declaration order matters here: the scope needs the world, and the thrower is created from
    // it.
    platform::World world;
    platform::World::Scope scope{world};
    NadeThrow& nade = world.CreateObject("Thrower").AddComponent<NadeThrow>();
    std::vector<float> forces;
    std::vector<bool> throwing;

    // The test framework builds a new fixture and calls this before each test, so both lists start
    // empty.
    void SetUp() override {
        nade.onThrowForceChange.Add([this](float f) { forces.push_back(f); });
        nade.onThrowingChange.Add([this](bool b) { throwing.push_back(b); });
    }
};

TEST_F(NadeThrowForce, ForceIsClampedAndEverySetRaisesTheEvent) {
    struct Case {
        float set, stored;
    } cases[] = {{100, 100}, {100, 100}, {250, 100}, {62.5f, 62.5f}, {30, 30}, {29.9f, 30}, {-1e9f, 30}};
    for (const Case& c : cases) nade.SetThrowForce(c.set);
    // Eight sets would hide a missing event behind a correct final value, so the count is checked,
    // and it also guards the indexing below.
    ASSERT_EQ(forces.size(), std::size(cases));
    for (size_t i = 0; i < forces.size(); ++i)
        EXPECT_FLOAT_EQ(forces[i], cases[i].stored) << "set " << cases[i].set;
    EXPECT_FLOAT_EQ(nade.ThrowForce(), 30);
}

TEST_F(NadeThrowForce, ChangingTheForceNeedsAHeldThrow) {
    nade.SetThrowForce(80);
    // Drops the event raised by setting 80, so the empty list below speaks for the refused change
    // alone.
    forces.clear();
    nade.ChangeThrowForce(-10);
    EXPECT_FLOAT_EQ(nade.ThrowForce(), 80);
    EXPECT_TRUE(forces.empty());

    nade.SetThrowing(true);
    // With the throw held, 80 - 10 gives 70, then 70 + 500 is clamped to 100, and 100 + 1 stays at
    // 100 but still raises the event.
    nade.ChangeThrowForce(-10);
    nade.ChangeThrowForce(500);
    nade.ChangeThrowForce(1);
    EXPECT_EQ(forces, (std::vector<float>{70, 100, 100}));
}

TEST_F(NadeThrowForce, ThrowingRaisesOnlyOnChange) {
    // The thrower starts with no throw held, so this first call changes nothing and raises
    // nothing.
    nade.SetThrowing(false);
    nade.SetThrowing(true);
    nade.SetThrowing(true);
    nade.SetThrowing(false);
    EXPECT_EQ(throwing, (std::vector<bool>{true, false}));
    // Releasing or cancelling without a held throw does nothing.
    nade.Throw(0);
    nade.CancelThrow();
    EXPECT_EQ(throwing.size(), 2u);
}

// The context carries the file, object and field that a load error reports; the test of bad
// methods expects the same file and field back.
NadeThrow::ThrowMethod ReadMethod(const std::string& json) {
    platform::LoadContext ctx;
    ctx.file = "templates/test/thrower.json";
    ctx.object = "Thrower";
    ctx.field = "throwMethods";
    NadeThrow::ThrowMethod m;
    platform::FieldCodec<NadeThrow::ThrowMethod>::Read(platform::Json::parse(json), m, ctx);
    return m;
}

TEST(NadeThrowMethods, ReadFromDataWithTheirFlightTime) {
    NadeThrow::ThrowMethod m = ReadMethod(
        R"({"contactFilter": {"layerMask": ["walls"]}, "speedCurve": {"linear": [[0, 10], [1.5, 0]]},
            "sizeCurve": [[0, 1], [0.5, 2]]})");
    // The data names only the layers, so reading them must also switch the mask on.
    EXPECT_TRUE(m.contactFilter.useLayerMask);
    EXPECT_TRUE(m.contactFilter.layerMask.Contains(platform::Layers::Walls));
    EXPECT_FALSE(m.contactFilter.layerMask.Contains(platform::Layers::Players));
    // The flight time is the time of the speed curve's last key.
    EXPECT_FLOAT_EQ(m.speedCurve.lastKey().time, 1.5f);
    // The size is read exactly at a key, so the result does not depend on how the curve
    // interpolates.
    EXPECT_FLOAT_EQ(m.sizeCurve.Evaluate(0.5f), 2);
}

TEST(NadeThrowMethods, BadMethodsNameWhatIsWrong) {
    struct Case {
        const char* json;
        const char* says;
    } cases[] = {
        {R"({"sizeCurve": [[0, 1]]})", "speedCurve with at least one key"},
        {R"({"speedCurve": []})", "speedCurve with at least one key"},
        {R"({"speedCurve": [[0, 1]], "spin": 3})", "unknown throw method entry \"spin\""},
        {R"([1, 2])", "expected a throw method"},
    };
    for (const Case& c : cases) {
        try {
            ReadMethod(c.json);
            // Reached only when the bad data was accepted; the failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const platform::LoadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(e.file(), "templates/test/thrower.json");
            EXPECT_EQ(e.field(), "throwMethods");
        }
    }
}

}  // namespace
