#pragma once
// Re-raises a widget's pointer events as plain events that data can wire (the cancel areas).
#include "platform/core/event.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace controls {

class PointerEventTransmit : public platform::PointerHandler {
public:
    platform::Event<> onPointerEnter, onPointerExit, onPointerDown, onPointerUp, onPointerClick;

    void OnPointerEnter(const platform::PointerEventData&) override { onPointerEnter.Raise(); }
    void OnPointerExit(const platform::PointerEventData&) override { onPointerExit.Raise(); }
    void OnPointerDown(const platform::PointerEventData&) override { onPointerDown.Raise(); }
    void OnPointerUp(const platform::PointerEventData&) override { onPointerUp.Raise(); }
    void OnPointerClick(const platform::PointerEventData&) override { onPointerClick.Raise(); }
    static void Describe(platform::TypeBuilder<PointerEventTransmit>& t);
};

}  // namespace controls
