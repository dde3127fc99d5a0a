/*
 * Checks curve evaluation and the JSON reading and writing of curves. The evaluation tests build
 * curves from keys of time, value, in tangent and out tangent, or through Flat and Linear, and
 * compare sampled values with hand-worked ones. The JSON tests parse text into a curve and compare
 * it with one built directly, or check the error text and that the target curve was left alone.
 */
#include "common/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

using common::Curve;
using common::Keyframe;
using nlohmann::json;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Curve, HermiteMatchesHandComputedValues) {
    // Span 2 scales the tangents: v = h00*0 + h10*2*2 + h01*4 + h11*2*1.
    Curve c({{0, 0, 0, 2}, {2, 4, 1, 0}});
    struct Case {
        float t, expected;
    } cases[] = {{0, 0}, {0.5f, 1.09375f}, {1, 2.25f}, {1.5f, 3.28125f}, {2, 4}};
    // At t = 1 the segment is half done: h10 = 0.125, h01 = 0.5 and h11 = -0.125, so 0.5 + 2 -
    // 0.25 = 2.25.
    for (auto [t, expected] : cases) EXPECT_NEAR(c.Evaluate(t), expected, 1e-5f) << "t = " << t;
}

TEST(Curve, FlatTangentsEaseInAndOutAndPickTheRightSegment) {
    Curve c = Curve::Flat({{0, 0}, {1, 10}, {3, 10}, {4, 0}});
    EXPECT_NEAR(c.Evaluate(0.25f), 1.5625f, 1e-5f);  // 10 * (3s^2 - 2s^3)
    EXPECT_NEAR(c.Evaluate(0.5f), 5, 1e-5f);
    EXPECT_NEAR(c.Evaluate(2), 10, 1e-5f);  // between two equal keys with flat tangents
    EXPECT_NEAR(c.Evaluate(3.5f), 5, 1e-5f);
    EXPECT_FLOAT_EQ(c.Evaluate(1), 10);
}

TEST(Curve, InfiniteTangentHoldsTheValueUntilTheNextKey) {
    Curve out({{0, 1, 0, kInf}, {1, 5, 0, 0}, {2, 0, 0, 0}});
    EXPECT_FLOAT_EQ(out.Evaluate(0.999f), 1);
    EXPECT_FLOAT_EQ(out.Evaluate(1), 5);
    EXPECT_NEAR(out.Evaluate(1.5f), 2.5f, 1e-5f);  // the next segment is an ordinary one
    // An infinite in tangent on the later key holds the segment just as an infinite out tangent on
    // the earlier one does, and its sign makes no difference.
    Curve in({{0, 1, 0, 0}, {1, 5, -kInf, 0}});
    EXPECT_FLOAT_EQ(in.Evaluate(0.5f), 1);
}

TEST(Curve, ClampsOutsideItsKeys) {
    Curve c = Curve::Linear({{1, 3}, {2, 7}});
    EXPECT_FLOAT_EQ(c.Evaluate(-100), 3);
    EXPECT_FLOAT_EQ(c.Evaluate(1e9f), 7);
    // NaN compares false with every key time, so it needs a defined answer: the first key's value.
    EXPECT_FLOAT_EQ(c.Evaluate(std::nanf("")), 3);
    EXPECT_FLOAT_EQ(Curve::Flat({{5, 2}}).Evaluate(0), 2);
    EXPECT_FLOAT_EQ(Curve().Evaluate(1), 0);
}

TEST(Curve, KeysStayInTimeOrderWithLastKeyAndCount) {
    // The keys are given out of order and the added one belongs in the middle, so both the
    // constructor and AddKey have to keep time order.
    Curve c({{2, 20, 0, 0}, {0, 0, 0, 0}});
    c.AddKey({1, 10, 0, 0});
    ASSERT_EQ(c.length(), 3);
    EXPECT_EQ(c[1].value, 10);
    EXPECT_EQ(c.lastKey(), (Keyframe{2, 20, 0, 0}));
    EXPECT_EQ(Curve().length(), 0);
    EXPECT_EQ(Curve().lastKey(), Keyframe{});
}

TEST(CurveJson, ReadsTheThreeForms) {
    Curve full, flat, linear;
    std::string error;
    ASSERT_TRUE(common::CurveFromJson(json::parse(R"({"keys": [[0, 0, 0, 2], [2, 4, 1, "inf"], [3, 1]]})"),
                                      full, error))
        << error;
    // JSON has no literal for infinity, so the string "inf" stands for it; the short key [3, 1]
    // gets zero tangents.
    EXPECT_EQ(full, Curve({{0, 0, 0, 2}, {2, 4, 1, kInf}, {3, 1, 0, 0}}));

    ASSERT_TRUE(common::CurveFromJson(json::parse("[[0, 1], [1, 3]]"), flat, error)) << error;
    EXPECT_EQ(flat, Curve::Flat({{0, 1}, {1, 3}}));

    ASSERT_TRUE(
        common::CurveFromJson(json::parse(R"({"linear": [[0, 29], [15, 28], [80, 18]]})"), linear, error))
        << error;
    EXPECT_NEAR(linear.Evaluate(7.5f), 28.5f, 1e-4f);
    // 47.5 is halfway between 15 and 80, so the value is halfway between 28 and 18.
    EXPECT_NEAR(linear.Evaluate(47.5f), 23, 1e-4f);

    // Writing and rereading must also keep the infinite tangent, which is why the full form is
    // used here.
    Curve back;
    ASSERT_TRUE(common::CurveFromJson(common::CurveToJson(full), back, error)) << error;
    EXPECT_EQ(back, full);
}

TEST(CurveJson, BadDataIsNamedAndLeavesTheCurveUnchanged) {
    struct Case {
        const char* data;
        const char* message;
    } cases[] = {
        {R"("curve")", "expected"},
        {R"({"points": [[0, 1]]})", "expected"},
        {R"([[1, 0], [0, 1]])", "key 1: its time comes before"},
        {R"([[0, 1, 0, 0]])", "key 0: expected [time, value]"},
        {R"({"keys": [[0, 1, 0]]})", "key 0: expected"},
        {R"({"keys": [[0, 1, "up", 0]]})", "tangent"},
        {R"([[0, "a"]])", "value must be a finite number"},
        {R"({"linear": [[null, 1]]})", "time must be a finite number"},
    };
    for (auto [data, message] : cases) {
        // The curve starts with a recognisable key, so a reader that stored anything before
        // finding the error would show up below.
        Curve c = Curve::Flat({{0, 42}});
        std::string error;
        EXPECT_FALSE(common::CurveFromJson(json::parse(data), c, error)) << data;
        EXPECT_NE(error.find(message), std::string::npos) << data << " gave: " << error;
        EXPECT_EQ(c, Curve::Flat({{0, 42}})) << data;
    }
}

}  // namespace
