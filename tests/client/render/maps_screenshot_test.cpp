// Each shipped map at the start of a retake round, as the first player sees it while frozen, saved
// under the build folder's screenshots/ to be looked at: the floors, walls and boxes, both sides.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "client/render/match_view.h"
#include "client/render/texture_cache.h"
#include "maps/tiled_map_loader.h"
#include "match/retake_mode.h"
#include "platform/render/camera.h"
#include "presentation/camera_follow.h"

using namespace rendertest;

namespace {

class MapsAtRoundStart : public ::testing::TestWithParam<const char*> {};

TEST_P(MapsAtRoundStart, TheFrozenPlayersFirstFrameShowsTheMapDrawn) {
    const std::string name = GetParam();
    MatchView v("scenes/retake.json", 4, 1280, 720, [&](platform::World& w) { maps::ChooseMap(w, name); });
    ASSERT_NE(v.renderer, nullptr);
    auto state = [&] {
        return v.m.OnServer([&] {
            auto* mode = (*v.m.server)->FindObjectOfType<match::RetakeMode>();
            return mode ? mode->roundState() : match::RetakeMode::RoundState::WarmUp;
        });
    };
    for (int i = 0; i < 60 && state() != match::RetakeMode::RoundState::RoundFreezing; ++i) v.m.Run(0.5);
    ASSERT_EQ(state(), match::RetakeMode::RoundState::RoundFreezing);
    // The characters appear and the camera comes to rest on the viewer.
    v.m.Run(1.0);
    Pixels px = v.Frame();
    Save(*v.window, "maps_" + name + "_round_start");

    // A drawn map has many colours (floor tiles, wall tops and edges, boxes), not a flat clear colour,
    // and no large part of the frame is left undrawn.
    std::set<uint32_t> colours;
    int black = 0;
    for (int y = 0; y < px.height(); y += 4)
        for (int x = 0; x < px.width(); x += 4) {
            const Rgb c = px.At(x, y);
            colours.insert(static_cast<uint32_t>((c.r / 8) << 10 | (c.g / 8) << 5 | (c.b / 8)));
            black += c.r + c.g + c.b < 12;
        }
    EXPECT_GT(colours.size(), 60u);
    EXPECT_LT(black, px.width() * px.height() / 16 / 4) << "a quarter of the frame is black";

    // The whole map from above, for judging its layout (the camera let go of the viewer).
    {
        platform::World::Scope s(v.viewer->world());
        platform::Camera* cam = v.MainCamera();
        ASSERT_NE(cam, nullptr);
        for (auto* follow : v.viewer->world().FindObjectsOfType<presentation::FollowCamera2D>())
            follow->SetEnabled(false);
        const common::Vec2 size = name == "depot" ? common::Vec2{84, 64} : common::Vec2{80, 60};
        cam->transform().SetPosition(common::Vec3(size * 0.5f, cam->transform().position().z));
        cam->orthographicSize = size.y * 0.5f + 1;
    }
    v.Frame();
    Save(*v.window, "maps_" + name + "_overview");

    // The texture memory the whole map and a round's characters took (a figure, not a limit).
    const auto& cache = v.renderer->textures();
    const double mib = double(cache.pageCount()) * client::TextureCache::kPageSize *
                       client::TextureCache::kPageSize * 4 / (1024.0 * 1024.0);
    std::printf("%s: %d atlas pages of %d x %d RGBA, %.0f MiB, holding %zu sprites\n", name.c_str(),
                cache.pageCount(), client::TextureCache::kPageSize, client::TextureCache::kPageSize, mib,
                cache.spriteCount());
    EXPECT_GE(cache.pageCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Maps, MapsAtRoundStart, ::testing::Values("foundry", "depot"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
