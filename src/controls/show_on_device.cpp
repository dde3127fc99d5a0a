#include "controls/show_on_device.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace controls {

void ShowOnDevice::Start() {
    // Applied once whatever the targets' state: they start as the data left them.
    shown_ = -1;
    Apply();
}

void ShowOnDevice::Apply() {
    const platform::DeviceKind kind = world().Get<platform::InputSystem>().lastDevice();
    const bool show = std::find(devices.begin(), devices.end(), kind) != devices.end();
    // Only a change is applied: in between, other code may show or hide a target of its own accord.
    if (shown_ == (show ? 1 : 0)) return;
    shown_ = show ? 1 : 0;
    if (targets.empty()) {
        // A copy: showing a child may add or remove objects under this one.
        const std::vector<platform::Transform*> children = transform().children();
        for (platform::Transform* child : children) child->gameObject().SetActive(show);
    } else {
        for (auto& target : targets)
            if (platform::GameObject* g = target.get()) g->SetActive(show);
    }
    onShownChange.Raise(show);
}

void ShowOnDevice::Describe(platform::TypeBuilder<ShowOnDevice>& t) {
    t.Field("devices", &ShowOnDevice::devices)
        .Field("targets", &ShowOnDevice::targets)
        .EventField("onShownChange", &ShowOnDevice::onShownChange);
}

VELKOR_COMPONENT(ShowOnDevice);

}  // namespace controls
