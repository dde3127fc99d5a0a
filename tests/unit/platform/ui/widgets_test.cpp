/*
 * Checks the path from widget geometry to user input: how anchors, pivot and position become a
 * screen rectangle, which widget a pointer then hits, and what that widget reports. Each test
 * builds widgets on an 800 by 600 canvas, so a widget at position zero is centred on (400, 300).
 * Presses, moves and releases are fed to the current event system by hand, without running frames.
 * The results are read back from a recorder component or from the button and slider callbacks.
 */
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>

#include "platform/ui/event_system.h"
#include "support/test_world.h"

using namespace platform;
using common::Vec2;

namespace {

struct Ui {
    World world{testsupport::TestWorldOptions("ui", 1)};
    World::Scope scope{world};
    GameObject& canvas = world.CreateObject("Canvas");
    Ui() { canvas.AddComponent<Canvas>().screenSize = {800, 600}; }

    // Without a parent the widget hangs from the canvas, and pos is then its offset from the
    // canvas centre.
    GameObject& Widget(const std::string& name, Vec2 pos, Vec2 size, Transform* parent = nullptr) {
        auto& o = world.CreateObject(name, parent ? parent : &canvas.transform());
        auto& rt = o.AddComponent<RectTransform>();
        rt.anchoredPosition = pos;
        rt.sizeDelta = size;
        o.AddComponent<Image>();
        return o;
    }
};

// Logs callbacks in the order they arrive, so a test can compare a whole press as one list. A drag
// also logs its horizontal step, cut to a whole number.
struct Recorder : PointerHandler {
    std::vector<std::string> events;
    void OnPointerDown(const PointerEventData&) override { events.push_back("down"); }
    void OnPointerUp(const PointerEventData&) override { events.push_back("up"); }
    void OnPointerClick(const PointerEventData&) override { events.push_back("click"); }
    void OnPointerEnter(const PointerEventData&) override { events.push_back("enter"); }
    void OnPointerExit(const PointerEventData&) override { events.push_back("exit"); }
    void OnBeginDrag(const PointerEventData&) override { events.push_back("begin"); }
    void OnDrag(const PointerEventData& e) override {
        events.push_back("drag " + std::to_string(int(e.delta.x)));
    }
    void OnEndDrag(const PointerEventData&) override { events.push_back("end"); }
};

}  // namespace

TEST(RectTransform, AnchorsPivotAndPositionGiveTheScreenRectangle) {
    Ui ui;
    auto& panel = ui.Widget("panel", {0, 0}, {200, 100});
    ScreenRect r = panel.GetComponent<RectTransform>()->screenRect();
    EXPECT_EQ(r.min, Vec2(300, 250));
    EXPECT_EQ(r.max, Vec2(500, 350));
    // Stretched to the parent's full width, pinned to its top edge.
    auto& bar = ui.Widget("bar", {0, -10}, {-20, 20}, &panel.transform());
    auto& rt = *bar.GetComponent<RectTransform>();
    rt.anchorMin = {0, 1};
    rt.anchorMax = {1, 1};
    rt.pivot = {0.5f, 1};
    r = rt.screenRect();
    // The anchors span the panel's top edge, x 300 to 500 at y = 350. The negative width shrinks
    // that span: 200 - 20 = 180, so x runs from 310 to 490. The pivot sits on the bar's top edge,
    // 10 below the panel's: 340, with the bottom at 320.
    EXPECT_EQ(r.min, Vec2(310, 320));
    EXPECT_EQ(r.max, Vec2(490, 340));
    rt.SetScreenPosition({400, 200});
    // The call places the pivot, which is on the top edge here, so the top and not the centre
    // lands on y = 200.
    EXPECT_EQ(rt.screenRect().max.y, 200);
}

TEST(EventSystem, TheTopmostWidgetGetsThePressAndAClickNeedsTheReleaseOverIt) {
    Ui ui;
    auto& below = ui.Widget("below", {0, 0}, {200, 200});
    auto& above = ui.Widget("above", {0, 0}, {100, 100});
    auto& belowRec = below.AddComponent<Recorder>();
    auto& aboveRec = above.AddComponent<Recorder>();
    auto& es = EventSystem::Current();
    es.PointerDown(0, {400, 300});
    es.PointerUp(0, {400, 300});
    // The click comes after the up, and the exit closes the sequence although the pointer never
    // moved away.
    EXPECT_EQ(aboveRec.events, (std::vector<std::string>{"enter", "down", "up", "click", "exit"}));
    EXPECT_TRUE(belowRec.events.empty());
    aboveRec.events.clear();
    // Moved far enough: a drag, and no click.
    es.PointerDown(1, {400, 300});
    es.PointerMove(1, {430, 300});
    es.PointerUp(1, {700, 500});
    // The release at (700, 500) is far outside the widget, which ends at (450, 350), yet the
    // pressed widget still gets the up and the end of its drag. The step is 430 - 400 = 30.
    EXPECT_EQ(aboveRec.events,
              (std::vector<std::string>{"enter", "down", "begin", "drag 30", "up", "end", "exit"}));
    // An inactive widget is not hit.
    above.SetActive(false);
    EXPECT_EQ(es.Raycast({400, 300}), &below);
    EXPECT_EQ(es.Raycast({10, 10}), nullptr);
}

TEST(Widgets, ButtonsClickAndSlidersClampAndNotifyOnChange) {
    Ui ui;
    auto& b = ui.Widget("button", {0, 0}, {100, 50});
    auto& button = b.AddComponent<Button>();
    int clicks = 0;
    button.onClick.Add([&] { ++clicks; });
    EventSystem::Current().PointerDown(0, {400, 300});
    EventSystem::Current().PointerUp(0, {400, 300});
    button.interactable = false;
    // A direct call on a button that is not interactable must not count, so the total stays at the
    // one click from the pointer.
    button.Click();
    EXPECT_EQ(clicks, 1);

    auto& s = ui.Widget("slider", {0, 100}, {200, 20}).AddComponent<Slider>();
    s.minValue = 0;
    s.maxValue = 10;
    s.wholeNumbers = true;
    std::vector<float> seen;
    s.onValueChanged.Add([&](float v) { seen.push_back(v); });
    // 12 is clamped to 10 and reported. The next call sets 10 again and reports nothing, and 3.4
    // is rounded to 3 before it is reported.
    s.SetValue(12);
    s.SetValue(10);
    s.SetValue(3.4f);
    // The slider spans x 300 to 500, so 380 is 80 / 200 = 0.4 of the way, or 4 on the 0 to 10
    // scale. The press alone sets the value; no release is needed.
    EventSystem::Current().PointerDown(0, {380, 400});  // 40 % along
    EXPECT_EQ(seen, (std::vector<float>{10, 3, 4}));
    EXPECT_EQ(s.value(), 4);
}
