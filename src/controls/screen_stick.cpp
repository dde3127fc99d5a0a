/*
 * Turns a press and drag into a direction vector and moves two images to show it. A press brings
 * both images under the finger and fixes the origin; Follow measures each drag from there, limits
 * it to maxRange and raises onVectorChange; Release raises a zero vector and puts the images back.
 * _pressed joins these steps: drags and releases without a press are ignored.
 */
#include "controls/screen_stick.h"

#include <cmath>

#include "platform/core/game_object.h"

namespace controls {

using common::Vec2;

common::Vec2 PivotScreenPosition(const platform::RectTransform& r) {
    const platform::ScreenRect rect = r.screenRect();
    const Vec2 size = rect.size();
    return {rect.min.x + size.x * r.pivot.x, rect.min.y + size.y * r.pivot.y};
}

namespace {

void MoveImage(const platform::Ref<platform::Image>& image, Vec2 p) {
    if (platform::Image* i = image.get())
        if (auto* r = i->GetComponent<platform::RectTransform>()) r->SetScreenPosition(p);
}

Vec2 Normalised(Vec2 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    // Lengths up to 1e-5 become a zero vector, which avoids dividing by zero.
    return len <= 1e-5f ? Vec2{} : Vec2{v.x / len, v.y / len};
}

}  // namespace

void ScreenStick::Start() {
    if (platform::Image* b = background.get())
        if (auto* r = b->GetComponent<platform::RectTransform>())
            _stickStartPosition = PivotScreenPosition(*r);
}

void ScreenStick::SetCurrentStage(int32_t stage) {
    if (stage == _currentStage) return;
    const int32_t old = _currentStage;
    // Stored before raising, so a listener that reads CurrentStage sees the new stage.
    _currentStage = stage;
    onStageChange.Raise(old, stage);
}

void ScreenStick::OnPointerDown(const platform::PointerEventData& e) {
    // The rest point is wherever the base sits while idle, so a layout applied after the first frame
    // is where the stick returns to.
    if (!_pressed)
        if (platform::Image* b = background.get())
            if (auto* r = b->GetComponent<platform::RectTransform>())
                _stickStartPosition = PivotScreenPosition(*r);
    _pressed = true;
    _pointerStartPosition = e.position;
    MoveImage(background, e.position);
    MoveImage(stick, e.position);
    SetCurrentStage(0);
}

void ScreenStick::OnDrag(const platform::PointerEventData& e) {
    Follow(e.position);
}

void ScreenStick::Follow(Vec2 p) {
    if (!_pressed) return;
    const Vec2 s = _pointerStartPosition;
    const Vec2 offset{p.x - s.x, p.y - s.y};
    const Vec2 d = Normalised(offset);
    float e = std::sqrt(offset.x * offset.x + offset.y * offset.y);
    Vec2 k = p;
    // A maxRange of 0 means no limit. With a range of 50, a drag of (60, 80) has length 100 and
    // leaves the stick image at (30, 40) from the origin.
    if (maxRange != 0 && e > maxRange) {
        e = maxRange;
        k = {s.x + d.x * maxRange, s.y + d.y * maxRange};
    }
    Vec2 out{};
    // Inside the dead zone the output is zero but is still raised, and the stage keeps its last
    // value.
    if (e > deadZone) {
        switch (stickType) {
            case StickType::Normal:
                out = d;
                break;
            case StickType::Linear: {
                // The share is taken of the full range, dead zone included: range 100 and dead
                // zone 20 make the output start just above 0.2.
                const float f = maxRange != 0 ? e / maxRange : 1.0f;
                out = {d.x * f, d.y * f};
                break;
            }
            case StickType::Stage:
                out = d;
                // Subtracting 1 keeps a full drag in the last stage: range 100, no dead zone and 4
                // stages give 99 / 25, so stage 3 rather than 4.
                if (stageNumber > 0 && maxRange > deadZone)
                    SetCurrentStage(
                        static_cast<int32_t>((e - deadZone - 1) / ((maxRange - deadZone) / stageNumber)));
                break;
        }
    }
    MoveImage(stick, k);
    onVectorChange.Raise(out);
}

void ScreenStick::OnPointerUp(const platform::PointerEventData&) {
    Release();
}

void ScreenStick::OnDisable() {
    // Hidden under a finger (the game menu opens): the finger's release never reaches a hidden
    // stick, and the character must not keep walking.
    Release();
}

void ScreenStick::Release() {
    // A pointer up followed by a disable comes here twice; the flag lets only the first raise the
    // zero vector.
    if (!_pressed) return;
    _pressed = false;
    onVectorChange.Raise(Vec2{});
    MoveImage(background, _stickStartPosition);
    MoveImage(stick, _stickStartPosition);
    // Back to idle without a stage notice: the next press raises (-1, 0).
    _currentStage = -1;
}

void ScreenStick::Describe(platform::TypeBuilder<ScreenStick>& t) {
    t.Field("background", &ScreenStick::background)
        .Field("stick", &ScreenStick::stick)
        .Field("maxRange", &ScreenStick::maxRange)
        .Field("stickType", &ScreenStick::stickType)
        .Field("stageNumber", &ScreenStick::stageNumber)
        .Field("deadZone", &ScreenStick::deadZone)
        .EventField("onVectorChange", &ScreenStick::onVectorChange)
        .EventField("onStageChange", &ScreenStick::onStageChange);
}

VELKOR_COMPONENT(ScreenStick);

}  // namespace controls
