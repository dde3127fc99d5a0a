#include <gtest/gtest.h>

#include <cmath>

#include "controls/gyro_rotation_input.h"
#include "controls/masked_screen_slide_input.h"
#include "controls/pointer_event_transmit.h"
#include "controls/screen_move_pad.h"
#include "controls/screen_stick.h"
#include "controls/screen_zoom.h"
#include "controls/slide_delta.h"
#include "controls/switch_button.h"
#include "platform/input/input_system.h"
#include "platform/ui/event_system.h"
#include "support/test_world.h"

using namespace platform;
using namespace controls;
using common::Vec2;

namespace {

// A 800x600 screen with widgets placed by their centre, fed through the event system as a finger would.
struct Screen {
    World world{testsupport::TestWorldOptions("touch", 1)};
    World::Scope scope{world};
    GameObject& canvas = world.CreateObject("Canvas");
    Screen() {
        auto& c = canvas.AddComponent<Canvas>();
        c.screenSize = {800, 600};
    }
    EventSystem& events() { return world.Get<EventSystem>(); }

    // An object with a rectangle and an image, centred at `centre` (screen pixels), inactive until
    // the caller has set its fields, as a template would load it.
    GameObject& Widget(const std::string& name, Vec2 centre, Vec2 size, Transform* parent = nullptr) {
        auto& o = world.CreateObject(name, parent ? parent : &canvas.transform());
        auto& rt = o.AddComponent<RectTransform>();
        rt.sizeDelta = size;
        rt.SetScreenPosition(centre);
        o.AddComponent<Image>();
        return o;
    }
    void Frame(float dt = 1.0f / 60) { world.Frame(dt); }
};

Vec2 Centre(GameObject& o) {
    return PivotScreenPosition(*o.GetComponent<RectTransform>());
}

float Length(Vec2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

struct StickRig {
    // Before the world: a stick destroyed under a finger still lets go and reports it.
    std::vector<Vec2> vectors;
    std::vector<std::pair<int, int>> stages;
    Screen s;
    ScreenStick* stick = nullptr;
    GameObject* knob = nullptr;

    StickRig(ScreenStick::StickType type, float maxRange, float deadZone, int stages = 1) {
        auto& area = s.Widget("StickArea", {200, 200}, {400, 400});
        auto& bg = s.Widget("Background", {100, 100}, {120, 120}, &area.transform());
        knob = &s.Widget("Knob", {100, 100}, {60, 60}, &area.transform());
        bg.GetComponent<Image>()->raycastTarget = false;
        knob->GetComponent<Image>()->raycastTarget = false;
        stick = &area.AddComponent<ScreenStick>();
        stick->background = Ref<Image>(bg.GetComponent<Image>());
        stick->stick = Ref<Image>(knob->GetComponent<Image>());
        stick->stickType = type;
        stick->maxRange = maxRange;
        stick->deadZone = deadZone;
        stick->stageNumber = stages;
        stick->onVectorChange.Add([this](Vec2 v) { vectors.push_back(v); });
        stick->onStageChange.Add([this](int a, int b) { this->stages.emplace_back(a, b); });
        s.Frame();
    }
    // A finger down at `from`, dragged straight right by `px`.
    void PressAndDrag(Vec2 from, float px) {
        s.events().PointerDown(1, from);
        s.events().PointerMove(1, {from.x + px, from.y});
    }
};

}  // namespace

TEST(ScreenStick, StageSticksCountStagesFromTheDeadZoneAndKeepTheStageInsideIt) {
    struct Case {
        float px;
        int stage;
    };
    // maxRange 100, deadZone 20, two stages: (e - 20 - 1) / 40, truncated; 150 px is clamped to 100.
    for (Case c : {Case{40, 0}, Case{61, 1}, Case{150, 1}}) {
        SCOPED_TRACE(c.px);
        StickRig rig(ScreenStick::StickType::Stage, 100, 20, 2);
        rig.PressAndDrag({150, 150}, c.px);
        EXPECT_EQ(rig.stick->CurrentStage(), c.stage);
        ASSERT_FALSE(rig.vectors.empty());
        EXPECT_NEAR(rig.vectors.back().x, 1, 1e-5);
        EXPECT_EQ(rig.stages.front(), std::make_pair(-1, 0));
    }
    // Back inside the dead zone: no movement, the stage stays.
    StickRig rig(ScreenStick::StickType::Stage, 100, 20, 2);
    rig.PressAndDrag({150, 150}, 70);
    rig.s.events().PointerMove(1, {165, 150});
    EXPECT_EQ(rig.vectors.back(), Vec2(0, 0));
    EXPECT_EQ(rig.stick->CurrentStage(), 1);
}

TEST(ScreenStick, LinearSticksScaleByDistanceAndTheKnobStopsAtTheRange) {
    StickRig rig(ScreenStick::StickType::Linear, 100, 10);
    rig.PressAndDrag({150, 150}, 50);
    EXPECT_NEAR(Length(rig.vectors.back()), 0.5f, 1e-5);
    rig.s.events().PointerMove(1, {350, 150});
    EXPECT_NEAR(Length(rig.vectors.back()), 1.0f, 1e-5);
    EXPECT_NEAR(Centre(*rig.knob).x, 250, 1e-3);
}

TEST(ScreenStick, ReleasingStopsReturnsToRestAndTheNextPressStartsAtStageZero) {
    StickRig rig(ScreenStick::StickType::Stage, 100, 20, 2);
    rig.PressAndDrag({150, 150}, 80);
    rig.s.events().PointerUp(1, {230, 150});
    EXPECT_EQ(rig.vectors.back(), Vec2(0, 0));
    EXPECT_EQ(rig.stick->CurrentStage(), -1);
    EXPECT_EQ(Centre(*rig.knob), Vec2(100, 100));
    const size_t noticesBefore = rig.stages.size();
    rig.PressAndDrag({150, 150}, 30);
    ASSERT_EQ(rig.stages.size(), noticesBefore + 1);
    EXPECT_EQ(rig.stages.back(), std::make_pair(-1, 0));
    // Hidden under the finger (the game menu opens): it lets go, since the release will not reach it.
    rig.PressAndDrag({150, 150}, 80);
    rig.stick->gameObject().SetActive(false);
    EXPECT_EQ(rig.vectors.back(), Vec2(0, 0));
    EXPECT_EQ(Centre(*rig.knob), Vec2(100, 100));
}

TEST(SwitchButton, ToggleHoldDoubleClickAndHidingBehaveAsAPlayerExpects) {
    Screen s;
    auto& o = s.Widget("Fire", {400, 300}, {100, 100});
    auto& b = o.AddComponent<SwitchButton>();
    std::vector<bool> states;
    b.onActiveStateChange.Add([&](bool a) { states.push_back(a); });
    // Clicks count from the game clock's start, so begin well past one double-click time.
    auto wait = [&] {
        s.Frame(0.25f);
        s.Frame(0.25f);
    };
    wait();
    auto tap = [&] {
        s.events().PointerDown(1, {400, 300});
        const bool down = b.Active();
        s.events().PointerUp(1, {400, 300});
        return std::make_pair(down, b.Active());
    };
    // Toggle: press, release, press gives active, active, inactive.
    EXPECT_EQ(tap(), std::make_pair(true, true));
    wait();
    EXPECT_EQ(tap(), std::make_pair(false, false));
    EXPECT_EQ(o.GetComponent<Image>()->color, b.normalColor);
    // A double click leaves it inactive and holding; another switches back to toggling.
    wait();
    tap();
    s.Frame(0.1f);
    tap();
    EXPECT_TRUE(b.hold);
    EXPECT_FALSE(b.Active());
    wait();
    s.events().PointerDown(1, {400, 300});
    EXPECT_TRUE(b.Active());
    EXPECT_EQ(o.GetComponent<Image>()->color, b.activeColor);
    s.events().PointerUp(1, {400, 300});
    EXPECT_FALSE(b.Active());
    s.Frame(0.1f);
    tap();
    EXPECT_FALSE(b.hold);
    // Hiding an active button lets go.
    wait();
    s.events().PointerDown(1, {400, 300});
    ASSERT_TRUE(b.Active());
    states.clear();
    o.SetActive(false);
    EXPECT_EQ(states, std::vector<bool>{false});
}

TEST(ScreenZoom, ZoomsEveryFrameWhileHeldAndEndsWithAZero) {
    Screen s;
    auto& out = s.Widget("Out", {100, 100}, {50, 50});
    auto& in = s.Widget("In", {300, 100}, {50, 50});
    auto& zo = s.world.CreateObject("Zoom");
    auto& z = zo.AddComponent<ScreenZoom>();
    z.sensitivity = 2;
    z.addButton = Ref<SwitchButton>(&out.AddComponent<SwitchButton>());
    z.subtractButton = Ref<SwitchButton>(&in.AddComponent<SwitchButton>());
    out.GetComponent<SwitchButton>()->hold = in.GetComponent<SwitchButton>()->hold = true;
    std::vector<float> zooms;
    z.onZoom.Add([&](float v) { zooms.push_back(v); });
    s.Frame();
    s.events().PointerDown(1, {300, 100});
    s.Frame(0.25f);
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_NEAR(zooms[0], -0.5f, 1e-5);
    s.events().PointerUp(1, {300, 100});
    EXPECT_EQ(zooms.back(), 0.0f);
    s.Frame(0.25f);
    EXPECT_EQ(zooms.size(), 2u);
}

TEST(TouchWidgets, MovePadSlideDeltaAndPointerTransmitRaiseTheirValues) {
    Screen s;
    auto& pad = s.world.CreateObject("Pad").AddComponent<ScreenMovePad>();
    std::vector<Vec2> moves;
    pad.onVectorChanged.Add([&](Vec2 v) { moves.push_back(v); });
    pad.OnUpStateChange(true);
    pad.OnUpRightStateChange(true);
    pad.OnUpStateChange(false);  // the last change wins, though up-right is still held
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_NEAR(moves[1].x, std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(moves[2], Vec2(0, 0));

    auto& area = s.Widget("Slide", {600, 300}, {400, 600});
    auto& slide = area.AddComponent<SlideDelta>();
    slide.reverseY = true;
    std::vector<Vec2> deltas;
    slide.onDeltaChange.Add([&](Vec2 v) { deltas.push_back(v); });
    auto& cancel = s.Widget("Cancel", {100, 500}, {100, 100});
    auto& transmit = cancel.AddComponent<PointerEventTransmit>();
    int enters = 0, exits = 0;
    transmit.onPointerEnter.Add([&] { ++enters; });
    transmit.onPointerExit.Add([&] { ++exits; });
    s.Frame();
    s.events().PointerDown(1, {600, 300});
    s.events().PointerMove(1, {620, 310});
    s.events().PointerMove(1, {630, 330});
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_NEAR(deltas[1].x, 1.0f, 1e-5);
    EXPECT_NEAR(deltas[1].y, -2.0f, 1e-5);
    // A second finger slides over the cancel area and off it.
    s.events().PointerDown(2, {300, 500});
    s.events().PointerMove(2, {100, 500});
    s.events().PointerMove(2, {300, 500});
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
    // Hidden under a resting finger (the grenade is gone): the exit still comes, once.
    s.events().PointerMove(2, {100, 500});
    cancel.SetActive(false);
    s.events().PointerUp(2, {100, 500});
    EXPECT_EQ(exits, 2);
    cancel.SetActive(true);
    cancel.SetActive(false);
    EXPECT_EQ(exits, 2);
}

TEST(MaskedScreenSlideInput, TracksTheLastFingerThatStartedInsideAndDropsItWhenItLeaves) {
    Screen s;
    auto& o = s.world.CreateObject("Aim", &s.canvas.transform());
    auto& m = o.AddComponent<MaskedScreenSlideInput>();
    m.unmaskedAreaStartPoint = {0.5f, 0};
    m.unmaskedAreaEndPoint = {1, 1};
    m.sensitivity = 1;
    std::vector<Vec2> out;
    m.onVectorChange.Add([&](Vec2 v) { out.push_back(v); });
    auto& input = s.world.Get<InputSystem>();
    input.hasTouchscreen = true;
    s.Frame();
    EXPECT_TRUE(m.IsPositionInMask({400, 0}));
    EXPECT_TRUE(m.IsPositionInMask({800, 600}));
    EXPECT_FALSE(m.IsPositionInMask({399, 10}));
    // Finger 1 started on the stick's side; fingers 2 and 3 inside; 3 is later in the list.
    input.touches = {{1, TouchPhase::Moved, {100, 100}, {500, 100}, {9, 9}},
                     {2, TouchPhase::Moved, {500, 100}, {500, 100}, {1, 1}},
                     {3, TouchPhase::Moved, {600, 100}, {600, 100}, {2, 3}}};
    s.Frame();
    EXPECT_TRUE(out.empty());
    s.Frame();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], Vec2(2, 3));
    // Leaving the rectangle forgets the finger.
    input.touches[2].position = {300, 100};
    s.Frame();
    s.Frame();
    EXPECT_EQ(out.size(), 1u);
}

TEST(GyroRotationInput, RaisesScaledRatesAndNothingForARepeatedZero) {
    Screen s;
    auto& g = s.world.CreateObject("Gyro").AddComponent<GyroRotationInput>();
    g.reverseZ = true;
    std::vector<common::Vec3> out;
    g.onRotationChange.Add([&](common::Vec3 v) { out.push_back(v); });
    auto& gyro = s.world.Get<InputSystem>().gyroscope;
    s.Frame();
    EXPECT_TRUE(gyro.enabled);
    EXPECT_NEAR(gyro.updateInterval, 1.0f / 60, 1e-6);
    EXPECT_TRUE(out.empty());  // zero equals the last value raised
    gyro.rotationRateUnbiased = {0, 0, 0.5f};
    s.Frame();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], common::Vec3(0, 0, -5));
    gyro.rotationRateUnbiased = {};
    s.Frame();
    s.Frame();
    EXPECT_EQ(out.size(), 2u);
}
