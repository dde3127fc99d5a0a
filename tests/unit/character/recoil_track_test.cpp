// The recoil pattern record and its drawing as a climbing track of debug lines.
#include "character/recoil_track.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/assets.h"
#include "platform/core/load_error.h"
#include "platform/core/world.h"
#include "platform/render/debug_draw.h"

using namespace character;
using common::Curve;
using common::Vec2;

namespace {

// Track files in a folder of their own; the real assets come back afterwards.
class TrackFiles {
public:
    // The old root is saved before SetRoot replaces it, because the destructor can restore only
    // what was read here.
    TrackFiles() : previous_(platform::Assets::Root()) {
        // The process id in the folder name keeps test processes that run at the same time out of
        // each other's files.
        dir_ = std::filesystem::temp_directory_path() / ("velkor-recoil-track-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        platform::Assets::SetRoot(dir_);
        // The cache is emptied at both root switches, so a record loaded under one root cannot
        // answer for the same name under the other.
        platform::Assets::ClearCache();
    }
    ~TrackFiles() {
        platform::Assets::SetRoot(previous_);
        platform::Assets::ClearCache();
        std::filesystem::remove_all(dir_);
    }
    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // the file closed before a later Load opens it.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

private:
    std::filesystem::path dir_, previous_;
};

TEST(RecoilTrackRecord, LoadsItsCurveDefaultsToTheDiagonalAndNamesBadFields) {
    TrackFiles files;
    files.Write("ak.json", R"({"recoilAngleChangeCurve": [[0, 0], [30, 12]]})");
    files.Write("empty.json", "{}");
    files.Write("typo.json", R"({"recoilAngleCurve": [[0, 0]]})");
    // The key times run backwards, 1 then 0, which must fail the load instead of being sorted.
    files.Write("bad.json", R"({"recoilAngleChangeCurve": [[1, 0], [0, 1]]})");

    EXPECT_EQ(platform::Assets::Load<RecoilTrack>("ak.json")->recoilAngleChangeCurve,
              Curve::Flat({{0, 0}, {30, 12}}));
    EXPECT_EQ(platform::Assets::Load<RecoilTrack>("empty.json")->recoilAngleChangeCurve,
              Curve::Flat({{0, 0}, {1, 1}}));
    // EXPECT_THROW would only check the exception's type; catching it by hand lets the test read
    // which file and field it names.
    try {
        platform::Assets::Load<RecoilTrack>("typo.json");
        ADD_FAILURE() << "an unknown field loaded";
    } catch (const platform::LoadError& e) {
        EXPECT_EQ(e.file(), "typo.json");
        EXPECT_EQ(e.field(), "recoilAngleCurve");
    }
    EXPECT_THROW(platform::Assets::Load<RecoilTrack>("bad.json"), platform::LoadError);
}

class TrackDisplay : public ::testing::Test {
protected:
    TrackDisplay() : scope(world) {
        auto& o = world.CreateObject("Display");
        o.transform().SetPosition(Vec2{1, 2});
        o.transform().SetRotation(90);
        display = &o.AddComponent<RecoilTrackDisplay>();
        auto track = std::make_shared<RecoilTrack>();
        // Sampled at x = 1, 2: 45 degrees, then -45 degrees.
        track->recoilAngleChangeCurve = Curve::Linear({{0, 0}, {1, 45}, {2, -45}});
        display->recoilTrack = track;
        display->pointDisplayNumber = 2;
        display->pointDisplayYInterval = 0.2f;
    }
    const std::vector<platform::DebugLine>& Lines() { return world.Get<platform::DebugDraw>().lines(); }
    platform::World world;
    // Members are built in declaration order and destroyed in reverse, so the scope must stay
    // below the world it refers to.
    platform::World::Scope scope;
    RecoilTrackDisplay* display = nullptr;
};

TEST_F(TrackDisplay, DrawsAClimbingTrackInYellowFromTheObject) {
    display->Draw();
    EXPECT_EQ(display->_recoilAngles, (std::vector<float>{45, -45}));
    // Point i in the object's frame: height 0.2 i on the ray turned by angle i. Turned 90 degrees
    // counter-clockwise and moved to (1, 2): (-0.2, 0.2) -> (0.8, 1.8); (0.4, 0.4) -> (0.6, 2.4).
    const auto& lines = Lines();
    ASSERT_EQ(lines.size(), 2u + 2u * 12u);  // two track segments and a 12-segment circle per point
    // The points come out of float rotations, so they are compared by distance instead of exactly.
    auto near = [](Vec2 a, Vec2 b) { return (a - b).Length() < 1e-4f; };
    EXPECT_TRUE(near(lines[0].from, {1, 2}));
    EXPECT_TRUE(near(lines[0].to, {0.8f, 1.8f})) << lines[0].to.x << "," << lines[0].to.y;
    // Each point adds its track segment and then its 12 circle segments, so the second track
    // segment is at index 1 + 12 = 13.
    const auto& second = lines[1 + 12];
    EXPECT_TRUE(near(second.from, {0.8f, 1.8f}));
    EXPECT_TRUE(near(second.to, {0.6f, 2.4f})) << second.to.x << "," << second.to.y;
    // Indices 1 to 12 are the first point's circle; each segment must start 0.1 from its centre.
    for (size_t i = 1; i <= 12; ++i) EXPECT_NEAR((lines[i].from - Vec2{0.8f, 1.8f}).Length(), 0.1f, 1e-4);
    for (const auto& l : lines) EXPECT_EQ(l.color, RecoilTrackDisplay::kColor);
}

TEST_F(TrackDisplay, DrawsNothingWithoutATrackOrPoints) {
    display->pointDisplayNumber = 0;
    display->Draw();
    // The count goes back to 2 so that the next two draws can be empty only because of the track.
    display->pointDisplayNumber = 2;
    // The empty curve is passed explicitly, since a default record holds the diagonal and would
    // draw.
    display->recoilTrack = std::make_shared<RecoilTrack>(RecoilTrack{Curve()});
    display->Draw();
    display->recoilTrack = nullptr;
    display->Draw();
    EXPECT_TRUE(Lines().empty());
}

TEST_F(TrackDisplay, LinesLastOneFrameAndChangeNothingInPlay) {
    world.Frame(0.02);  // LateUpdate draws
    EXPECT_FALSE(Lines().empty());
    EXPECT_EQ(display->transform().position(), (common::Vec3{1, 2, 0}));
    EXPECT_EQ(display->transform().rotation(), 90);
    // With the component disabled nothing draws in the next frame, so an empty list shows that the
    // earlier lines have expired.
    display->SetEnabled(false);
    world.Frame(0.02);
    EXPECT_TRUE(Lines().empty());
}

}  // namespace
