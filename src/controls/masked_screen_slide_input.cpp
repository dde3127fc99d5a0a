/*
 * Follows one finger that went down inside a rectangle and raises its movement or position, scaled
 * and optionally reversed, on each update while it stays inside. Start turns the rectangle's
 * fractions into pixels, and Update converts them again when the canvas size changes, before it
 * looks at touches. Picking a finger and reporting it take separate updates, with _tracking and
 * _touchControl carrying the choice between them.
 */
#include "controls/masked_screen_slide_input.h"

#include "platform/core/game_object.h"
#include "platform/input/input_system.h"
#include "platform/ui/widgets.h"

namespace controls {

// The edges count as inside. The start corner must not exceed the end corner on either axis, or no
// point matches.
bool MaskedScreenSlideInput::IsPositionInMask(common::Vec2 p) const {
    return unmaskedAreaStartPoint.x <= p.x && p.x <= unmaskedAreaEndPoint.x &&
           unmaskedAreaStartPoint.y <= p.y && p.y <= unmaskedAreaEndPoint.y;
}

common::Vec2 MaskedScreenSlideInput::ScreenSize() const {
    if (auto* canvas = GetComponentInParent<platform::Canvas>()) return canvas->screenSize;
    return {1920, 1080};
}

void MaskedScreenSlideInput::ToPixels(common::Vec2 screen) {
    _screen = screen;
    unmaskedAreaStartPoint = {_startFraction.x * screen.x, _startFraction.y * screen.y};
    unmaskedAreaEndPoint = {_endFraction.x * screen.x, _endFraction.y * screen.y};
}

void MaskedScreenSlideInput::Start() {
    // ToPixels overwrites the public corners, so the fractions are copied first; converting again
    // from pixels would multiply by the screen size twice.
    _startFraction = unmaskedAreaStartPoint;
    _endFraction = unmaskedAreaEndPoint;
    ToPixels(ScreenSize());
}

void MaskedScreenSlideInput::Update() {
    if (const common::Vec2 screen = ScreenSize(); screen.x != _screen.x || screen.y != _screen.y)
        ToPixels(screen);
    auto& input = world().Get<platform::InputSystem>();
    if (!input.hasTouchscreen) return;
    if (!_tracking) {
        // The last finger in the list that went down inside the rectangle wins; nothing this frame.
        for (const auto& t : input.touches) {
            if (t.ended()) continue;
            if (IsPositionInMask(t.startPosition)) {
                _tracking = true;
                _touchControl = t.fingerId;
            }
        }
        return;
    }
    const platform::Touch* tracked = nullptr;
    for (const auto& t : input.touches)
        if (t.fingerId == _touchControl) tracked = &t;
    // Leaving the rectangle drops the finger, but its start position still lies inside, so it can
    // be picked again and resumes reporting once it is back.
    if (!tracked || tracked->ended() || !IsPositionInMask(tracked->position)) {
        _tracking = false;
        return;
    }
    const common::Vec2 v = vectorType == VectorType::Delta ? tracked->delta : tracked->position;
    common::Vec2 out{v.x * sensitivity, v.y * sensitivity};
    if (reverseX) out.x = -out.x;
    if (reverseY) out.y = -out.y;
    onVectorChange.Raise(out);
}

void MaskedScreenSlideInput::Describe(platform::TypeBuilder<MaskedScreenSlideInput>& t) {
    t.Field("unmaskedAreaStartPoint", &MaskedScreenSlideInput::unmaskedAreaStartPoint)
        .Field("unmaskedAreaEndPoint", &MaskedScreenSlideInput::unmaskedAreaEndPoint)
        .Field("vectorType", &MaskedScreenSlideInput::vectorType)
        .Field("sensitivity", &MaskedScreenSlideInput::sensitivity)
        .Field("reverseX", &MaskedScreenSlideInput::reverseX)
        .Field("reverseY", &MaskedScreenSlideInput::reverseY)
        .EventField("onVectorChange", &MaskedScreenSlideInput::onVectorChange);
}

VELKOR_COMPONENT(MaskedScreenSlideInput);

}  // namespace controls
