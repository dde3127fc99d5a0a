#include "controls/custom_button.h"

#include <gtest/gtest.h>

#include "controls/screen_stick.h"
#include "platform/ui/event_system.h"
#include "support/test_world.h"

using namespace platform;
using namespace controls;
using common::Vec2;

namespace {

// An editor copy and a game control with the same id on an 800x600 screen.
struct Layout {
    World world{testsupport::TestWorldOptions("layout", 1)};
    World::Scope scope{world};
    GameObject& canvas = world.CreateObject("Canvas");
    Layout() {
        canvas.AddComponent<Canvas>().screenSize = {800, 600};
        world.prefs().DeleteAll();
        // Clicks count from the game clock's start.
        world.Frame(0.25f);
        world.Frame(0.25f);
    }
    template <typename T>
    T& Control(const std::string& name, const std::string& id, Vec2 centre = {400, 300}) {
        auto& o = world.CreateObject(name, &canvas.transform());
        auto& rt = o.AddComponent<RectTransform>();
        rt.sizeDelta = {100, 50};
        rt.SetScreenPosition(centre);
        o.AddComponent<Image>();
        o.SetActive(false);
        auto& c = o.AddComponent<T>();
        c.id = id;
        o.SetActive(true);
        return c;
    }
    EventSystem& events() { return world.Get<EventSystem>(); }
};

Vec2 SizeOf(Component& c) {
    return c.GetComponent<RectTransform>()->rectSize();
}
Vec2 PositionOf(Component& c) {
    return PivotScreenPosition(*c.GetComponent<RectTransform>());
}

}  // namespace

TEST(CustomButtonSetter, ADoublePressThenAnUpwardDragResizesAndOnlyForThatPress) {
    Layout l;
    auto& s = l.Control<CustomButtonSetter>("Copy", "fire");
    l.events().PointerDown(1, {400, 300});
    l.events().PointerUp(1, {400, 300});
    l.world.Frame(0.15f);
    l.events().PointerDown(1, {400, 300});
    l.events().PointerMove(1, {400, 350});
    l.events().PointerMove(1, {400, 400});
    EXPECT_EQ(SizeOf(s), Vec2(200, 100));
    l.events().PointerUp(1, {400, 400});
    // A single press after a pause moves, keeping the grip point under the finger.
    l.world.Frame(0.25f);
    l.world.Frame(0.25f);
    l.events().PointerDown(1, {410, 300});
    l.events().PointerMove(1, {510, 250});
    l.events().PointerUp(1, {510, 250});
    EXPECT_EQ(SizeOf(s), Vec2(200, 100));
    EXPECT_EQ(PositionOf(s), Vec2(500, 250));
}

TEST(CustomButtonSetter, SavedLayoutsApplyOnTheNextShowAndResetAndBlankIdsTouchNothing) {
    Layout l;
    auto& s = l.Control<CustomButtonSetter>("Copy", "fire");
    auto& blank = l.Control<CustomButtonSetter>("Blank", "  ", {100, 100});
    s.GetComponent<RectTransform>()->SetSize({120, 60});
    s.GetComponent<RectTransform>()->SetScreenPosition({600, 200});
    s.gameObject().SetActive(false);  // leaving the editor saves
    blank.Save();
    EXPECT_EQ(l.world.prefs().GetFloat("CustomButton.fire.size.x"), 120);
    EXPECT_EQ(l.world.prefs().GetFloat("CustomButton.fire.position.y"), 200);
    EXPECT_FALSE(l.world.prefs().HasKey("CustomButton.  .size.x"));
    EXPECT_FALSE(l.world.prefs().HasKey("CustomButton..size.x"));

    auto& game = l.Control<CustomButtonLoader>("Fire", "fire");
    EXPECT_EQ(SizeOf(game), Vec2(120, 60));
    EXPECT_EQ(PositionOf(game), Vec2(600, 200));
    s.Reset();
    EXPECT_FALSE(l.world.prefs().HasKey("CustomButton.fire.size.x"));
    // Nothing stored: the control keeps its scene layout.
    auto& other = l.Control<CustomButtonLoader>("Other", "jump", {100, 500});
    EXPECT_EQ(SizeOf(other), Vec2(100, 50));
    EXPECT_EQ(PositionOf(other), Vec2(100, 500));
}

