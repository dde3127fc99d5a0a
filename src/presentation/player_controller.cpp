/*
 * Routes local input to the components of one controlled character. Awake connects named input
 * actions to the handlers; these filter by device and phase, then mostly hand over to the plain
 * entry points, which check the target, and usually the open game panel, before calling a
 * component. Posture takes another path: handlers only set flags, and Update applies them.
 * SetTargetPlayer has to run before commands reach a character, and RemoveTargetPlayer closes that
 * path again by clearing the target reference.
 */
#include "presentation/player_controller.h"

#include "character/bomb_defusing.h"
#include "character/cold_weapon_control.h"
#include "character/gun_fire.h"
#include "character/lag_compensation.h"
#include "character/movement_control.h"
#include "character/nade_throw.h"
#include "character/posture_control.h"
#include "items/item_manage.h"
#include "menus/mouse_hider.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "presentation/camera_follow.h"
#include "presentation/player_binder.h"
#include "presentation/ui_updater.h"

namespace presentation {

using platform::InputActionContext;
using Posture = character::PostureControl::Posture;

PlayerController* PlayerController::Instance() {
    return platform::World::Current().Singleton<PlayerController>();
}

// Registers this object as the world's controller, which is what Instance() returns, and then
// connects the input actions. The callbacks capture a raw `this`, so they are registered together
// with life() to tie them to this component's lifetime.
void PlayerController::Awake() {
    world().SetSingleton<PlayerController>(this);
    auto& input = world().Get<platform::InputSystem>();
    // Wraps a member function pointer as a listener; the handler itself sorts out the started and
    // canceled phases.
    auto on = [&](const char* action, void (PlayerController::*fn)(const InputActionContext&)) {
        input.Action(action).Add([this, fn](const InputActionContext& c) { (this->*fn)(c); }, life());
    };
    on("Move", &PlayerController::OnMoveAction);
    on("Rotate", &PlayerController::OnRotateAction);
    on("Walk", &PlayerController::OnPostureWalkAction);
    on("Squat", &PlayerController::OnPostureSquatAction);
    on("Fire", &PlayerController::OnFireAction);
    on("SecondFire", &PlayerController::OnSecondFireAction);
    on("Zoom", &PlayerController::OnZoomAction);
    on("Reload", &PlayerController::OnReloadAction);
    on("LookAt", &PlayerController::OnLookAtAction);
    on("Defuse", &PlayerController::OnDefuseAction);
    // The equip methods take no context, so they go through OnEquipAction, which applies one
    // shared set of checks before calling the method passed here.
    auto equip = [&](const char* action, void (PlayerController::*fn)()) {
        input.Action(action).Add([this, fn](const InputActionContext& c) { OnEquipAction(c, fn); }, life());
    };
    equip("EquipMainWeapon", &PlayerController::OnEquipMainWeapon);
    equip("EquipSecondWeapon", &PlayerController::OnEquipSecondWeapon);
    equip("EquipColdWeapon", &PlayerController::OnEquipColdWeapon);
    equip("EquipNade", &PlayerController::OnEquipNade);
    input.Action("OpenGameMenu")
        .Add(
            [this](const InputActionContext& c) {
                // Reacts to the press alone; without this test the later phases of the same key
                // press would call OpenGameMenu too.
                if (c.started()) OpenGameMenu();
            },
            life());
}

// A missing panel counts as open, while an assigned one has to be active in the hierarchy, so
// hiding a parent of it also closes the game controls.
bool PlayerController::PanelOpen() const {
    // Without a panel in the scene (a headless bot) the game controls are always in front.
    return !gamePlayPanel || gamePlayPanel->activeInHierarchy();
}

// Other devices pass regardless of the cursor. A mouse event passes only with the cursor locked,
// so a click on a menu button does not also fire the gun.
bool PlayerController::MousePasses(const InputActionContext& c) const {
    return c.device != platform::InputDevice::Mouse || world().Get<platform::InputSystem>().cursor.locked;
}

// Gives the time stamp sent along with the cold weapon attacks, converted to the float wire
// format; it is 0 when the world has no network manager.
float PlayerController::ServerTime() {
    auto* nm = platform::World::Current().Find<platform::NetworkManager>();
    return nm ? character::ToWireTime(nm->ServerTime()) : 0.0f;
}

// Switches control to another character. The old one is released first, so passing null amounts to
// RemoveTargetPlayer. Components that the character lacks leave a null reference, which is why the
// entry points test each one before use.
void PlayerController::SetTargetPlayer(platform::GameObject* player) {
    RemoveTargetPlayer();
    if (!player) return;
    _targetPlayer = player;
    characterMovementControl = player->GetComponent<character::MovementControl>();
    postureControl = player->GetComponent<character::PostureControl>();
    gunFire = player->GetComponent<character::GunFire>();
    itemManage = player->GetComponent<items::ItemManage>();
    coldWeaponControl = player->GetComponent<character::ColdWeaponControl>();
    nadeThrow = player->GetComponent<character::NadeThrow>();
    bombDefusing = player->GetComponent<character::BombDefusing>();
    if (auto* hud = UIUpdater::Instance()) hud->EnablePlayerControlUis();
    // The mouse hider assigned in the field wins; the shared instance is the fallback, and having
    // neither is accepted.
    menus::MouseHider* mouse = mouseHider ? mouseHider.get() : menus::MouseHider::Instance();
    if (mouse) mouse->HideMouse();
}

// Does nothing without a target, so repeated calls are harmless. The component references keep
// their old values here, so code using them must test Target() first and not rely on the component
// reference alone.
void PlayerController::RemoveTargetPlayer() {
    if (!_targetPlayer) return;
    _targetPlayer = nullptr;
    if (auto* hud = UIUpdater::Instance()) hud->DisablePlayerControlUis();
}

void PlayerController::Update() {
    if (!PanelOpen() || !Target() || !postureControl) return;
    // Squat outranks walk: with both flags set the result is Squat, with walk alone Walk, and with
    // neither Run. Because this is decided anew on each update, releasing squat while walk is
    // still held falls back to Walk.
    postureControl->SetCurrentPosture(_postureSquatDown  ? Posture::Squat
                                      : _postureWalkDown ? Posture::Walk
                                                         : Posture::Run);
}

// ---------------------------------------------------------------- plain entry points

void PlayerController::OnMove(common::Vec2 moveInput) {
    if (PanelOpen() && Target() && characterMovementControl) characterMovementControl->Move(moveInput);
}

// One movement drives two things: x turns the character and y changes the throw force. With the
// default sensitivities a delta of (20, 3) gives Rotate(2) and ChangeThrowForce(3).
void PlayerController::OnRotate(common::Vec2 delta) {
    if (!PanelOpen() || !Target()) return;
    if (characterMovementControl) characterMovementControl->Rotate(delta.x * rotateSensitivity);
    if (nadeThrow) nadeThrow->ChangeThrowForce(delta.y * throwForceControlSensitivity);
}

// Clears the squat flag whenever the stick enters or leaves stage 0: 0 to 1 and 2 to 0 both clear
// it, while 1 to 2 keeps it.
void PlayerController::OnStickStageChange(int32_t oldValue, int32_t newValue) {
    if (oldValue == 0 || newValue == 0) _postureSquatDown = false;
}

// Handles both the press and the release of the main fire control. The gun, nade and cold weapon
// components are all told if present; no check is made here of which item is in hand.
void PlayerController::OnFire(bool firing) {
    if (!PanelOpen()) return;
    // Must come before the target check: a spectator controls no character, and this press is how
    // the view moves on to another one.
    if (firing) PlayerBinder::TryBindNext();
    if (!Target()) return;
    if (firing) {
        if (gunFire) gunFire->PullTrigger();
        if (nadeThrow) nadeThrow->StartThrow();
    } else {
        if (gunFire) gunFire->ReleaseTrigger();
        if (nadeThrow) {
            // The cancel flag is read at release, not at press, so a throw can still be called
            // off, or taken up again, while the button is held.
            if (_cancel)
                nadeThrow->CancelThrow();
            else
                nadeThrow->Throw(0);
        }
    }
    if (coldWeaponControl) coldWeaponControl->AttackServerRpc(firing, ServerTime());
}

// Differs from OnFire in passing 1 instead of 0 to Throw, in sending the hard attack, and in
// leaving both the gun and the switching of spectated characters alone.
void PlayerController::OnSecondFire(bool firing) {
    if (!PanelOpen() || !Target()) return;
    if (nadeThrow) {
        if (firing)
            nadeThrow->StartThrow();
        else if (_cancel)
            nadeThrow->CancelThrow();
        else
            nadeThrow->Throw(1);
    }
    if (coldWeaponControl) coldWeaponControl->HardAttackServerRpc(firing, ServerTime());
}

// The four equip methods check the target and the inventory but not the panel; for input actions
// OnEquipAction adds the panel check.
void PlayerController::OnEquipMainWeapon() {
    if (Target() && itemManage) itemManage->EquipMainWeaponServerRpc();
}
void PlayerController::OnEquipSecondWeapon() {
    if (Target() && itemManage) itemManage->EquipSecondWeaponServerRpc();
}
void PlayerController::OnEquipColdWeapon() {
    if (Target() && itemManage) itemManage->EquipColdWeaponServerRpc();
}
void PlayerController::OnEquipNade() {
    if (Target() && itemManage) itemManage->EquipNadeServerRpc();
}

void PlayerController::OnReload() {
    if (Target() && PanelOpen() && gunFire) gunFire->ReloadServerRpc();
}

void PlayerController::OnLookAt() {
    if (PanelOpen() && Target() && coldWeaponControl) coldWeaponControl->LookAtServerRpc();
}

// Only records the wish to cancel and recolours the force text through the HUD; the throw itself
// goes on until OnFire or OnSecondFire gets the release.
void PlayerController::OnCancelAreaEnter() {
    _cancel = true;
    if (auto* hud = UIUpdater::Instance()) hud->OnCancelThrow(true);
}

void PlayerController::OnCancelAreaExit() {
    _cancel = false;
    if (auto* hud = UIUpdater::Instance()) hud->OnCancelThrow(false);
}

void PlayerController::OnDefuse(bool defusing) {
    if (!PanelOpen() || !Target() || !bombDefusing) return;
    if (defusing)
        bombDefusing->StartDefuseServerRpc();
    else
        bombDefusing->StopDefuseServerRpc();
}

// The panel test makes a second call do nothing once an assigned panel has been hidden.
void PlayerController::OpenGameMenu() {
    if (!PanelOpen()) return;
    menus::MouseHider* mouse = mouseHider ? mouseHider.get() : menus::MouseHider::Instance();
    if (mouse) mouse->ShowMouse();
    if (gamePlayPanel) gamePlayPanel->SetActive(false);
    if (gameMenu) gameMenu->SetActive(true);
    // With the panel hidden OnFire and OnSecondFire ignore the release, so a throw begun before
    // the menu opened has to be ended here.
    if (Target() && nadeThrow) nadeThrow->CancelThrow();
}

// ---------------------------------------------------------------- input-action twins

void PlayerController::OnMoveAction(const InputActionContext& c) {
    // A canceled action counts as a zero vector, whatever value the context still holds.
    OnMove(c.canceled() ? common::Vec2() : c.ReadVector2());
}

void PlayerController::OnRotateAction(const InputActionContext& c) {
    if (!MousePasses(c)) return;
    common::Vec2 v = c.canceled() ? common::Vec2() : c.ReadVector2();
    // Flips the sign of x and keeps y: a reading of (5, 2) reaches OnRotate as (-5, 2).
    OnRotate({-v.x, v.y});
}

void PlayerController::OnPostureWalkAction(const InputActionContext& c) {
    if (c.started())
        _postureWalkDown = true;
    else if (c.canceled())
        _postureWalkDown = false;
}

// Started sets the flag and canceled clears it; other phases leave it as it is, so the posture
// holds for as long as the key does.
void PlayerController::OnPostureSquatAction(const InputActionContext& c) {
    if (c.started())
        _postureSquatDown = true;
    else if (c.canceled())
        _postureSquatDown = false;
}

void PlayerController::OnFireAction(const InputActionContext& c) {
    if (!MousePasses(c)) return;
    if (c.started())
        OnFire(true);
    else if (c.canceled())
        OnFire(false);
}

void PlayerController::OnSecondFireAction(const InputActionContext& c) {
    if (!MousePasses(c)) return;
    if (c.started())
        OnSecondFire(true);
    else if (c.canceled())
        OnSecondFire(false);
}

// Zoom acts on the camera rather than a character, so it needs no target and works while
// spectating too.
void PlayerController::OnZoomAction(const InputActionContext& c) {
    if (!MousePasses(c) || !PanelOpen()) return;
    FollowCamera2D* follow = followCamera2D.get();
    if (follow) follow->Zoom(c.canceled() ? 0.0f : c.ReadFloat());
}

// Checks device, panel, phase and target in one place, then calls the equip method given at
// registration.
void PlayerController::OnEquipAction(const InputActionContext& c, void (PlayerController::*equip)()) {
    if (!MousePasses(c) || !PanelOpen() || !c.started() || !Target()) return;
    (this->*equip)();
}

void PlayerController::OnReloadAction(const InputActionContext& c) {
    if (MousePasses(c) && c.started()) OnReload();
}

void PlayerController::OnLookAtAction(const InputActionContext& c) {
    if (c.started()) OnLookAt();
}

void PlayerController::OnDefuseAction(const InputActionContext& c) {
    if (!MousePasses(c)) return;
    if (c.started())
        OnDefuse(true);
    else if (c.canceled())
        OnDefuse(false);
}

// Registers the fields and operations under string names. OnRotate is entered twice, once for the
// two-component form and once for OnRotate3, so callers by name can pass either vector type.
void PlayerController::Describe(platform::TypeBuilder<PlayerController>& t) {
    t.Field("followCamera2D", &PlayerController::followCamera2D)
        .Field("rotateSensitivity", &PlayerController::rotateSensitivity)
        .Field("throwForceControlSensitivity", &PlayerController::throwForceControlSensitivity)
        .Field("gameMenu", &PlayerController::gameMenu)
        .Field("gamePlayPanel", &PlayerController::gamePlayPanel)
        .Field("mouseHider", &PlayerController::mouseHider)
        .Operation("OnMove", &PlayerController::OnMove)
        .Operation("OnRotate", &PlayerController::OnRotate)
        .Operation("OnRotate", &PlayerController::OnRotate3)
        .Operation("OnStickStageChange", &PlayerController::OnStickStageChange)
        .Operation("OnPostureWalk", &PlayerController::OnPostureWalk)
        .Operation("OnPostureSquat", &PlayerController::OnPostureSquat)
        .Operation("OnFire", &PlayerController::OnFire)
        .Operation("OnSecondFire", &PlayerController::OnSecondFire)
        .Operation("OnEquipMainWeapon", &PlayerController::OnEquipMainWeapon)
        .Operation("OnEquipSecondWeapon", &PlayerController::OnEquipSecondWeapon)
        .Operation("OnEquipColdWeapon", &PlayerController::OnEquipColdWeapon)
        .Operation("OnEquipNade", &PlayerController::OnEquipNade)
        .Operation("OnReload", &PlayerController::OnReload)
        .Operation("OnLookAt", &PlayerController::OnLookAt)
        .Operation("OnCancelAreaEnter", &PlayerController::OnCancelAreaEnter)
        .Operation("OnCancelAreaExit", &PlayerController::OnCancelAreaExit)
        .Operation("OnDefuse", &PlayerController::OnDefuse)
        .Operation("OpenGameMenu", &PlayerController::OpenGameMenu)
        .Operation("RemoveTargetPlayer", &PlayerController::RemoveTargetPlayer);
}

VELKOR_COMPONENT(PlayerController);

}  // namespace presentation
