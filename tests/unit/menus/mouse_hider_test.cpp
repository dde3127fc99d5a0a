/*
 * Checks when a mouse click captures the cursor. A click over an interface image leaves it free, a
 * click elsewhere locks and hides it, and destroying the hider frees it again.
 */
#include "menus/mouse_hider.h"

#include <gtest/gtest.h>

#include "platform/input/input_system.h"
#include "platform/ui/event_system.h"
#include "support/test_world.h"

using namespace platform;

TEST(MouseHider, AClickOutsideTheInterfaceTakesTheCursorAndOverItDoesNot) {
    World w(testsupport::TestWorldOptions("m", 1));
    World::Scope s(w);
    auto& input = w.Get<InputSystem>();
    input.LoadBindings("input/bindings.json");
    auto& canvas = w.CreateObject("Canvas");
    canvas.AddComponent<Canvas>().screenSize = {800, 600};
    auto& button = w.CreateObject("button", &canvas.transform());
    button.AddComponent<RectTransform>().sizeDelta = {100, 100};
    button.AddComponent<Image>();
    auto& hider = w.CreateObject("hider").AddComponent<menus::MouseHider>();
    w.Frame(0.02);

    auto click = [&](common::Vec2 at) {
        // The pointer moves before the press, so the frame judges the click at its new place. The
        // release afterwards makes the next call a fresh press.
        w.Get<EventSystem>().PointerMove(-1, at);
        input.SetButton("mouse/left", true);
        w.Frame(0.02);
        input.SetButton("mouse/left", false);
    };
    click({400, 300});  // on the button
    EXPECT_FALSE(input.cursor.locked);
    click({50, 50});
    EXPECT_TRUE(input.cursor.locked);
    EXPECT_FALSE(input.cursor.visible);
    hider.ShowMouse();
    EXPECT_TRUE(input.cursor.visible);
    w.Destroy(&hider.gameObject());
    // The cursor is hidden again before the destruction takes effect in the next frame, so there
    // is a lock to free.
    hider.HideMouse();
    w.Frame(0.02);  // destroyed: the cursor is freed
    EXPECT_FALSE(input.cursor.locked);
}
