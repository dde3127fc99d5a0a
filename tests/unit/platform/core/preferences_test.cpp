#include "platform/core/preferences.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/world.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {
fs::path TempFile(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("velkor-prefs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path p = dir / name / "prefs.json";
    fs::remove_all(p.parent_path());
    return p;
}
}  // namespace

TEST(Preferences, ValuesSurviveAFlushAndKindsStayApart) {
    fs::path file = TempFile("roundtrip");
    {
        Preferences p(file);
        EXPECT_FALSE(p.HasKey("Settings.NickName"));
        p.SetString("Settings.NickName", "玩家一");
        p.SetInt("Settings.Count", 3);
        p.SetFloat("Settings.Volume", 0.25f);
        p.SetInt("Gone", 1);
        p.DeleteKey("Gone");
        ASSERT_TRUE(p.Flush());
    }
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    Preferences p(file);
    EXPECT_EQ(p.GetString("Settings.NickName"), "玩家一");
    EXPECT_EQ(p.GetInt("Settings.Count"), 3);
    EXPECT_EQ(p.GetFloat("Settings.Volume"), 0.25f);
    EXPECT_FALSE(p.HasKey("Gone"));
    // Another kind's read gives the fallback.
    EXPECT_EQ(p.GetInt("Settings.Volume", -1), -1);
    EXPECT_EQ(p.GetString("Settings.Count", "none"), "none");
}

TEST(Preferences, ADamagedFileIsKeptAsideDefaultsApplyAndTheNextFlushIsGood) {
    fs::path file = TempFile("damaged");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "{\"Settings.NickName\": \"ab";  // cut short
    World w(WorldOptions{.name = "t", .seed = 1, .prefsPath = file});
    World::Scope s(w);
    EXPECT_EQ(w.prefs().GetString("Settings.NickName", "default"), "default");
    EXPECT_TRUE(fs::exists(file.string() + ".bad"));
    EXPECT_EQ(w.log().Count(LogLevel::Warning, "damaged"), 1);
    w.prefs().SetString("Settings.NickName", "ok");
    ASSERT_TRUE(w.prefs().Flush());
    Preferences again(file);
    EXPECT_EQ(again.GetString("Settings.NickName"), "ok");
}
