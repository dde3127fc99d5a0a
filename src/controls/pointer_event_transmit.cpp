#include "controls/pointer_event_transmit.h"

namespace controls {

void PointerEventTransmit::Describe(platform::TypeBuilder<PointerEventTransmit>& t) {
    t.EventField("onPointerEnter", &PointerEventTransmit::onPointerEnter)
        .EventField("onPointerExit", &PointerEventTransmit::onPointerExit)
        .EventField("onPointerDown", &PointerEventTransmit::onPointerDown)
        .EventField("onPointerUp", &PointerEventTransmit::onPointerUp)
        .EventField("onPointerClick", &PointerEventTransmit::onPointerClick);
}

VELKOR_COMPONENT(PointerEventTransmit);

}  // namespace controls
