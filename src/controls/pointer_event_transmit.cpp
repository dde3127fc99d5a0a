/*
 * Passes pointer events on without their data and remembers which pointers are over the widget, so
 * that disabling it can still report an exit.
 */
#include "controls/pointer_event_transmit.h"

namespace controls {

void PointerEventTransmit::OnPointerEnter(const platform::PointerEventData& e) {
    _over.insert(e.pointerId);
    onPointerEnter.Raise();
}

void PointerEventTransmit::OnPointerExit(const platform::PointerEventData& e) {
    _over.erase(e.pointerId);
    onPointerExit.Raise();
}

void PointerEventTransmit::OnDisable() {
    if (_over.empty()) return;
    // Cleared before raising, so a listener that leads back here finds nothing left to report.
    // Several pointers share a single exit.
    _over.clear();
    onPointerExit.Raise();
}

void PointerEventTransmit::Describe(platform::TypeBuilder<PointerEventTransmit>& t) {
    t.EventField("onPointerEnter", &PointerEventTransmit::onPointerEnter)
        .EventField("onPointerExit", &PointerEventTransmit::onPointerExit)
        .EventField("onPointerDown", &PointerEventTransmit::onPointerDown)
        .EventField("onPointerUp", &PointerEventTransmit::onPointerUp)
        .EventField("onPointerClick", &PointerEventTransmit::onPointerClick);
}

VELKOR_COMPONENT(PointerEventTransmit);

}  // namespace controls
