#pragma once
// The HUD's on-screen action controls that the component of the item in a character's hand shows and
// hides for the player who owns that character. The HUD builds on the character components, so it
// installs the handler here (per world); without one (a dedicated server, a test without a HUD)
// showing and hiding changes nothing.
#include <functional>
#include <initializer_list>

#include "platform/core/world.h"

namespace character {

enum class HudControl { fireButton, secondFireButton, reloadButton, lookAtButton, cancelArea, cancelArea1 };

class HudControls {
public:
    explicit HudControls(platform::World&) {}

    // Installed by the HUD: show (true) or hide (false) one control.
    std::function<void(HudControl, bool)> setShown;

    void Show(std::initializer_list<HudControl> controls, bool shown) const {
        if (!setShown) return;
        for (HudControl c : controls) setShown(c, shown);
    }
};

}  // namespace character
