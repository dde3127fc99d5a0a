// The visible-area mesh against a brute-force ground truth on a generated map: from random
// viewpoints, the area its drawn triangles cover must match the polygon of 20,000 rays to the first
// wall, and points clearly seen (or clearly hidden) must be inside (or outside) it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "visibility_scene.h"

using namespace visibility_test;

namespace {

constexpr float kArena = 40;

struct Placed {
    Vec2 center;
    float radius;
};

// A closed 40 x 40 arena with `count` separate boxes (some turned and scaled) and convex and
// concave polygons. Circles are left out: they block sight but add no corners, so the mesh does
// not follow their round silhouettes.
void BuildMap(VisibilityScene& s, int count, uint32_t seed) {
    s.Rect({-1, kArena}, {kArena + 1, kArena + 1});
    s.Rect({-1, -1}, {kArena + 1, 0});
    s.Rect({-1, 0}, {0, kArena});
    s.Rect({kArena, 0}, {kArena + 1, kArena});

    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0, 1), angle(0, 360);
    std::vector<Placed> placed;
    int made = 0;
    for (int attempt = 0; made < count && attempt < 100000; ++attempt) {
        int kind = made % 4;
        float rotation = angle(rng);
        std::vector<Vec2> shape;  // local outline, scaled already
        Vec2 boxSize{}, scale{1, 1};
        switch (kind) {
            case 0:
                boxSize = {0.5f + 2 * unit(rng), 0.5f + 2 * unit(rng)};
                rotation = 0;
                break;
            case 1:
                boxSize = {1, 0.4f + 0.6f * unit(rng)};
                scale = {0.5f + 1.5f * unit(rng), 0.5f + 1.5f * unit(rng)};
                break;
            case 2: {  // convex, 3 to 6 corners
                int n = 3 + static_cast<int>(unit(rng) * 4) % 4;
                float r = 0.5f + 1.2f * unit(rng);
                std::vector<float> a;
                for (int i = 0; i < n; ++i) a.push_back(angle(rng));
                std::sort(a.begin(), a.end());
                for (float deg : a) shape.push_back(common::Rotate({r, 0}, deg));
                break;
            }
            case 3: {  // an L
                float w = 1 + 1.5f * unit(rng), h = 1 + 1.5f * unit(rng), t = 0.3f + 0.4f * unit(rng);
                shape = {{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}};
                for (Vec2& p : shape) p -= Vec2{w / 2, h / 2};
                break;
            }
        }
        float radius = 0;
        if (kind <= 1) radius = Vec2{boxSize.x * scale.x, boxSize.y * scale.y}.Length() / 2;
        for (Vec2 p : shape) radius = std::max(radius, p.Length());
        Vec2 c{radius + 0.5f + unit(rng) * (kArena - 2 * radius - 1),
               radius + 0.5f + unit(rng) * (kArena - 2 * radius - 1)};
        bool clear = true;
        for (const Placed& o : placed) clear &= (o.center - c).Length() > o.radius + radius + 0.3f;
        if (!clear) continue;
        placed.push_back({c, radius});
        if (kind <= 1) {
            s.Box(c, boxSize, rotation, {scale.x, scale.y, 1});
        } else {
            auto& poly = s.Polygon(shape, c);
            poly.transform().SetLocalRotation(rotation);
        }
        ++made;
    }
    ASSERT_EQ(made, count);
}

double GroundTruthArea(Vec2 c, int rays) {
    const double step = 2 * std::numbers::pi / rays;
    std::vector<double> r(static_cast<size_t>(rays));
    for (int k = 0; k < rays; ++k) {
        Vec2 dir{static_cast<float>(std::cos(k * step)), static_cast<float>(std::sin(k * step))};
        RaycastHit2D hit = Physics2D::Raycast(c, dir, 1000, LayerMask::Of(Layers::Walls));
        EXPECT_TRUE(hit) << "the arena is closed";
        r[static_cast<size_t>(k)] = hit.distance;
    }
    double area = 0;
    for (size_t k = 0; k < r.size(); ++k) area += 0.5 * r[k] * r[(k + 1) % r.size()] * std::sin(step);
    return area;
}

bool Seen(Vec2 c, Vec2 p) {
    return !Physics2D::Linecast(c, p, LayerMask::Of(Layers::Walls));
}

}  // namespace

TEST(Visibility2DProperty, MeshMatchesRaysToTheFirstWallFromRandomViewpoints) {
    VisibilityScene s;
    BuildMap(s, 124, 20261223);
    Visibility2D& v = s.Viewpoint({20, 20}, 0, [](Visibility2D& vis, GameObject&) {
        vis.detectDistance = 100;  // beyond the arena's diagonal: every sight line ends at a wall
        vis.detectCollidersArrayBufferSize = 256;
    });

    std::mt19937 rng(99);
    std::uniform_real_distribution<float> coord(0.3f, kArena - 0.3f);
    double worst = 0;
    int viewpoints = 0, compared = 0, mismatched = 0;
    while (viewpoints < 200) {
        Vec2 c{coord(rng), coord(rng)};
        if (Physics2D::OverlapCircle(c, 0.2f, LayerMask::Of(Layers::Walls))) continue;
        ++viewpoints;
        v.transform().SetPosition(Vec3(c));
        s.Frame();
        ASSERT_EQ(v.gatheredColliderCount(), 128);

        double truth = GroundTruthArea(c, 20000), drawn = s.DrawnArea();
        double error = std::fabs(drawn - truth) / truth;
        worst = std::max(worst, error);
        EXPECT_LE(error, 0.01) << "viewpoint (" << c.x << ", " << c.y << "): mesh " << drawn << ", rays "
                               << truth;

        // Points whose visibility is the same a little to every side are clearly seen or hidden.
        for (int i = 0; i < 100; ++i) {
            Vec2 p{coord(rng), coord(rng)};
            bool seen = Seen(c, p);
            bool clear = true;
            for (Vec2 d : {Vec2{0.03f, 0}, Vec2{-0.03f, 0}, Vec2{0, 0.03f}, Vec2{0, -0.03f}})
                clear &= Seen(c, p + d) == seen;
            if (!clear) continue;
            ++compared;
            if (s.Inside(p) != seen) {
                ++mismatched;
                ADD_FAILURE() << "viewpoint (" << c.x << ", " << c.y << "), point (" << p.x << ", " << p.y
                              << "): seen " << seen;
            }
        }
    }
    RecordProperty("worstAreaErrorPercent", std::to_string(worst * 100));
    std::printf("worst area error %.4f%% over %d viewpoints; %d of %d sampled points disagree\n", worst * 100,
                viewpoints, mismatched, compared);
}
