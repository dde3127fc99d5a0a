#pragma once
// Re-raises a widget's pointer events as plain events that data can wire (the cancel areas).
#include <set>

#include "platform/core/event.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace controls {

class PointerEventTransmit : public platform::PointerHandler {
public:
    platform::Event<> onPointerEnter, onPointerExit, onPointerDown, onPointerUp, onPointerClick;

    void OnPointerEnter(const platform::PointerEventData& e) override;
    void OnPointerExit(const platform::PointerEventData& e) override;
    void OnPointerDown(const platform::PointerEventData&) override { onPointerDown.Raise(); }
    void OnPointerUp(const platform::PointerEventData&) override { onPointerUp.Raise(); }
    void OnPointerClick(const platform::PointerEventData&) override { onPointerClick.Raise(); }
    // Hidden with a finger over it (a cancel area when the grenade is thrown): the finger's exit
    // would never come, so it is raised here.
    void OnDisable() override;
    static void Describe(platform::TypeBuilder<PointerEventTransmit>& t);

private:
    std::set<int> _over;
};

}  // namespace controls
