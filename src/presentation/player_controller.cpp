#include "presentation/player_controller.h"

#include "menus/mouse_hider.h"
#include "platform/core/world.h"
#include "presentation/ui_updater.h"

namespace presentation {

PlayerController* PlayerController::Instance() { return platform::World::Current().Singleton<PlayerController>(); }

void PlayerController::Awake() { world().SetSingleton<PlayerController>(this); }

void PlayerController::SetTargetPlayer(platform::GameObject* player) {
    RemoveTargetPlayer();
    if (!player) return;
    _targetPlayer = player;
    if (auto* hud = UIUpdater::Instance()) hud->EnablePlayerControlUis();
    if (auto* mouse = menus::MouseHider::Instance()) mouse->HideMouse();
}

void PlayerController::RemoveTargetPlayer() {
    if (!_targetPlayer) return;
    _targetPlayer = nullptr;
    if (auto* hud = UIUpdater::Instance()) hud->DisablePlayerControlUis();
}

void PlayerController::Describe(platform::TypeBuilder<PlayerController>& t) {
    t.Operation("RemoveTargetPlayer", &PlayerController::RemoveTargetPlayer);
}

VELKOR_COMPONENT(PlayerController);

}  // namespace presentation