TEST(CustomButtonLayout, ControlsStayGrabbableAndOnScreen) {
    Layout l;
    auto& s = l.Control<CustomButtonSetter>("Copy", "fire");
    // Shrinking far past zero stops at a small size.
    l.events().PointerDown(1, {400, 300});
    l.events().PointerUp(1, {400, 300});
    l.world.Frame(0.1f);
    l.events().PointerDown(1, {400, 300});
    l.events().PointerMove(1, {400, 200});
    l.events().PointerMove(1, {400, -400});
    EXPECT_EQ(SizeOf(s), Vec2(100 * kMinSizeMultiple, 50 * kMinSizeMultiple));
    l.events().PointerUp(1, {400, -400});
    // Dragging far off the right edge leaves a strip on screen.
    l.world.Frame(0.25f);
    l.world.Frame(0.25f);
    l.events().PointerDown(1, {400, 300});
    l.events().PointerMove(1, {5000, 300});
    const auto r = s.GetComponent<RectTransform>()->screenRect();
    EXPECT_LE(r.min.x, 800 - kMinVisiblePixels + 1e-3);
    l.events().PointerUp(1, {5000, 300});
    // A layout stored for a bigger screen is brought back onto this one.
    l.world.prefs().SetFloat("CustomButton.big.size.x", 3000);
    l.world.prefs().SetFloat("CustomButton.big.size.y", 40);
    l.world.prefs().SetFloat("CustomButton.big.position.x", 2500);
    l.world.prefs().SetFloat("CustomButton.big.position.y", -900);
    auto& big = l.Control<CustomButtonLoader>("Big", "big");
    const auto rb = big.GetComponent<RectTransform>()->screenRect();
    EXPECT_LE(rb.size().x, 800);
    EXPECT_LT(rb.min.x, 800);
    EXPECT_GT(rb.max.x, 0);
    EXPECT_GT(rb.max.y, 0);
    EXPECT_LT(rb.min.y, 600);
}

TEST(CustomButtonSetter, AnEditorCopyStartsFromTheSavedLayoutAndResetPutsEverythingBack) {
    Layout l;
    // The editor's copy loads the saved layout too, so leaving the editor never stores stale places.
    auto& copy = l.Control<CustomButtonSetter>("Copy", "fire");
    auto& copyLoader = copy.gameObject().AddComponent<CustomButtonLoader>();
    copyLoader.id = "fire";
    // Apart from the copy, which is under the finger.
    auto& game = l.Control<CustomButtonLoader>("Fire", "fire", {100, 100});
    auto press = [&](Vec2 at) {
        l.events().PointerDown(1, at);
        l.events().PointerUp(1, at);
    };
    // Opened and closed untouched: nothing stored, the control stays anchored where the scene put it.
    copy.gameObject().SetActive(false);
    EXPECT_FALSE(l.world.prefs().HasKey("CustomButton.fire.size.x"));

    copy.gameObject().SetActive(true);
    press({400, 300});
    l.world.Frame(0.1f);
    l.events().PointerDown(1, {400, 300});
    l.events().PointerMove(1, {400, 400});  // double size
    l.events().PointerUp(1, {400, 400});
    copy.gameObject().SetActive(false);
    EXPECT_EQ(l.world.prefs().GetFloat("CustomButton.fire.size.x"), 200);
    game.gameObject().SetActive(false);
    game.gameObject().SetActive(true);
    EXPECT_EQ(SizeOf(game), Vec2(200, 100));
    game.gameObject().SetActive(false);  // now over the copy: out of the way

    // Reopened: resizing goes on from the doubled size, not from the original one.
    copy.gameObject().SetActive(true);
    EXPECT_EQ(SizeOf(copy), Vec2(200, 100));
    l.world.Frame(0.5f);
    press({400, 300});
    l.world.Frame(0.1f);
    l.events().PointerDown(1, {400, 300});
    l.events().PointerMove(1, {400, 350});
    l.events().PointerUp(1, {400, 350});
    EXPECT_EQ(SizeOf(copy), Vec2(250, 125));

    // Reset: the copy is back at its scene layout, and leaving does not store the old one again.
    copy.Reset();
    EXPECT_EQ(SizeOf(copy), Vec2(100, 50));
    copy.gameObject().SetActive(false);
    EXPECT_FALSE(l.world.prefs().HasKey("CustomButton.fire.size.x"));
    // The game's control, which had the doubled layout, returns to its own on the next show.
    game.gameObject().SetActive(true);
    EXPECT_EQ(SizeOf(game), Vec2(100, 50));
    EXPECT_EQ(PositionOf(game), Vec2(100, 100));
}
