/*
 * Registers the movement pad's event and its six direction handlers by name.
 */
#include "controls/screen_move_pad.h"

namespace controls {

// The handlers are operations and the vector is an event field, so button changes can be wired in
// and the movement out.
void ScreenMovePad::Describe(platform::TypeBuilder<ScreenMovePad>& t) {
    t.EventField("onVectorChanged", &ScreenMovePad::onVectorChanged)
        .Operation("OnUpStateChange", &ScreenMovePad::OnUpStateChange)
        .Operation("OnDownStateChange", &ScreenMovePad::OnDownStateChange)
        .Operation("OnLeftStateChange", &ScreenMovePad::OnLeftStateChange)
        .Operation("OnRightStateChange", &ScreenMovePad::OnRightStateChange)
        .Operation("OnUpRightStateChange", &ScreenMovePad::OnUpRightStateChange)
        .Operation("OnUpLeftStateChange", &ScreenMovePad::OnUpLeftStateChange);
}

VELKOR_COMPONENT(ScreenMovePad);

}  // namespace controls
