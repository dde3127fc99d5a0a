/*
 * The tests wire slider, dropdown and text field settings to a preferences file, change them,
 * save, and read the result back. The menu's constructor does the wiring and runs one frame, so a
 * test can act on the widgets at once. Persistence is checked by ending one menu's scope before
 * building a second on the same path, so values can pass between them only through the file.
 * Slider text formatting is tested on its own, without a world.
 */
#include <gtest/gtest.h>

#include "controls/setting.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

using namespace platform;
using namespace controls;

namespace {

// Clears a directory private to this process and name. Call it once per test, before the first
// menu: a second call would delete what that menu saved.
std::filesystem::path FreshPrefs(const std::string& name) {
    auto p = std::filesystem::temp_directory_path() /
             ("velkor-settings-widgets-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(p);
    return p / "prefs.json";
}

// One settings menu: a volume slider, a weapon selector and a nickname field, built as data would.
struct Menu {
    World world;
    World::Scope scope{world};
    Slider* slider = nullptr;
    Text* valueText = nullptr;
    Dropdown* dropdown = nullptr;
    InputField* field = nullptr;

    explicit Menu(const std::filesystem::path& prefs,
                  std::vector<SelectorSetting::StringOption> options = {{"AK-47", "ak47"}, {"M4A4", "m4a4"}})
        : world(WorldOptions{.name = "menu", .seed = 1, .prefsPath = prefs}) {
        auto& s = world.CreateObject("Volume");
        // Kept inactive until key and references are set; the loop at the end activates all three
        // once they are complete.
        s.SetActive(false);
        slider = &s.AddComponent<Slider>();
        slider->SetValueWithoutNotify(0.8f);
        valueText = &s.AddComponent<Text>();
        auto& ss = s.AddComponent<SliderSetting>();
        ss.key = "volume";
        ss.slider = Ref<Slider>(slider);
        ss.valueText = Ref<Text>(valueText);

        auto& d = world.CreateObject("Weapon");
        d.SetActive(false);
        dropdown = &d.AddComponent<Dropdown>();
        auto& sel = d.AddComponent<SelectorSetting>();
        sel.key = "weapon";
        sel.dropdown = Ref<Dropdown>(dropdown);
        sel.stringOptions = std::move(options);

        auto& t = world.CreateObject("Nick");
        t.SetActive(false);
        field = &t.AddComponent<InputField>();
        auto& ts = t.AddComponent<TextSetting>();
        ts.key = "nickname";
        ts.inputField = Ref<InputField>(field);

        auto& b = world.CreateObject("Save");
        b.AddComponent<Button>();
        b.AddComponent<PreferencesSaveButton>();
        for (auto* o : {&s, &d, &t}) o->SetActive(true);
        world.Frame(1.0f / 60);
    }
    void Save() { world.FindByName("Save")->GetComponent<Button>()->Click(); }
};

}  // namespace

TEST(Settings, AFirstStartStoresTheSceneValuesAndASecondStartReadsThemBack) {
    const auto prefs = FreshPrefs("first");
    {
        Menu m(prefs);
        EXPECT_EQ(m.world.prefs().GetFloat("Settings.volume"), 0.8f);
        // Each option pairs the label shown with the value stored: the dropdown lists "AK-47"
        // while preferences hold "ak47".
        EXPECT_EQ(m.world.prefs().GetString("Settings.weapon"), "ak47");
        EXPECT_EQ(m.dropdown->options, (std::vector<std::string>{"AK-47", "M4A4"}));
        m.slider->SetValue(0.5f);
        m.dropdown->SetValue(1);
        m.field->Type("玩家");
        m.Save();
    }
    Menu again(prefs);
    EXPECT_EQ(again.slider->value(), 0.5f);
    EXPECT_EQ(again.valueText->text, "0.5");
    EXPECT_EQ(again.dropdown->value(), 1);
    EXPECT_EQ(again.field->text, "玩家");
}

TEST(Settings, SliderTextRoundsTheFloatsTrueValueHalfToEven) {
    // 0.125 is exact in binary, a true tie, so it goes to the even 0.12. 0.135f lies just above
    // its decimal and gives 0.14; 2.675f lies just below and gives 2.67.
    const std::vector<std::pair<float, std::string>> cases = {
        {0.125f, "0.12"}, {0.135f, "0.14"}, {1.0f, "1"}, {0.5f, "0.5"}, {0.0f, "0"}, {2.675f, "2.67"}};
    for (auto& [v, text] : cases) EXPECT_EQ(SliderSetting::FormatValue(v), text) << v;
}

TEST(Settings, AStoredChoiceNoLongerOfferedFallsBackToTheOptionShown) {
    const auto prefs = FreshPrefs("fallback");
    {
        Menu m(prefs);
        m.world.prefs().SetString("Settings.weapon", "awp");
        m.Save();
    }
    Menu again(prefs, {{"Glock", "glock"}, {"USP", "usp"}});
    EXPECT_EQ(again.dropdown->value(), 0);
    // The fallback is also written to preferences, replacing "awp".
    EXPECT_EQ(again.world.prefs().GetString("Settings.weapon"), "glock");
}
