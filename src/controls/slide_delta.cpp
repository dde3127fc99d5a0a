/*
 * Scales every non-zero drag step, flips the reversed axes and raises the result: with sensitivity
 * 0.1 and reverseX set, a step of (20, -5) goes out as (-2, -0.5).
 */
#include "controls/slide_delta.h"

namespace controls {

void SlideDelta::OnDrag(const platform::PointerEventData& e) {
    if (e.delta.x == 0 && e.delta.y == 0) return;
    common::Vec2 v{sensitivity * e.delta.x, sensitivity * e.delta.y};
    if (reverseX) v.x = -v.x;
    if (reverseY) v.y = -v.y;
    onDeltaChange.Raise(v);
}

void SlideDelta::Describe(platform::TypeBuilder<SlideDelta>& t) {
    t.Field("sensitivity", &SlideDelta::sensitivity)
        .Field("reverseX", &SlideDelta::reverseX)
        .Field("reverseY", &SlideDelta::reverseY)
        .EventField("onDeltaChange", &SlideDelta::onDeltaChange);
}

VELKOR_COMPONENT(SlideDelta);

}  // namespace controls
