/*
 * Checks where layout groups put their children, by comparing final screen rectangles. Each test
 * builds an 800 by 600 canvas with one group on it, adds a row or column component, hangs sized
 * children below it and lays them out, either by calling Arrange directly or by running world
 * frames. The children begin at an arbitrary offset, so the expected places come from the group
 * and not from the setup. Screen y grows upwards, so a column runs towards smaller y.
 */
#include "platform/ui/layout_group.h"

#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "support/test_world.h"

using namespace platform;
using common::Vec2;

namespace {

struct Ui {
    // The world is built first, then the scope, then the objects inside it. Teardown runs in
    // reverse, so the scope closes before its world goes.
    World world{testsupport::TestWorldOptions("ui", 1)};
    World::Scope scope{world};
    GameObject& canvas = world.CreateObject("Canvas");
    GameObject& group = world.CreateObject("Group", &canvas.transform());
    Ui() {
        canvas.AddComponent<Canvas>().screenSize = {800, 600};
        group.AddComponent<RectTransform>().sizeDelta = {400, 200};  // (200, 200) to (600, 400)
    }
    RectTransform& Child(Vec2 size) {
        auto& rt = world.CreateObject("child", &group.transform()).AddComponent<RectTransform>();
        rt.sizeDelta = size;
        rt.anchoredPosition = {13, -7};  // wherever it was, the group decides
        return rt;
    }
};

void ExpectRect(const RectTransform& rt, Vec2 min, Vec2 size) {
    EXPECT_NEAR(rt.screenRect().min.x, min.x, 1e-3);
    EXPECT_NEAR(rt.screenRect().min.y, min.y, 1e-3);
    EXPECT_NEAR(rt.rectSize().x, size.x, 1e-3);
    EXPECT_NEAR(rt.rectSize().y, size.y, 1e-3);
}

}  // namespace

TEST(LayoutGroup, AColumnStacksActiveChildrenFromTheTopAlignedAsAsked) {
    Ui ui;
    auto& column = ui.group.AddComponent<VerticalLayoutGroup>();
    column.spacing = 10;
    column.childAlignment = {1, 1};  // top-right, as a kill feed
    auto& first = ui.Child({100, 40});
    auto& hidden = ui.Child({100, 500});
    hidden.gameObject().SetActive(false);
    auto& second = ui.Child({200, 60});
    column.Arrange();
    // The right edges meet the group's at 600, so x is 600 - 100 = 500. The top edge at 400 less
    // the height of 40 gives y = 360.
    ExpectRect(first, {500, 360}, {100, 40});
    // One gap below the first child: 360 - 10 - 60 = 290. The hidden child costs neither its
    // height of 500 nor a second gap.
    ExpectRect(second, {400, 290}, {200, 60});
}

TEST(LayoutGroup, ARowUsesPreferredWidthsAndCentresTheRun) {
    Ui ui;
    auto& row = ui.group.AddComponent<HorizontalLayoutGroup>();
    row.spacing = 20;
    row.childAlignment = {0.5f, 0.5f};
    auto& icon = ui.Child({50, 40});
    icon.gameObject().AddComponent<LayoutElement>().preferredWidth = 80;
    auto& text = ui.Child({100, 40});
    row.Arrange();
    // The preferred 80 replaces the icon's own 50, so the run is 80 + 20 + 100 = 200 wide. The
    // group's other 200 is split evenly, which starts the run at 200 + 100 = 300.
    ExpectRect(icon, {300, 280}, {80, 40});
    ExpectRect(text, {400, 280}, {100, 40});
}

TEST(LayoutGroup, FollowsChildrenWhoseComponentsChangeBetweenFrames) {
    Ui ui;
    auto& row = ui.group.AddComponent<HorizontalLayoutGroup>();
    row.childAlignment = {0, 0.5f};
    auto& first = ui.Child({50, 40});
    auto& second = ui.Child({100, 40});
    // No Arrange call here: the frame itself has to lay the row out.
    ui.world.Frame(0.02);
    ExpectRect(second, {250, 280}, {100, 40});
    // A layout element added to a child already placed, and the other child's rectangle removed.
    first.gameObject().AddComponent<LayoutElement>().preferredWidth = 80;
    ui.world.Destroy(&second);
    ui.world.Frame(0.02);
    ExpectRect(first, {200, 280}, {80, 40});
    // A new child where the removed one was.
    second.gameObject().AddComponent<RectTransform>().sizeDelta = {30, 40};
    ui.world.Frame(0.02);
    // The first child now spans 200 to 280, so the new one starts at 280 with its own width of 30.
    ExpectRect(*second.gameObject().GetComponent<RectTransform>(), {280, 280}, {30, 40});
}
