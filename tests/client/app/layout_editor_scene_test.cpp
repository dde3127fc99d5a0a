// The layout editor as a scene of its own, as the settings menu opens it: its copies are on screen
// and its back button stores the layout and goes back to the settings scene.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/assets.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/render/screen.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"
#include "support/test_world.h"

using namespace platform;
using common::Vec2;

// Plays one drag and one tap through the event system, then checks what they left in the
// preferences and the scene. One frame runs before positions are read from the screen rectangles.
// The stored value is checked right after the tap, ahead of the frames that let the scene change
// finish.
TEST(LayoutEditorScene, ACopyMovedThereIsStoredAndBackGoesToTheSettings) {
    World w(testsupport::TestWorldOptions("layout_editor", 1));
    World::Scope scope(w);
    w.Get<Screen>().SetSize(1280, 720);
    w.prefs().DeleteAll();
    w.LoadScene("scenes/layout_editor.json");
    w.Frame(1.0 / 60);
    GameObject* canvas = w.FindByName("Canvas");
    ASSERT_NE(canvas, nullptr);
    // A wrong path is recorded as a failure and gives (0, 0) instead of following a null pointer.
    auto centre = [&](const char* path) {
        Transform* t = canvas->transform().Find(path);
        EXPECT_NE(t, nullptr) << path;
        return t ? t->gameObject().GetComponent<RectTransform>()->screenRect().center() : Vec2{};
    };
    auto& events = w.Get<EventSystem>();
    const Vec2 fire = centre("LayoutEditor/Controls/FireButton");
    events.PointerDown(1, fire);
    events.PointerMove(1, fire + Vec2(-50, 0));
    events.PointerMove(1, fire + Vec2(-200, 0));
    events.PointerUp(1, fire + Vec2(-200, 0));
    const Vec2 back = centre("LayoutEditor/Buttons/BackButton");
    events.PointerDown(1, back);
    events.PointerUp(1, back);
    // With the centre at x = 900 the stored value must be about 700; a missing key reads as -1.
    EXPECT_NEAR(w.prefs().GetFloat("CustomButton.FireButton.position.x", -1), fire.x - 200, 0.5f);
    for (int i = 0; i < 3; ++i) w.Frame(1.0 / 60);
    // Without a settings scene in the assets, only the log can show the attempt.
    if (Assets::Exists("scenes/settings.json"))
        EXPECT_EQ(w.FindByName("LayoutEditor"), nullptr) << "still in the editor";
    else
        EXPECT_TRUE(w.log().Contains("settings")) << "no attempt to go back to the settings";
}
