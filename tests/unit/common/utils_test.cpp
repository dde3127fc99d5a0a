/*
 * Checks the angle, shuffle, random and vector helpers. Exact cases cover the angles, vectors and
 * short lists, while the shuffle's fairness is judged by counting outcomes over many runs. Each
 * random test seeds its own generator, so a statistical check gives the same result on every run
 * of the same code.
 */
#include "common/utils.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <numeric>

using common::Random;
using common::Vec2;
namespace Utils = common::Utils;

TEST(CalculateClockwiseAngle, SweepsCounterClockwiseFromFromToTo) {
    struct Case {
        Vec2 from, to;
        float expected;
    };
    // Besides the quarter turns, the cases show that a zero vector on either side gives 0 and that
    // length does not matter: (2, 0) to (1, 1) is still 45.
    const Case cases[] = {
        {{1, 0}, {0, 1}, 90}, {{1, 0}, {0, -1}, 270}, {{1, 0}, {-1, 0}, 180},
        {{1, 0}, {1, 0}, 0},  {{0, 1}, {1, 0}, 270},  {{0, 0}, {1, 0}, 0},
        {{1, 0}, {0, 0}, 0},  {{2, 0}, {1, 1}, 45},   {{1, 0}, {1, -1}, 315},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Utils::CalculateClockwiseAngle(c.from, c.to), c.expected, 1e-3)
            << "from (" << c.from.x << "," << c.from.y << ") to (" << c.to.x << "," << c.to.y << ")";
}

TEST(CalculateClockwiseAngle, StaysBelow360) {
    // A hair below the positive x axis must not come out as 360.
    float a = Utils::CalculateClockwiseAngle({1, 0}, {1, -1e-9f});
    EXPECT_GE(a, 0.0f);
    // The raw angle is about -6e-8 degrees, and adding 360 to that in float rounds to exactly 360,
    // so the wrap needs its own guard.
    EXPECT_LT(a, 360.0f);
}

TEST(Shuffle, EmptyAndSingleListsAreUnchanged) {
    Random seed(1);
    std::vector<int> none;
    EXPECT_TRUE(Utils::Shuffle(none, seed).empty());
    std::vector<int> one{7};
    EXPECT_EQ(Utils::Shuffle(one, seed), std::vector<int>{7});
}

TEST(Shuffle, TwoElementsComeOutEitherWayAboutEvenly) {
    Random seed(2);
    int reversed = 0;
    const int runs = 4000;
    for (int i = 0; i < runs; ++i) {
        std::vector<int> v{0, 1};
        if (Utils::Shuffle(v, seed)[0] == 1) ++reversed;
    }
    // A fair shuffle has a standard deviation of about 32 here, so 200 leaves more than six of
    // them.
    EXPECT_NEAR(reversed, runs / 2, 200);
}

TEST(Shuffle, AllPermutationsOfFourAreUniform) {
    Random seed(3);
    std::map<std::array<int, 4>, int> counts;
    const int runs = 24000;
    for (int i = 0; i < runs; ++i) {
        std::vector<int> v{0, 1, 2, 3};
        Utils::Shuffle(v, seed);
        counts[{v[0], v[1], v[2], v[3]}]++;
    }
    // Every one of the 4! = 24 orders must occur, since a missing one would have no entry and
    // escape the sum below.
    ASSERT_EQ(counts.size(), 24u);
    double expected = runs / 24.0, chi2 = 0;
    for (auto& [perm, n] : counts) chi2 += (n - expected) * (n - expected) / expected;
    // 23 degrees of freedom: the 99.9th percentile is about 49.7.
    EXPECT_LT(chi2, 49.7);
}

TEST(Random, RangesKeepTheirBounds) {
    Random r(4);
    bool sawLow = false, sawHigh = false;
    for (int i = 0; i < 10000; ++i) {
        int v = r.Range(3, 7);
        ASSERT_GE(v, 3);
        ASSERT_LT(v, 7);
        sawLow |= v == 3;
        // The integer range excludes its upper bound, so 6 is the highest value that can appear.
        sawHigh |= v == 6;
        float f = r.Range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
    EXPECT_TRUE(sawLow && sawHigh);
    // An empty integer range returns its lower bound.
    EXPECT_EQ(r.Range(5, 5), 5);
    Random a(9), b(9);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.NextU64(), b.NextU64());
}

TEST(Vec2, NormalisingATinyVectorGivesZero) {
    EXPECT_EQ(Vec2(1e-5f, 0).Normalized(), Vec2());
    EXPECT_NEAR(Vec2(3, 4).Normalized().x, 0.6f, 1e-6);
    EXPECT_NEAR(common::Rotate({0, 1}, 90).x, -1.0f, 1e-6);
}
