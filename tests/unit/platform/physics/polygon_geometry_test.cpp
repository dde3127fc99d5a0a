/*
 * Checks the polygon helpers on plain point lists, without a world or a physics scene.
 * DecomposeConvex returns pieces as lists of indices into the outline, and Area and Convex look
 * the points up again to judge each piece. Tiling is tested through areas: the pieces must add up
 * to the area of the outline. It is tried on hand-made shapes and on 300 random ones. The
 * remaining tests cover the messages for bad outlines and the convex hull, including input that is
 * not finite.
 */
#include "platform/physics/polygon_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace platform::polygon;
using common::Vec2;

namespace {

// Signed: positive for a counter-clockwise piece and negative for a clockwise one.
double Area(std::span<const Vec2> pts, const std::vector<int>& piece) {
    std::vector<Vec2> p;
    for (int i : piece) p.push_back(pts[static_cast<size_t>(i)]);
    return TwiceSignedArea(p) / 2;
}

// Walks round the piece and requires each turn from a through b to c to go left or straight on. A
// clockwise piece therefore fails as well. The small negative limit allows for rounding on
// collinear points.
bool Convex(std::span<const Vec2> pts, const std::vector<int>& piece) {
    size_t n = piece.size();
    for (size_t i = 0; i < n; ++i) {
        Vec2 a = pts[static_cast<size_t>(piece[i])], b = pts[static_cast<size_t>(piece[(i + 1) % n])],
             c = pts[static_cast<size_t>(piece[(i + 2) % n])];
        if (common::Cross(b - a, c - b) < -1e-6f) return false;
    }
    return true;
}

struct Outline {
    const char* name;
    std::vector<Vec2> points;
};

class Decomposition : public ::testing::TestWithParam<Outline> {};

// The pieces are convex, counter-clockwise, small enough for Box2D, and tile the outline exactly.
TEST_P(Decomposition, TilesTheOutlineWithSmallConvexPieces) {
    const auto& pts = GetParam().points;
    auto pieces = DecomposeConvex(pts);
    ASSERT_FALSE(pieces.empty());
    double sum = 0;
    for (const auto& piece : pieces) {
        EXPECT_GE(piece.size(), 3u);
        EXPECT_LE(piece.size(), static_cast<size_t>(kMaxConvexVertices));
        EXPECT_TRUE(Convex(pts, piece));
        double a = Area(pts, piece);
        EXPECT_GT(a, 0);
        sum += a;
    }
    // With every piece positive, an overlap would raise the sum and a gap would lower it. The
    // outline's own area needs fabs because a clockwise outline, such as the L, gives a negative
    // one.
    EXPECT_NEAR(sum, std::fabs(TwiceSignedArea(pts)) / 2, 1e-4);
}

// Ten points 36 degrees apart, in turn at radius 3 and 1: five tips with a concave corner between
// each two.
std::vector<Vec2> Star() {
    std::vector<Vec2> s;
    for (int i = 0; i < 10; ++i) s.push_back(common::Rotate({i % 2 ? 1.0f : 3.0f, 0}, i * 36.0f));
    return s;
}

// Points on a circle of radius 5. With 40 of them the outline is already convex, so it has to be
// split purely because of the limit on vertices.
std::vector<Vec2> Circle(int n) {
    std::vector<Vec2> s;
    for (int i = 0; i < n; ++i) s.push_back(common::Rotate({5, 0}, i * 360.0f / n));
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Decomposition,
    ::testing::Values(Outline{"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
                      Outline{"clockwise_L", {{0, 0}, {0, 3}, {1, 3}, {1, 1}, {3, 1}, {3, 0}}},
                      Outline{"U", {{0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}}},
                      Outline{"star", Star()}, Outline{"circle_of_40", Circle(40)},
                      // Repeated and collinear points, and a closing repeat, as map editors write them.
                      Outline{"untidy", {{0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 1}, {0, 2}, {0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Star-shaped outlines (random radii at sorted random angles) are simple but often deeply concave.
TEST(Decomposition, RandomStarShapedOutlinesAreTiledExactly) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> radius(0.2f, 10), unit(0, 1);
    for (int round = 0; round < 300; ++round) {
        // Runs from 3 to 42 points.
        int n = 3 + round % 40;
        std::vector<float> angles;
        for (int i = 0; i < n; ++i) angles.push_back(unit(rng) * 360);
        // In order of angle the points go round the origin once; unsorted, the edges would cross.
        std::sort(angles.begin(), angles.end());
        std::vector<Vec2> pts;
        for (float a : angles) pts.push_back(common::Rotate({radius(rng), 0}, a));
        // Rounding or nearly equal angles can spoil an outline, so those that CheckOutline refuses
        // are skipped.
        if (!CheckOutline(pts).empty()) continue;
        auto pieces = DecomposeConvex(pts);
        double sum = 0;
        for (const auto& piece : pieces) {
            ASSERT_LE(piece.size(), static_cast<size_t>(kMaxConvexVertices));
            ASSERT_TRUE(Convex(pts, piece)) << "round " << round;
            sum += Area(pts, piece);
        }
        double area = std::fabs(TwiceSignedArea(pts)) / 2;
        // The tolerance grows with the shape: 1e-4 up to an area of 1, and 0.02 for an area of
        // 200.
        EXPECT_NEAR(sum, area, 1e-4 * std::max(1.0, area)) << "round " << round;
    }
}

// An empty message means that the outline is acceptable, and an outline without points counts as
// such. Repeats do not count as corners: (0,0), (1,0), (1,0), (0,0) has 2 distinct points. In the
// crossing case the edges from (0,0) to (2,2) and from (2,0) to (0,2) meet at (1,1).
TEST(PolygonChecks, NameWhatIsWrong) {
    struct Case {
        std::vector<Vec2> points;
        const char* error;
    };
    for (const Case& c : {
             Case{{}, ""},
             Case{{{0, 0}, {1, 0}, {0, 1}}, ""},
             Case{{{0, 0}, {1, 0}}, "a polygon needs at least 3 distinct points, it has 2"},
             Case{{{0, 0}, {1, 0}, {1, 0}, {0, 0}}, "a polygon needs at least 3 distinct points, it has 2"},
             Case{{{0, 0}, {1, 0}, {2, 0}}, "the outline encloses no area"},
             Case{{{0, 0}, {2, 2}, {2, 0}, {0, 2}}, "the outline crosses itself (edge 0-1 and edge 2-3)"},
             Case{{{0, 0}, {NAN, 0}, {0, 1}}, "point 1 is not a finite number"},
             Case{{{0, 0}, {1e9f, 0}, {0, 1}}, "point 1 is out of range"},
         })
        EXPECT_EQ(CheckOutline(c.points), c.error);
    EXPECT_EQ(CheckChain(std::vector<Vec2>{{0, 0}, {0, 0}}),
              "an edge chain needs at least 2 distinct points, it has 1");
    EXPECT_EQ(CheckChain(std::vector<Vec2>{{0, 0}, {0, 1}}), "");
}

TEST(PolygonChecks, HullDropsRepeatsAndCollinearPoints) {
    std::vector<Vec2> pts{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {2, 2.00001f}, {0, 2}, {1, 1}};
    Vec2 out[7];
    // Of the seven points (1,0) lies on an edge, (1,1) lies inside, and (2, 2.00001) is closer to
    // (2,2) than the tolerance of 1e-4. Four corners remain.
    ASSERT_EQ(ConvexHull(pts, out, 1e-4f), 4);
    EXPECT_EQ(out[0], (Vec2{0, 0}));
    EXPECT_EQ(out[1], (Vec2{2, 0}));
    // Points on one line have no hull with an area, which shows as a count below 3.
    EXPECT_LT(ConvexHull(std::vector<Vec2>{{0, 0}, {1, 1}, {2, 2}}, out, 1e-4f), 3);
}

TEST(PolygonChecks, HullOfPointsThatAreNotNumbersIsEmptyAndNeverOverrunsItsOutput) {
    // The corners of a shape whose transform went to NaN or to the edge of float.
    const float nan = std::nanf("");
    // The last case is finite but its differences are not: 3e38 - (-3e38) is 6e38, beyond the
    // largest float.
    const std::vector<std::vector<Vec2>> cases = {
        {{nan, 0}, {nan, 1}, {nan, 2}, {nan, 3}},
        {{0, 0}, {1, 0}, {INFINITY, 1}},
        {{-3e38f, -3e38f}, {3e38f, -3e38f}, {3e38f, 3e38f}, {-3e38f, 3e38f}},
    };
    for (const auto& pts : cases) {
        std::vector<Vec2> out(pts.size());
        // The output has room for as many points as the input, so a larger count would mean
        // writing past its end.
        EXPECT_LE(ConvexHull(pts, out.data(), 1e-4f), static_cast<int>(pts.size()));
    }
    Vec2 out[4];
    EXPECT_EQ(ConvexHull(cases[0], out, 1e-4f), 0);
}

}  // namespace
