#pragma once
// A drag area whose every step becomes a scaled movement (aiming by sliding a thumb).
#include "platform/core/event.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace controls {

class SlideDelta : public platform::PointerHandler {
public:
    platform::Event<common::Vec2> onDeltaChange;
    float sensitivity = 0.1f;
    bool reverseX = false, reverseY = false;

    void OnDrag(const platform::PointerEventData& e) override;
    static void Describe(platform::TypeBuilder<SlideDelta>& t);
};

}  // namespace controls
