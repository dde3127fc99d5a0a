/*
 * Checks how a settings loader ties a key to the stored preferences, which hold it under the
 * prefix "Settings.". A loader is added to an inactive object, given its fields and then
 * activated, which is when it stores a missing default, becomes findable by key or hands the value
 * to a target component. Each test uses a preferences path of its own, and the world it opens
 * there must be in scope while the objects are used.
 */
#include "controls/settings_loader.h"

#include <gtest/gtest.h>

#include "platform/core/world.h"

using controls::SettingsLoader;
using namespace platform;

namespace {

class Target : public Component {
public:
    // Starts at a value the test never stores, so a later 0.5 can only have come from the loader.
    float volume = -1;
    std::string nickname;
    // Registering the fields by name is what lets a loader reach volume through the text in
    // propertyName.
    static void Describe(TypeBuilder<Target>& t) {
        t.Field("volume", &Target::volume).Field("nickname", &Target::nickname);
    }
};
VELKOR_COMPONENT(Target);

std::filesystem::path FreshPrefs(const std::string& name) {
    auto p =
        std::filesystem::temp_directory_path() / ("velkor-settings-" + std::to_string(::getpid())) / name;
    // Anything left by an earlier run is deleted, so the first world opened on this path finds no
    // stored values.
    std::filesystem::remove_all(p);
    return p / "prefs.json";
}

SettingsLoader& AddLoader(GameObject& o, std::string key, SettingsLoader::SettingType type) {
    // Fields are set before the loader wakes, as a template would.
    o.SetActive(false);
    // The object is returned still inactive; the caller sets the remaining fields and must
    // activate it for the loader to run.
    auto& l = o.AddComponent<SettingsLoader>();
    l.key = std::move(key);
    l.settingType = type;
    return l;
}

}  // namespace

TEST(SettingsLoader, FirstStartStoresTheDefaultAndTheNextStartReadsIt) {
    // The path is made once, outside the loop, because calling FreshPrefs again would delete what
    // the first start stored.
    auto prefs = FreshPrefs("first");
    for (int start = 0; start < 2; ++start) {
        World w(WorldOptions{.name = "t", .seed = 1, .prefsPath = prefs});
        World::Scope s(w);
        auto& o = w.CreateObject("loader");
        auto& l = AddLoader(o, "nickname", SettingsLoader::SettingType::String);
        l.defaultStringValue = "玩家";
        o.SetActive(true);
        EXPECT_EQ(SettingsLoader::Find("nickname"), &l);
        EXPECT_EQ(SettingsLoader::Find("nickname")->GetSettingString(), "玩家");
        EXPECT_EQ(w.prefs().GetString("Settings.nickname"), "玩家");
        w.prefs().Flush();
    }
}

TEST(SettingsLoader, TheLastLoaderOfAKeyAnswersAndTargetsGetTheirField) {
    World w(WorldOptions{.name = "t", .seed = 1, .prefsPath = FreshPrefs("targets")});
    World::Scope s(w);
    w.prefs().SetFloat("Settings.volume", 0.5f);
    auto& a = w.CreateObject("a");
    AddLoader(a, "k", SettingsLoader::SettingType::Int).defaultIntValue = 1;
    a.SetActive(true);
    auto& b = w.CreateObject("b");
    auto& lb = AddLoader(b, "k", SettingsLoader::SettingType::Int);
    b.SetActive(true);
    // Both loaders are still alive here, and the one activated later answers for the shared key.
    EXPECT_EQ(SettingsLoader::Find("k"), &lb);

    auto& t = w.CreateObject("target").AddComponent<Target>();
    auto& c = w.CreateObject("c");
    auto& lc = AddLoader(c, "volume", SettingsLoader::SettingType::Float);
    lc.targetBehaviour = &t;
    lc.propertyName = "volume";
    c.SetActive(true);
    EXPECT_EQ(t.volume, 0.5f);
    // A loader that feeds a target is not offered by Find.
    EXPECT_EQ(SettingsLoader::Find("volume"), nullptr);
}

TEST(SettingsLoader, AKeyWrittenAsAnotherTypeReadsWithTheLoadersOwnType) {
    World w(WorldOptions{.name = "t", .seed = 1, .prefsPath = FreshPrefs("types")});
    World::Scope s(w);
    w.prefs().SetString("Settings.sensitivity", "high");
    auto& o = w.CreateObject("o");
    auto& l = AddLoader(o, "sensitivity", SettingsLoader::SettingType::Float);
    l.defaultFloatValue = 2;
    o.SetActive(true);
    // The key exists, so no default is stored; the float read of a string gives 0.
    EXPECT_EQ(std::get<float>(l.GetSettingValue()), 0.0f);
    EXPECT_EQ(w.prefs().GetString("Settings.sensitivity"), "high");
}
