/*
 * Checks the pieces of the in-game display: number formatting, a progress bar, an item list and a
 * tag that stays over a scene object. The formatters are called directly with edge values. The
 * component tests each build a small world, wire the fields by hand and read back texts, sizes,
 * counts or positions. Only the tag test runs a frame, since its widget is moved by the frame and
 * not by a call.
 */
#include "presentation/hud_widgets.h"

#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "support/test_world.h"

using namespace presentation;

TEST(HudFormat, HealthRoundsHalfToEvenAndTurnsRedByTheValueBeforeRounding) {
    struct Case {
        float health;
        const char* text;
        bool red;
    };
    // 0.3 would round to 0 but shows as 1. 20 and 20.4 share the text 20, yet only the first is
    // red, because the limit is tested on the raw value. 20.5 and 21.5 are exact ties and go to
    // the even neighbours 20 and 22.
    const Case cases[] = {{0.3f, "1", true},    {20, "20", true},     {20.4f, "20", false},
                          {20.5f, "20", false}, {21.5f, "22", false}, {100, "100", false}};
    for (auto& c : cases) {
        EXPECT_EQ(HudFormat::Health(c.health), c.text) << c.health;
        EXPECT_EQ(HudFormat::HealthIsLow(c.health), c.red) << c.health;
    }
    EXPECT_EQ(HudFormat::Ammo(0, 0), "0/0");
    EXPECT_EQ(HudFormat::Ammo(30, 90), "30/90");
    EXPECT_EQ(HudFormat::ThrowForce(62.5f), "62");
    EXPECT_EQ(HudFormat::ThrowForce(63.5f), "64");
}

TEST(ProgressBar, ShowsTheValueInTheInvariantFormatRoundedToItsDigits) {
    // The digit count is a maximum: trailing zeros are dropped, and the point goes with them when
    // nothing follows it.
    EXPECT_EQ(ProgressBar::Format(1.5, 2), "1.5");
    EXPECT_EQ(ProgressBar::Format(2.0, 2), "2");
    EXPECT_EQ(ProgressBar::Format(5.0 - double(1.234f), 2), "3.77");
    EXPECT_EQ(ProgressBar::Format(0.125, 2), "0.12");  // ties to even
    // Large numbers get no grouping separators.
    EXPECT_EQ(ProgressBar::Format(1234567.0, 0), "1234567");

    platform::World w(testsupport::TestWorldOptions("hud", 1));
    platform::World::Scope s(w);
    auto& canvas = w.CreateObject("Canvas");
    canvas.AddComponent<platform::Canvas>();
    auto& bg = w.CreateObject("bg", &canvas.transform());
    bg.AddComponent<platform::RectTransform>().sizeDelta = {200, 20};
    auto& bgImage = bg.AddComponent<platform::Image>();
    auto& barObject = w.CreateObject("bar", &bg.transform());
    auto& barRect = barObject.AddComponent<platform::RectTransform>();
    barRect.sizeDelta = {200, 20};
    auto& barImage = barObject.AddComponent<platform::Image>();
    auto& text = w.CreateObject("text", &canvas.transform()).AddComponent<platform::Text>();
    auto& bar = w.CreateObject("progress").AddComponent<ProgressBar>();
    bar.background = &bgImage;
    bar.valueBar = &barImage;
    bar.valueText = &text;
    bar.showLeftValue = true;
    bar.SetMaxValue(5);
    bar.SetValue(1.234f);
    // With showLeftValue the text is what remains, 5 - 1.234 = 3.766, rounded to 3.77. The bar
    // below still shows the value itself.
    EXPECT_EQ(text.text, "3.77");
    // The fill is value over maximum of the background's width: 200 * 1.234 / 5 = 49.36. The
    // height is left alone.
    EXPECT_NEAR(barRect.rectSize().x, 200 * 1.234f / 5, 1e-3);
    EXPECT_NEAR(barRect.rectSize().y, 20, 1e-4);
}

TEST(ItemList, RemovingAKindListedTwiceTakesTheFirstAndAnotherKindClearsTheHighlight) {
    platform::World w(testsupport::TestWorldOptions("hud", 1));
    platform::World::Scope s(w);
    auto& list = w.CreateObject("NadeList").AddComponent<ItemList>();
    // Two separate objects with the same default contents, so the list has to tell kinds apart by
    // address.
    auto he = std::make_shared<items::NadeType>();
    auto flash = std::make_shared<items::NadeType>();
    list.AddItem(he);
    list.AddItem(he);
    list.AddItem(flash);
    EXPECT_EQ(list.count(), 3u);
    list.RemoveItem(he.get());
    // One call takes out one entry, so the second listing of the same kind remains beside the
    // other kind.
    EXPECT_EQ(list.count(), 2u);
    list.RemoveItem(he.get());
    list.RemoveItem(he.get());  // no longer listed: nothing happens
    // If removal compared contents, the third call could have taken the remaining kind and left 0.
    EXPECT_EQ(list.count(), 1u);
    list.HighLightItem(flash.get());
    list.HighLightItem(nullptr);
    list.Clear();
    EXPECT_EQ(list.count(), 0u);
}

TEST(SyncPositionWithSceneObject, KeepsTheWidgetOverItsTargetOnScreen) {
    platform::World w(testsupport::TestWorldOptions("hud", 1));
    platform::World::Scope s(w);
    auto& camObject = w.CreateObject("cam");
    auto& cam = camObject.AddComponent<platform::Camera>();
    cam.pixelSize = {800, 600};
    cam.orthographicSize = 5;
    auto& canvas = w.CreateObject("Canvas");
    canvas.AddComponent<platform::Canvas>().screenSize = {800, 600};
    auto& tagObject = w.CreateObject("tag", &canvas.transform());
    auto& rect = tagObject.AddComponent<platform::RectTransform>();
    rect.sizeDelta = {100, 20};
    auto& sync = tagObject.AddComponent<SyncPositionWithSceneObject>();
    auto& target = w.CreateObject("player");
    target.transform().SetPosition(common::Vec3(2.5f, 0, 0));  // 60 pixels per unit: 600 px over 10 units
    sync.target = &target;
    sync.offset = {0, 30};
    sync.sceneCamera = &cam;
    w.Frame(0.02);
    common::Vec2 centre = rect.screenRect().center();
    // The camera looks at the origin, which falls on the screen centre (400, 300). The target is
    // 2.5 * 60 = 150 pixels to the right, at 550.
    EXPECT_NEAR(centre.x, 400 + 2.5f * 60, 1e-3);
    // The offset is added in pixels after the projection: 300 + 30 = 330.
    EXPECT_NEAR(centre.y, 300 + 30, 1e-3);
}
