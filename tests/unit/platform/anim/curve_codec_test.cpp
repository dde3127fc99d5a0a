/*
 * Loads templates through a World and checks what arrives in the curve fields of a component
 * declared just for this test. Curves may be written inline or named by file path, singly or in a
 * list, and are judged by evaluating them. Bad values must surface as a LoadError that names the
 * field and the fault.
 */
#include "platform/anim/curve_codec.h"

#include <gtest/gtest.h>

#include "anim_test_support.h"
#include "platform/core/load_error.h"
#include "unit/platform/core/test_support.h"

using namespace platform;

namespace {

class CurveHolder : public Component {
public:
    common::Curve damageCurve;
    std::vector<common::Curve> effectCurves;
    static void Describe(TypeBuilder<CurveHolder>& t) {
        t.Field("damageCurve", &CurveHolder::damageCurve).Field("effectCurves", &CurveHolder::effectCurves);
    }
};
VELKOR_COMPONENT(CurveHolder);

TEST(CurveField, ReadsInlineCurvesAndCurveFiles) {
    testing_support::TempAssets assets;
    assets.Write("curves/flash.json", R"({"keys": [[0, 1, 0, 0], [2, 0, 0, 0]]})");
    assets.Write("templates/holder.json", R"({"name": "holder", "components": [{"type": "CurveHolder",
      "damageCurve": {"linear": [[0, 100], [10, 0]]},
      "effectCurves": ["curves/flash.json", [[0, 3], [1, 5]]]}]})");
    World world(anim_testing::Opts());
    auto& h = *world.Instantiate("templates/holder.json").GetComponent<CurveHolder>();
    // A quarter of the way along the line from 100 down to 0.
    EXPECT_FLOAT_EQ(h.damageCurve.Evaluate(2.5f), 75);
    ASSERT_EQ(h.effectCurves.size(), 2u);
    EXPECT_FLOAT_EQ(h.effectCurves[0].Evaluate(1), 0.5f);
    EXPECT_EQ(h.effectCurves[0].lastKey().time, 2);
    EXPECT_FLOAT_EQ(h.effectCurves[1].Evaluate(5), 5);
}

TEST(CurveField, BadCurvesNameTheTemplateFieldAndTheFault) {
    testing_support::TempAssets assets;
    // The second key goes back from time 1 to time 0; the message counts keys from zero, hence
    // "key 1".
    assets.Write("curves/broken.json", R"({"keys": [[1, 0], [0, 1]]})");
    struct Case {
        const char* value;
        const char* mentions;
    } cases[] = {
        {R"({"keys": "no"})", "bad curve: expected a list of keys"},
        {R"("curves/missing.json")", "curves/missing.json: file not found"},
        {R"("curves/broken.json")", "curves/broken.json: bad curve: key 1"},
    };
    World world(anim_testing::Opts());
    for (auto [value, mentions] : cases) {
        // Each case overwrites the same template in the same World, so a case passes only if the
        // file is read again after the previous failure.
        assets.Write(
            "templates/holder.json", std::string(R"({"name": "holder", "components": [{"type": "CurveHolder",
          "damageCurve": )") + value + "}]}");
        try {
            world.Instantiate("templates/holder.json");
            // Reached only when nothing was thrown; the remaining cases still run.
            ADD_FAILURE() << value;
        } catch (const LoadError& e) {
            EXPECT_EQ(e.field(), "damageCurve");
            EXPECT_NE(std::string(e.what()).find(mentions), std::string::npos) << e.what();
        }
    }
}

}  // namespace
