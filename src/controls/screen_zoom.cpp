/*
 * Zooms at a steady rate while a button is active: the button callbacks set _currentZoom, and
 * Update raises it multiplied by the frame time, so the speed does not depend on the frame rate.
 */
#include "controls/screen_zoom.h"

#include "platform/core/world.h"

namespace controls {

void ScreenZoom::Start() {
    // The buttons' references are resolved once the whole template is loaded, so subscribe here.
    if (SwitchButton* b = addButton.get())
        b->onActiveStateChange.Add([this](bool a) { OnButton(a, sensitivity); }, life());
    if (SwitchButton* b = subtractButton.get())
        b->onActiveStateChange.Add([this](bool a) { OnButton(a, -sensitivity); }, life());
}

void ScreenZoom::OnButton(bool active, float zoom) {
    if (active) {
        _currentZoom = zoom;
        return;
    }
    // Releasing either button stops the zoom, and listeners get an explicit 0 because Update
    // raises nothing once the rate is 0.
    onZoom.Raise(0.0f);
    _currentZoom = 0;
}

void ScreenZoom::Update() {
    if (_currentZoom != 0) onZoom.Raise(_currentZoom * world().deltaTime());
}

void ScreenZoom::Describe(platform::TypeBuilder<ScreenZoom>& t) {
    t.Field("addButton", &ScreenZoom::addButton)
        .Field("subtractButton", &ScreenZoom::subtractButton)
        .Field("sensitivity", &ScreenZoom::sensitivity)
        .EventField("onZoom", &ScreenZoom::onZoom);
}

VELKOR_COMPONENT(ScreenZoom);

}  // namespace controls
