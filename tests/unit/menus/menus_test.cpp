/*
 * Drives the menu components through real scene loads and frames and checks what the player would
 * see. The Menus fixture writes two small scenes and a prompt template to temporary assets, loads
 * the first and clicks buttons by object name. A click on a scene button shows the loading screen
 * at once, and the following frame either changes the scene or reports the failure in a prompt.
 * The last two tests build their objects directly in a world and cover the simpler buttons, the
 * configuration and the overlay label.
 */
#include <gtest/gtest.h>

#include "../platform/core/test_support.h"
#include "menus/app_config.h"
#include "menus/loading_screen.h"
#include "menus/menu_buttons.h"
#include "menus/prompt_screen.h"
#include "menus/scene_loading.h"
#include "platform/core/application.h"
#include "platform/ui/overlay.h"
#include "platform/ui/widgets.h"
#include "support/test_world.h"

using namespace platform;
using namespace menus;
using testing_support::TempAssets;

namespace {

// Two menu scenes with a canvas, a loading screen and a scene button each, and a prompt screen
// that the first scene creates and that survives.
struct Menus {
    // Members are built in this order and destroyed in reverse, so the temporary files outlive the
    // world that loads them, and the scope ends before its world does.
    TempAssets assets;
    World world{testsupport::TestWorldOptions("menus", 1)};
    World::Scope scope{world};
    Menus() {
        assets.Write("templates/prompt.json", R"({"name": "Prompt", "components": [{"type": "PromptPanel",
            "messageText": "Message"}], "children": [{"name": "Message", "components": [{"type": "Text"}]}]})");
        // NAME and PROMPT are placeholders, and the text is not valid JSON until make has replaced
        // both.
        const char* scene = R"({"objects": [
            {"name": "Canvas", "tag": "Canvas", "components": [{"type": "Canvas"}]},
            {"name": "Loading", "components": [{"type": "LoadingScreen", "loadingMessageText": "Text"}],
             "children": [{"name": "Text", "components": [{"type": "Text"}]}]},
            {"name": "Go", "components": [{"type": "Button"}, {"type": "LoadSceneButton", "sceneName": "NAME"}]}
            PROMPT]})";
        auto make = [&](std::string next, bool withPrompt) {
            std::string s = scene;
            // The counts 4 and 6 are the lengths of the placeholders, so they must change if the
            // placeholders do.
            s.replace(s.find("NAME"), 4, next);
            s.replace(s.find("PROMPT"), 6,
                      withPrompt ? R"(, {"name": "Prompts", "components": [{"type": "PromptScreen",
                                      "promptPanelPrefab": "templates/prompt.json"}]})"
                                 : "");
            return s;
        };
        // Scene a leads to b and holds the only PromptScreen, so a prompt seen in b proves that it
        // survived the load. The button in b names a scene that has no file, which the
        // missing-scene test relies on.
        assets.Write("scenes/a.json", make("b", true));
        assets.Write("scenes/b.json", make("nowhere", false));
        world.LoadScene("scenes/a.json");
        world.Frame(0.02);
    }
    std::vector<PromptPanel*> Panels() { return world.FindObjectsOfType<PromptPanel>(); }
    void Click(const std::string& name) { world.FindByName(name)->GetComponent<Button>()->Click(); }
};

}  // namespace

TEST(PromptScreen, AnUnconfirmedPromptReappearsAfterASceneLoadAndConfirmingItEndsIt) {
    Menus m;
    int confirmed = 0;
    PromptScreen::Instance()->ShowPromptScreen("连接已断开", [&] { ++confirmed; });
    ASSERT_EQ(m.Panels().size(), 1u);
    // The panel hangs under the canvas of the current scene, not under the surviving PromptScreen,
    // so a scene change needs a new panel.
    EXPECT_EQ(m.Panels()[0]->gameObject().transform().parent(), &m.world.FindByName("Canvas")->transform());
    m.Click("Go");
    EXPECT_TRUE(m.world.FindByName("Loading")->activeSelf());
    m.world.Frame(0.02);
    ASSERT_EQ(m.world.activeScene(), "scenes/b.json");
    // The panels are looked up again because the earlier pointer belonged to scene a.
    auto panels = m.Panels();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]->messageText->text, "连接已断开");
    EXPECT_FALSE(m.world.FindByName("Loading")->activeSelf());  // the new scene's screen starts hidden
    panels[0]->Confirm();
    // The frame lets the confirmed panel go before the panels are counted.
    m.world.Frame(0.02);
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(m.Panels().empty());
    // One more load shows that confirming also cleared the remembered prompt; otherwise it would
    // reappear here.
    m.world.LoadScene("scenes/a.json");
    EXPECT_TRUE(m.Panels().empty());
}

