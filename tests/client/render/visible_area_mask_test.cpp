// The visible-area mask on screen agrees with the headless visibility model: masked sprites show only
// where the area covers them, and a character behind a wall leaves no pixel at all.
#include <gtest/gtest.h>

#include "client/render/mask_geometry.h"
#include "client/render/render_fixture_scene.h"
#include "presentation/visible_area.h"

using namespace rendertest;
using common::Vec2;
using common::Vec3;
using platform::SpriteMaskInteraction;

namespace {

// A wall to the right of the viewpoint at the origin; its shadow is the wedge behind it.
struct WallScene : MaskScene {
    WallScene() : MaskScene("mask") {
        scene.Rect({2, -3}, {3, 3});
        scene.Viewpoint({0, 0});
    }
};

}  // namespace

TEST(VisibleAreaMask, MaskedSpritesShowExactlyWhereTheModelSaysTheAreaCovers) {
    WallScene f;
    struct Case {
        Vec2 at;
        SpriteMaskInteraction mask;
        bool drawn;
        const char* what;
    };
    const Case cases[] = {
        {{-2, 1}, SpriteMaskInteraction::VisibleInsideMask, true, "in the open"},
        {{1.8f, 0}, SpriteMaskInteraction::VisibleInsideMask, true, "in front of the wall"},
        {{3.2f, 0}, SpriteMaskInteraction::VisibleInsideMask, false, "just behind the wall"},
        {{5, -1}, SpriteMaskInteraction::VisibleInsideMask, false, "deep in its shadow"},
        {{5, 3.5f}, SpriteMaskInteraction::VisibleInsideMask, false, "in the shadow near its edge"},
        {{4, 6.5f}, SpriteMaskInteraction::VisibleInsideMask, true, "past the wall's end"},
        {{6, 0.5f}, SpriteMaskInteraction::VisibleOutsideMask, true, "outside-mask in the shadow"},
        {{-2, -1}, SpriteMaskInteraction::VisibleOutsideMask, false, "outside-mask in the open"},
        {{5, -2}, SpriteMaskInteraction::None, true, "unmasked in the shadow"},
    };
    std::vector<platform::SpriteRenderer*> probes;
    for (const Case& c : cases) probes.push_back(&f.Probe(c.at, c.mask, {0, 1, 0, 1}));
    f.Frame();
    const Pixels px = f.Pixels();
    Save(*f.window, "mask_probes");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(presentation::IsDrawnAt(c.mask, c.at), c.drawn) << "the model";
        EXPECT_EQ(Near(px.At(f.camera->WorldToScreenPoint(c.at)), {0, 255, 0}), c.drawn)
            << px.At(f.camera->WorldToScreenPoint(c.at));
    }
}

TEST(VisibleAreaMask, AnEnemyBehindAWallLeavesNoPixelNotEvenAtTheWallsEdge) {
    WallScene f;
    // Pressed against the wall's far face, and one whose body reaches past the shadow's edge line.
    auto& hidden = f.Character({3.33f, 0}, SpriteMaskInteraction::VisibleInsideMask);
    auto& corner = f.Character({3.4f, 4.9f}, SpriteMaskInteraction::VisibleInsideMask);
    f.Frame();
    Save(*f.window, "mask_enemy_behind_wall");
    const auto with = f.Pixels().rgba();
    hidden.SetEnabled(false);
    f.Frame();
    EXPECT_TRUE(with == f.Pixels().rgba()) << "a pixel of the enemy behind the wall was drawn";
    // The one at the corner shows where the area reaches it, and only there.
    corner.SetEnabled(false);
    f.Frame();
    const auto without = f.Pixels().rgba();
    corner.SetEnabled(true);
    f.Frame();
    const Pixels shown = f.Pixels();
    int changed = 0, outside = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const size_t i = (size_t(shown.height() - 1 - y) * size_t(shown.width()) + size_t(x)) * 4;
            if (std::equal(&without[i], &without[i] + 3, &shown.rgba()[i])) continue;
            ++changed;
            const Vec2 w = f.camera->ScreenToWorldPoint({x + 0.5f, y + 0.5f});
            if (!presentation::IsInsideVisibleArea(w)) ++outside;
        }
    EXPECT_GT(changed, 0) << "the enemy at the corner is partly in sight";
    EXPECT_EQ(outside, 0) << "pixels of it were drawn outside the visible area";
}

TEST(MaskGeometry, ClipsFarVerticesToTheViewAndDropsBackFaces) {
    platform::Mesh m;
    // A clockwise triangle with a vertex thrown very far, a counter-clockwise one, one with infinity.
    m.vertices = {{0, 0, 0}, {0, 1e9f, 0}, {1e9f, 1e9f, 0}, {0, 0, 0},       {1, 0, 0},
                  {0, 1, 0}, {0, 0, 0},    {0, 1, 0},       {INFINITY, 0, 0}};
    m.triangles = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<Vec2> out;
    client::AppendMaskTriangles(m, {}, {-10, -10, 10, 10}, true, out);
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out.size() % 3, 0u);
    double area = 0;
    for (size_t i = 0; i < out.size(); i += 3) {
        const double cross = common::Cross(out[i + 1] - out[i], out[i + 2] - out[i]);
        EXPECT_LT(cross, 0) << "winding kept clockwise";
        area -= 0.5 * cross;
        for (size_t k = 0; k < 3; ++k)
            EXPECT_TRUE(std::abs(out[i + k].x) <= 10 && std::abs(out[i + k].y) <= 10);
    }
    // The part of the wedge between the y axis and the diagonal that lies in the box: half of its top
    // right quarter.
    EXPECT_NEAR(area, 50, 1e-3);
}
