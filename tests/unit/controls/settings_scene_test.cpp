// The settings scene as a player uses it, headless: what it saves is what the next start reads (the
// scene itself, the aiming of the player controller, the frame rate, the nickname the player record
// sends), a nickname the server's rule would change is refused in the field, and a preferences file
// that cannot be used is told once in a prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../platform/core/test_support.h"
#include "controls/setting.h"
#include "controls/settings_loader.h"
#include "menus/prompt_screen.h"
#include "platform/core/application.h"
#include "platform/core/assets.h"
#include "platform/core/world.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"
#include "presentation/player_controller.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

fs::path FreshPrefs(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("velkor-settings-scene-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir / "prefs.json";
}

// The shipped assets under a temporary root, for scenes of a test's own beside them.
struct AssetsCopy {
    testing_support::TempAssets temp;
    AssetsCopy() {
        fs::copy(fs::path(VELKOR_SOURCE_DIR) / "assets", temp.dir(), fs::copy_options::recursive);
    }
};

// One start of the game with the settings scene open.
struct SettingsStart {
    World world;
    World::Scope scope{world};
    explicit SettingsStart(const fs::path& prefs)
        : world(WorldOptions{.name = "player", .seed = 1, .prefsPath = prefs}) {
        world.LoadScene("scenes/settings.json");
        world.Frame(1.0 / 60);
    }
    GameObject& Object(const std::string& path) {
        GameObject* o = world.FindByName(path.substr(0, path.find('/')));
        if (o && path.find('/') != std::string::npos) {
            Transform* t = o->transform().Find(path.substr(path.find('/') + 1));
            o = t ? &t->gameObject() : nullptr;
        }
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    template <typename C>
    C& Get(const std::string& path) {
        C* c = Object(path).GetComponent<C>();
        EXPECT_NE(c, nullptr) << path;
        return *c;
    }
    // A tap on a widget's centre, as a finger does it.
    void Tap(const std::string& path) {
        const common::Vec2 at = Get<RectTransform>(path).screenRect().center();
        auto& ui = world.Get<EventSystem>();
        ui.PointerDown(1, at);
        ui.PointerUp(1, at);
        world.Frame(1.0 / 60);
    }
    // A finger put down on a slider at a fraction of its width.
    void Slide(const std::string& row, float fraction) {
        const ScreenRect r = Get<RectTransform>(row + "/Slider").screenRect();
        const common::Vec2 at{r.min.x + r.size().x * fraction, r.center().y};
        auto& ui = world.Get<EventSystem>();
        ui.PointerDown(2, at);
        ui.PointerUp(2, at);
        world.Frame(1.0 / 60);
    }
    std::string Text(const std::string& path) { return Get<platform::Text>(path).text; }
    InputField& Nickname() { return Get<InputField>("NicknameField"); }
};

}  // namespace

TEST(SettingsScene, AFirstStartStoresEveryDefaultAndWhatIsSavedIsReadOnTheNextStart) {
    const fs::path prefs = FreshPrefs("saved");
    {
        SettingsStart s(prefs);
        Preferences& p = s.world.prefs();
        EXPECT_EQ(p.GetString("Settings.nickname"), "玩家");
        EXPECT_EQ(s.Nickname().text, "玩家");
        EXPECT_EQ(p.GetString("Settings.ctMainWeapon"), "m4a4");
        EXPECT_EQ(p.GetString("Settings.tMainWeapon"), "ak47");
        EXPECT_EQ(p.GetString("Settings.ctSubmachineGun"), "mp7");
        EXPECT_EQ(p.GetString("Settings.tSubmachineGun"), "mp7");
        EXPECT_EQ(p.GetFloat("Settings.masterVolume"), 1.0f);
        EXPECT_EQ(p.GetFloat("Settings.aimSensitivity"), 0.1f);
        EXPECT_EQ(p.GetFloat("Settings.targetFrameRate"), 60.0f);
        EXPECT_EQ(s.world.app().targetFrameRate, 60);
        EXPECT_EQ(s.Text("CtMainWeapon/Choice/Caption"), "M4A4");

        // A player's changes: a new name typed into the focused field, a weapon stepped past the end of
        // its list and back round, the effects volume and the sensitivity slid, the frame rate set.
        s.Tap("NicknameField");
        EXPECT_TRUE(s.Nickname().isFocused());
        s.Nickname().Backspace();
        s.Nickname().Backspace();
        s.Nickname().Type("狙击手");
        s.Tap("CtMainWeapon/Previous");
        EXPECT_FALSE(s.Nickname().isFocused()) << "a press elsewhere leaves the field";
        EXPECT_EQ(s.Text("CtMainWeapon/Choice/Caption"), "AWP");
        s.Tap("TSubmachineGun/Next");
        s.Slide("EffectsVolume", 0.25f);
        s.Slide("AimSensitivity", 1.0f);
        s.Slide("TargetFrameRate", 1.0f);
        EXPECT_EQ(s.Text("EffectsVolume/Value"), "0.25");
        EXPECT_EQ(s.Text("TargetFrameRate/Value"), "120");
        s.Tap("SaveButton");
        EXPECT_TRUE(s.Object("SavedHint").activeSelf()) << "the player sees it was saved";
    }
    AssetsCopy assets;
    // The game's view as the match scenes hold it, with the HUD its controller refers to.
    assets.temp.Write("scenes/view.json", R"({"objects": [{"template": "templates/session/client_view.json"},
        {"template": "templates/hud/hud.json"}]})");
    SettingsStart next(prefs);
    EXPECT_EQ(next.Nickname().text, "狙击手");
    EXPECT_EQ(next.Text("CtMainWeapon/Choice/Caption"), "AWP");
    EXPECT_EQ(next.Text("TSubmachineGun/Choice/Caption"), "Nova");
    EXPECT_NEAR(next.Get<Slider>("EffectsVolume/Slider").value(), 0.25f, 1e-5);
    EXPECT_EQ(next.Text("MasterVolume/Value"), "1");
    EXPECT_EQ(next.world.app().targetFrameRate, 120) << "the scene's own frame-rate loader";

    // The game's scenes read the same keys through their loaders.
    World& w = next.world;
    w.LoadScene("scenes/view.json");
    auto* controller = w.FindObjectOfType<presentation::PlayerController>();
    ASSERT_NE(controller, nullptr);
    EXPECT_FLOAT_EQ(controller->rotateSensitivity, 0.5f) << "mouse and touch turning scale by it";
    w.Instantiate(TemplateRef("templates/menus/settings_app_config.json"));
    EXPECT_EQ(w.app().targetFrameRate, 120);
    auto& loader = w.CreateObject("nickname").AddComponent<controls::SettingsLoader>();
    loader.key = "nickname";
    loader.settingType = controls::SettingsLoader::SettingType::String;
    loader.defaultStringValue = "玩家";
    EXPECT_EQ(loader.GetSettingString(), "狙击手");
}