TEST(PromptScreen, TwoPromptsBothShowTheCacheKeepsTheSecondAndEitherConfirmClearsIt) {
    Menus m;
    auto* screen = PromptScreen::Instance();
    screen->ShowPromptScreen("一", [] {});
    screen->ShowPromptScreen("二", [] {});
    auto panels = m.Panels();
    ASSERT_EQ(panels.size(), 2u);
    panels[0]->Confirm();
    // One prompt is remembered, not one per panel, so confirming either panel leaves nothing to
    // show again, even though the other was never confirmed.
    EXPECT_FALSE(screen->hasPrompt());
}

TEST(SceneLoading, AMissingSceneKeepsTheCurrentOneAndSaysSo) {
    Menus m;
    m.Click("Go");
    m.world.Frame(0.02);
    ASSERT_EQ(m.world.activeScene(), "scenes/b.json");
    m.Click("Go");  // b's button names a scene that does not exist
    // The loading screen comes up before the failure is known. The next frame must then hide it
    // again, keep scene b and open a prompt.
    EXPECT_TRUE(m.world.FindByName("Loading")->activeSelf());
    m.world.Frame(0.02);
    EXPECT_EQ(m.world.activeScene(), "scenes/b.json");
    EXPECT_FALSE(m.world.FindByName("Loading")->activeSelf());
    auto panels = m.Panels();
    ASSERT_EQ(panels.size(), 1u);
    // Only the scene's name is required, so the wording of the message can change freely.
    EXPECT_NE(panels[0]->messageText->text.find("nowhere"), std::string::npos);
}

TEST(MenuComponents, PanelsSwitchTheAppQuitsAndTheLabelsReadRight) {
    World w(testsupport::TestWorldOptions("small", 1));
    World::Scope s(w);
    auto& from = w.CreateObject("From");
    auto& to = w.CreateObject("To");
    to.SetActive(false);
    auto& sw = w.CreateObject("Switch");
    // The object stays inactive while its components and panel references are filled in, so the
    // button wakes with both panels already set.
    sw.SetActive(false);
    sw.AddComponent<Button>();
    auto& p = sw.AddComponent<PanelSwitchButton>();
    p.fromPanel = Ref<GameObject>(&from);
    p.toPanel = Ref<GameObject>(&to);
    sw.SetActive(true);
    sw.GetComponent<Button>()->Click();
    EXPECT_FALSE(from.activeSelf());
    EXPECT_TRUE(to.activeSelf());

    auto& quit = w.CreateObject("Quit");
    quit.AddComponent<Button>();
    quit.AddComponent<ExitButton>();
    quit.GetComponent<Button>()->Click();
    EXPECT_TRUE(w.app().quitRequested());

    auto& cfg = w.CreateObject("Config");
    // The same order as above: the rate of 30 is in place before activation applies it to the
    // application.
    cfg.SetActive(false);
    cfg.AddComponent<InitBasicConfig>().targetFrameRate = 30;
    cfg.SetActive(true);
    EXPECT_EQ(w.app().targetFrameRate, 30);

    auto& version = w.CreateObject("Version");
    version.AddComponent<Text>();
    version.AddComponent<VersionText>();
    auto& fps = w.CreateObject("Fps").AddComponent<ShowFPS>();
    // The screen size is set before the frame because the label is laid out from it; the width of
    // 400 checked below is the screen's.
    w.Get<Overlay>().screenSize = {400, 250};
    w.Frame(0.02);
    EXPECT_EQ(version.GetComponent<Text>()->text, std::string("Version ") + Application::version());
    const auto& labels = w.Get<Overlay>().labels;
    ASSERT_EQ(labels.size(), 1u);
    const OverlayLabel& label = labels.begin()->second;
    EXPECT_EQ(label.fontSize, 12);
    EXPECT_EQ(label.x, 25);
    EXPECT_EQ(label.width, 400);
    // The shown time is smoothed: one frame of 0.02 s moves it a tenth of the way up from zero, to
    // 0.002 s. That gives 2.0 ms, and 1 / 0.002 = 500 fps.
    EXPECT_NEAR(fps.deltaTime(), 0.002f, 1e-6);
    EXPECT_EQ(label.text, "2.0 ms (500 fps)");
    w.Frame(0.02);
    // labels is a reference to the live collection, so this shows that the second frame reused the
    // label instead of adding another.
    EXPECT_EQ(labels.size(), 1u);
    fps.gameObject().SetActive(false);
    EXPECT_TRUE(labels.empty());
}

TEST(MenuComponents, TheFrameTimeCounterPutsNoLabelOnADedicatedServer) {
    WorldOptions options = testsupport::TestWorldOptions("server", 1);
    // The platform is chosen in the options before the world is built, so the counter sees a
    // server from its first moment.
    options.platform = Platform::LinuxServer;
    World w(options);
    World::Scope s(w);
    w.CreateObject("Fps").AddComponent<ShowFPS>();
    w.Frame(0.02);
    EXPECT_TRUE(w.Get<Overlay>().labels.empty());
}
