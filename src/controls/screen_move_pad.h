/*
 * Maps each direction button's pressed state to a fixed unit vector and raises it; no state is
 * kept between calls.
 */
#pragma once
// Six direction buttons as one movement vector; the last change wins.
#include <cmath>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/registry.h"

namespace controls {

class ScreenMovePad : public platform::Component {
public:
    platform::Event<common::Vec2> onVectorChanged;

    void OnUpStateChange(bool pressed) { Raise(pressed, {0, 1}); }
    void OnDownStateChange(bool pressed) { Raise(pressed, {0, -1}); }
    void OnLeftStateChange(bool pressed) { Raise(pressed, {-1, 0}); }
    void OnRightStateChange(bool pressed) { Raise(pressed, {1, 0}); }
    void OnUpRightStateChange(bool pressed) { Raise(pressed, _upRight); }
    void OnUpLeftStateChange(bool pressed) { Raise(pressed, _upLeft); }
    static void Describe(platform::TypeBuilder<ScreenMovePad>& t);

private:
    // A release raises zero even while another button is held: Up pressed, Right pressed, Up
    // released ends at (0, 0).
    void Raise(bool pressed, common::Vec2 direction) {
        onVectorChanged.Raise(pressed ? direction : common::Vec2{});
    }
    // sqrt(0.5) is about 0.707 per axis, so diagonals have length 1 like the straight directions.
    const common::Vec2 _upRight{std::sqrt(0.5f), std::sqrt(0.5f)};
    const common::Vec2 _upLeft{-std::sqrt(0.5f), std::sqrt(0.5f)};
};

}  // namespace controls