TEST(SettingsScene, ANicknameTheServerWouldChangeIsRefusedWithAMessageAndTheStoredOneStays) {
    SettingsStart s(FreshPrefs("nickname"));
    InputField& field = s.Nickname();
    field.SetText("  十个字的名字刚好十个  ");  // 10 after trimming: allowed
    EXPECT_EQ(s.Text("Nickname/Message"), "");
    const std::string kept = s.world.prefs().GetString("Settings.nickname");
    EXPECT_EQ(kept, "  十个字的名字刚好十个  ");
    struct Case {
        const char* typed;
        const char* message;
    };
    const Case refused[] = {
        {"十一个字的名字就太长了吧", "最多10个字"},
        {"abcdefghijk", "最多10个字"},
        {"😀😀😀😀😀😀", "最多10个字"},  // 12 UTF-16 units
        {"", "名称不能为空"},
        {" \u3000 ", "名称不能为空"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed);
        field.SetText(c.typed);
        EXPECT_EQ(field.text, c.typed) << "left as typed, for the player to mend";
        EXPECT_EQ(s.Text("Nickname/Message"), c.message);
        EXPECT_EQ(s.world.prefs().GetString("Settings.nickname"), kept);
    }
    field.SetText("新玩家");
    EXPECT_EQ(s.Text("Nickname/Message"), "");
    EXPECT_EQ(s.world.prefs().GetString("Settings.nickname"), "新玩家");
}

// The real scene after a first scene that made the prompt screen, as the game starts.
struct WithPrompts {
    AssetsCopy copy;
    World world;
    World::Scope scope{world};
    explicit WithPrompts(const fs::path& prefs)
        : world(WorldOptions{.name = "player", .seed = 1, .prefsPath = prefs}) {
        copy.temp.Write("templates/prompt.json", R"({"name": "Prompt", "components": [{"type": "PromptPanel",
            "messageText": "Message"}], "children": [{"name": "Message", "components": [{"type": "Text"}]}]})");
        copy.temp.Write("scenes/start.json", R"({"objects": [{"name": "Prompts", "components": [
            {"type": "PromptScreen", "promptPanelPrefab": "templates/prompt.json"}]}]})");
        world.LoadScene("scenes/start.json");
        Open();
    }
    void Open() {
        world.LoadScene("scenes/settings.json");
        world.Frame(1.0 / 60);
    }
    std::vector<std::string> Prompts() {
        std::vector<std::string> texts;
        for (auto* p : world.FindObjectsOfType<menus::PromptPanel>()) texts.push_back(p->messageText->text);
        return texts;
    }
};

TEST(SettingsScene, AnUnusablePreferencesFileIsToldOnceInAPrompt) {
    const fs::path prefs = FreshPrefs("notice");
    std::ofstream(prefs) << R"({"format": 1, "values": {"Settings.nickname": "半个)";
    WithPrompts s(prefs);
    auto prompts = s.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(prompts[0].starts_with("设置文件已损坏，已恢复默认设置。")) << prompts[0];
    EXPECT_NE(prompts[0].find("prefs.json.bad-"), std::string::npos) << "names the copy kept";
    EXPECT_EQ(s.world.prefs().GetString("Settings.nickname"), "玩家") << "defaults apply";
    s.world.FindObjectOfType<menus::PromptPanel>()->Confirm();
    s.Open();
    EXPECT_TRUE(s.Prompts().empty()) << "told once";
}

TEST(SettingsScene, SavingWhereTheFileCannotBeWrittenSaysSoAndKeepsWhatWasSet) {
    const fs::path prefs = FreshPrefs("unwritable");
    fs::create_directories(prefs / "in the way");
    WithPrompts s(prefs);
    ASSERT_EQ(s.Prompts().size(), 1u);
    EXPECT_EQ(s.Prompts()[0], "无法读取设置文件，已使用默认设置，\n本次更改的设置将无法保存。");
    s.world.FindObjectOfType<menus::PromptPanel>()->Confirm();
    s.world.FindByName("NicknameField")->GetComponent<InputField>()->SetText("临时");
    s.world.FindByName("SaveButton")->GetComponent<Button>()->Click();
    s.world.Frame(1.0 / 60);
    EXPECT_FALSE(s.world.FindByName("SavedHint")->activeSelf());
    EXPECT_EQ(s.Prompts(), std::vector<std::string>{"设置无法保存，本次更改只在游戏关闭前有效。"});
    EXPECT_EQ(s.world.prefs().GetString("Settings.nickname"), "临时")
        << "still in force until the game closes";
    EXPECT_TRUE(fs::is_directory(prefs / "in the way"));
}
