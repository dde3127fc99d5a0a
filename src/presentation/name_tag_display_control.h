#pragma once
// Finds the character in the bound character's line of aim and has the HUD show its name.
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace platform {
class Collider2D;
}

namespace presentation {

class NameTagDisplayControl : public platform::Component {
public:
    platform::Ref<platform::Collider2D> selfCollider;
    platform::LayerMask detectLayerMask;
    float detectDistance = 200;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    static void Describe(platform::TypeBuilder<NameTagDisplayControl>& t);
};

}  // namespace presentation
