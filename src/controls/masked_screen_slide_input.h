#pragma once
// A screen rectangle whose touches turn into a movement or position every frame; touches that start
// elsewhere (on the stick or the buttons) are never taken.
#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/registry.h"

namespace controls {

class MaskedScreenSlideInput : public platform::Component {
public:
    enum class VectorType { Position = 0, Delta = 1 };

    // Corners as fractions of the screen; turned into pixels before the first frame.
    common::Vec2 unmaskedAreaStartPoint;
    common::Vec2 unmaskedAreaEndPoint;
    platform::Event<common::Vec2> onVectorChange;
    VectorType vectorType = VectorType::Delta;
    float sensitivity = 0.1f;
    bool reverseX = false, reverseY = false;

    bool IsPositionInMask(common::Vec2 p) const;
    void Start() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<MaskedScreenSlideInput>& t);

private:
    common::Vec2 ScreenSize() const;
    void ToPixels(common::Vec2 screen);
    // The corners as data gave them, so a resized screen moves the rectangle with it.
    common::Vec2 _startFraction, _endFraction, _screen;
    bool _tracking = false;
    int64_t _touchControl = 0;  // the tracked finger
};

}  // namespace controls
