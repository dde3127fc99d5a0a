#pragma once
// Two switch buttons that zoom the camera out or in for as long as one is active.
#include "controls/switch_button.h"

namespace controls {

class ScreenZoom : public platform::Component {
public:
    platform::Ref<SwitchButton> addButton;
    platform::Ref<SwitchButton> subtractButton;
    platform::Event<float> onZoom;
    float sensitivity = 1;

    void Start() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<ScreenZoom>& t);

private:
    void OnButton(bool active, float zoom);
    float _currentZoom = 0;
};

}  // namespace controls
