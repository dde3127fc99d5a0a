#pragma once
// Turns local input into commands for the character the view is bound to with control.
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace presentation {

class PlayerController : public platform::Component {
public:
    static PlayerController* Instance();

    void SetTargetPlayer(platform::GameObject* player);
    void RemoveTargetPlayer();
    platform::GameObject* targetPlayer() const { return _targetPlayer.get(); }

    void Awake() override;
    static void Describe(platform::TypeBuilder<PlayerController>& t);

private:
    platform::Ref<platform::GameObject> _targetPlayer;
};

}  // namespace presentation
