/*
 * Declares the single controller per world that stands between input sources and the controlled
 * character. It holds references to the target's components, which SetTargetPlayer fills, and a
 * few held-button flags that outlive a single call. The entry points can be called directly or by
 * name through Describe, and the handlers reduce device events to the same calls, so both sources
 * share the flags and the checks.
 */
#pragma once
// Turns local input into commands for the character the view is bound to with control: the plain
// entry points (on-screen controls, bots) and their input-action twins (keyboard, mouse, gamepad).
#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/input/input_system.h"

namespace character {
class MovementControl;
class PostureControl;
class GunFire;
class ColdWeaponControl;
class NadeThrow;
class BombDefusing;
}  // namespace character
namespace items {
class ItemManage;
}
namespace menus {
class MouseHider;
}

namespace presentation {

class FollowCamera2D;

class PlayerController : public platform::Component {
public:
    static PlayerController* Instance();

    // Used for zooming only; without it zoom input is ignored.
    platform::Ref<FollowCamera2D> followCamera2D;
    // Factor from horizontal input to the amount passed to Rotate: an input of 30 becomes 3.
    float rotateSensitivity = 0.1f;
    float throwForceControlSensitivity = 1;
    platform::Ref<platform::GameObject> gameMenu;
    // Its active state decides whether game input is accepted at all; leaving it unset counts as
    // open.
    platform::Ref<platform::GameObject> gamePlayPanel;
    platform::Ref<menus::MouseHider> mouseHider;

    void SetTargetPlayer(platform::GameObject* player);
    void RemoveTargetPlayer();
    // Null while no character is controlled, which includes spectating.
    platform::GameObject* targetPlayer() const { return _targetPlayer.get(); }

    // Plain entry points.
    void OnMove(common::Vec2 moveInput);
    void OnRotate(common::Vec2 delta);
    // Uses only z as the horizontal part; y is passed as 0, so this form adds nothing to the throw
    // force.
    void OnRotate3(common::Vec3 rotation) { OnRotate(common::Vec2(rotation.z, 0)); }
    // The posture setters just store the flag; the component hears of it at the next Update, and
    // only with the panel open and a target set.
    void OnPostureWalk(bool walk) { _postureWalkDown = walk; }
    void OnPostureSquat(bool squat) { _postureSquatDown = squat; }
    void OnStickStageChange(int32_t oldValue, int32_t newValue);
    void OnFire(bool firing);
    void OnSecondFire(bool firing);
    void OnEquipMainWeapon();
    void OnEquipSecondWeapon();
    void OnEquipColdWeapon();
    void OnEquipNade();
    void OnReload();
    void OnLookAt();
    void OnCancelAreaEnter();
    void OnCancelAreaExit();
    void OnDefuse(bool defusing);
    void OpenGameMenu();

    // Input-action twins.
    void OnMoveAction(const platform::InputActionContext& c);
    void OnRotateAction(const platform::InputActionContext& c);
    void OnPostureWalkAction(const platform::InputActionContext& c);
    void OnPostureSquatAction(const platform::InputActionContext& c);
    void OnFireAction(const platform::InputActionContext& c);
    void OnSecondFireAction(const platform::InputActionContext& c);
    void OnZoomAction(const platform::InputActionContext& c);
    void OnEquipAction(const platform::InputActionContext& c, void (PlayerController::*equip)());
    void OnReloadAction(const platform::InputActionContext& c);
    void OnLookAtAction(const platform::InputActionContext& c);
    void OnDefuseAction(const platform::InputActionContext& c);

    void Awake() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<PlayerController>& t);

private:
    bool PanelOpen() const;
    // The guard for every component reference below: those are not cleared on release, so they
    // mean something only while this is true.
    bool Target() const { return static_cast<bool>(_targetPlayer); }
    // Mouse input counts only while the game holds the cursor.
    bool MousePasses(const platform::InputActionContext& c) const;
    static float ServerTime();

    // Set and cleared together with the HUD's player controls, in SetTargetPlayer and
    // RemoveTargetPlayer.
    platform::Ref<platform::GameObject> _targetPlayer;
    platform::Ref<character::MovementControl> characterMovementControl;
    platform::Ref<items::ItemManage> itemManage;
    platform::Ref<character::PostureControl> postureControl;
    platform::Ref<character::GunFire> gunFire;
    platform::Ref<character::ColdWeaponControl> coldWeaponControl;
    platform::Ref<character::NadeThrow> nadeThrow;
    platform::Ref<character::BombDefusing> bombDefusing;
    // Both posture flags may be set at once; Update picks squat then.
    bool _postureWalkDown = false;
    bool _postureSquatDown = false;
    // True while the pointer is in a cancel area; read when a throw is released.
    bool _cancel = false;
};

}  // namespace presentation
