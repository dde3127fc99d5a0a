/*
 * Shows the state of the bound character on the HUD. Start listens for binding changes, and each
 * one goes to SetPlayerObject, which drops the previous character through RemoveTargetPlayer,
 * subscribes to the new one's components and stores an undo step per subscription. The handlers
 * then only write to widgets, testing them for null because a scene may leave them out. Kill lines
 * and hints come by a separate path, through notice hooks that look up the current instance when
 * called.
 */
#include "presentation/ui_updater.h"

#include "character/bomb_defusing.h"
#include "character/gun_fire.h"
#include "character/health_state_manage.h"
#include "character/nade_throw.h"
#include "character/posture_control.h"
#include "items/flash_effect.h"
#include "items/item_manage.h"
#include "items/item_type_loader.h"
#include "platform/core/world.h"
#include "presentation/kill_info.h"
#include "presentation/player_binder.h"
#include "session/network_notices.h"
#include "session/player_info.h"

namespace presentation {

UIUpdater* UIUpdater::Instance() {
    return platform::World::Current().Singleton<UIUpdater>();
}

void UIUpdater::Awake() {
    world().SetSingleton<UIUpdater>(this);
    // No character is controlled yet, so the controls start hidden until PlayerController enables
    // them.
    DisablePlayerControlUis();
    // The item components of the controlled character show and hide their controls through this;
    // a HUD that is gone leaves them unanswered.
    platform::Ref<UIUpdater> self(this);
    // The callback holds a reference object instead of a raw `this`, because it stays in the
    // world's HudControls and may be called after this HUD is gone.
    world().Get<character::HudControls>().setShown = [self](character::HudControl control, bool shown) {
        if (UIUpdater* hud = self.get())
            if (platform::GameObject* o = hud->ControlObject(control)) o->SetActive(shown);
    };
}

// Maps a control to its widget. The result is null for a widget that is not assigned as well as
// for a value outside the cases, and the caller skips both.
platform::GameObject* UIUpdater::ControlObject(character::HudControl control) const {
    using character::HudControl;
    switch (control) {
        case HudControl::fireButton:
            return fireButton.get();
        case HudControl::secondFireButton:
            return secondFireButton.get();
        case HudControl::reloadButton:
            return reloadButton.get();
        case HudControl::lookAtButton:
            return lookAtButton.get();
        case HudControl::cancelArea:
            return cancelArea.get();
        case HudControl::cancelArea1:
            return cancelArea1.get();
    }
    return nullptr;
}

// Subscribes before looking at the present state; a character bound earlier is then picked up by
// the direct call below.
void UIUpdater::Start() {
    PlayerBinder::OnBoundPlayerChange().Add(
        [this](platform::GameObject* old, platform::GameObject* player) { OnBoundPlayerChange(old, player); },
        life());
    // On a host the session starts in the same first frame, ahead of this Start: its own character
    // can be bound already, and that binding's notice has passed.
    if (platform::GameObject* bound = PlayerBinder::BoundPlayer()) SetPlayerObject(bound);
}

// Red while a release would cancel the throw, white otherwise; PlayerController calls this as the
// pointer enters and leaves the cancel area.
void UIUpdater::OnCancelThrow(bool cancel) {
    if (throwForceText) throwForceText->SetColor(cancel ? common::Color::Red() : common::Color::White());
}

// Follows control, not binding: PlayerController calls it for a character it takes over, so a
// merely watched character gets bars and crosshair without these.
void UIUpdater::EnablePlayerControlUis() {
    for (auto& o : playerControlUis)
        if (o) o->SetActive(true);
}

void UIUpdater::DisablePlayerControlUis() {
    for (auto& o : playerControlUis)
        if (o) o->SetActive(false);
}

namespace {
void Show(const platform::Ref<platform::GameObject>& o, bool shown) {
    if (o) o->SetActive(shown);
}
// Subscribes `fn` to an event of `source` and records how to take it off again (only while the
// source still exists: a destroyed character took its events with it).
template <typename Ev, typename Fn>
void Subscribe(std::vector<std::function<void()>>& undo, const platform::Component& source, Ev& ev,
               platform::LifeToken owner, Fn fn) {
    // The id is kept because it is the only handle by which this one listener can be removed
    // again.
    platform::ListenerId id = ev.Add(std::move(fn), std::move(owner));
    platform::LifeToken alive = source.life();
    // The event is captured by reference and lives inside the source component, so the life token
    // has to be tested before the event is touched.
    undo.push_back([&ev, id, alive] {
        if (alive->alive) ev.Remove(id);
    });
}
}  // namespace

// Moves the HUD to another character, or clears it when given null. Each component is optional,
// and its part of the HUD is simply not connected if the character lacks it.
void UIUpdater::SetPlayerObject(platform::GameObject* player) {
    // Runs even if the same character is passed again; otherwise its events would be subscribed
    // twice and each update handled twice.
    RemoveTargetPlayer();
    if (!player) return;
    Show(corsshair, true);
    Show(healthBar, true);
    Show(ammoBar, true);
    if (postureIcon) postureIcon->gameObject().SetActive(true);
    _targetPlayer = player;
    _targetPlayerNetworkObject = player->GetComponent<platform::NetworkObject>();
    auto& undo = unsubscribe_;
    const auto& me = life();
    if (auto* gun = player->GetComponent<character::GunFire>())
        Subscribe(undo, *gun, gun->onAmmoUpdate, me, [this](int32_t a, int32_t b) { OnAmmoUpdate(a, b); });
    if (auto* health = player->GetComponent<character::HealthStateManage>()) {
        Subscribe(undo, *health, health->onHealthUpdate, me, [this](float h) { OnHealthUpdate(h); });
        Subscribe(undo, *health, health->onHurtClientEffectSide, me,
                  [this](common::Vec2 position, float angle) { OnHurt(position, angle); });
        // The event tells of later changes only, so the current health is shown at once; the
        // posture below is treated the same way.
        OnHealthUpdate(health->CurrentHealth());
    }
    if (auto* posture = player->GetComponent<character::PostureControl>()) {
        Subscribe(undo, *posture, posture->onPostureChanged, me,
                  [this](character::PostureControl::Posture, character::PostureControl::Posture p) {
                      // Only the new posture matters here; it is passed as a number, which
                      // OnPostureUpdate maps to an icon.
                      OnPostureUpdate(static_cast<int32_t>(p));
                  });
        OnPostureUpdate(static_cast<int32_t>(posture->CurrentPosture()));
    }
    if (auto* nade = player->GetComponent<character::NadeThrow>()) {
        Subscribe(undo, *nade, nade->onThrowingChange, me, [this](bool t) { OnThrowingChange(t); });
        Subscribe(undo, *nade, nade->onThrowForceChange, me, [this](float f) { OnThrowForceChange(f); });
    }
    if (auto* inventory = player->GetComponent<items::ItemManage>()) {
        Subscribe(undo, *inventory, inventory->onItemTypeAddedClientSide, me,
                  [this](items::ItemTypeRef t) { OnItemTypeAdded(t); });
        Subscribe(undo, *inventory, inventory->onItemTypeRemovedClientSide, me,
                  [this](items::ItemTypeRef t) { OnItemTypeRemoved(t); });
        Subscribe(undo, *inventory, inventory->onEquipItemTypeClientSide, me,
                  [this](items::ItemTypeRef t) { OnEquipItemType(t); });
    }
    if (auto* flash = player->GetComponent<items::FlashEffect>()) {
        Subscribe(undo, *flash, flash->onFlashEffectDegreeChanged, me,
                  [this](float d) { OnFlashEffectDegreeChanged(d); });
        Subscribe(undo, *flash, flash->onGhostEffectDegreeChanged, me,
                  [this](float d) { OnGhostEffectDegreeChanged(d); });
        // Lends the HUD's camera to this character's flash effect; RemoveTargetPlayer takes it
        // back by setting null.
        flash->SetGhostSpriteRenderCamera(ghostSpriteRenderCamera.get());
    }
    // These events carry the old and the new value, and the listeners pass on only the new one.
    if (auto* defusing = player->GetComponent<character::BombDefusing>()) {
        Subscribe(undo, *defusing, defusing->onCanDefuseChange, me,
                  [this](bool, bool v) { OnCanDefuseChange(v); });
        Subscribe(undo, *defusing, defusing->onDefusedTimeChange, me,
                  [this](float, float v) { OnDefusedTimeChange(v); });
        Subscribe(undo, *defusing, defusing->onDefuseTimeChange, me,
                  [this](float, float v) { OnDefuseTimeChange(v); });
        Subscribe(undo, *defusing, defusing->onIsDefusingChange, me,
                  [this](bool, bool v) { OnIsDefusingChange(v); });
    }
}

// The listeners come off first, before the test for a character, so the undo list is emptied in
// any case and no event of the old character can write to the HUD during the reset.
void UIUpdater::RemoveTargetPlayer() {
    for (auto& undo : unsubscribe_) undo();
    unsubscribe_.clear();
    platform::GameObject* player = _targetPlayer.get();
    if (!player) return;
    if (auto* flash = player->GetComponent<items::FlashEffect>()) flash->SetGhostSpriteRenderCamera(nullptr);
    // Of the action controls only fire stays: a spectator fires to switch characters.
    Show(reloadButton, false);
    Show(fireButton, true);
    Show(secondFireButton, false);
    Show(lookAtButton, false);
    Show(cancelArea, false);
    Show(cancelArea1, false);
    Show(corsshair, false);
    Show(healthBar, false);
    Show(ammoBar, false);
    if (postureIcon) postureIcon->gameObject().SetActive(false);
    if (throwForceText) throwForceText->gameObject().SetActive(false);
    if (defuseProgressBar) defuseProgressBar->gameObject().SetActive(false);
    Show(defuseButton, false);
    // Clears the overlays by hand: with the listeners gone, a flash still fading on the old
    // character would otherwise stay on screen at its last strength.
    OnFlashEffectDegreeChanged(0);
    OnGhostEffectDegreeChanged(0);
    // The list is filled by added-item events, so entries of the previous character must not carry
    // over to the next.
    if (nadeList) nadeList->Clear();
    _targetPlayer = nullptr;
    _targetPlayerNetworkObject = nullptr;
}

// Colour and text are both set on each update, so the red of low health goes away again once
// HealthIsLow no longer holds.
void UIUpdater::OnHealthUpdate(float health) {
    if (!healthBarText) return;
    healthBarText->SetColor(HudFormat::HealthIsLow(health) ? common::Color::Red() : common::Color::White());
    healthBarText->SetText(HudFormat::Health(health));
}

void UIUpdater::OnAmmoUpdate(int32_t ammoLeft, int32_t backupAmmoLeft) {
    if (ammoBarText) ammoBarText->SetText(HudFormat::Ammo(ammoLeft, backupAmmoLeft));
}

void UIUpdater::OnHurt(common::Vec2, float offsetAngle) {
    // Marks are created only in a world that presents something; the prefab and the parent panel
    // are both needed.
    if (!hurtHintPrefab || !gameplayPanel || !world().presents()) return;
    platform::GameObject& mark = world().Instantiate(hurtHintPrefab, {}, 0, &gameplayPanel->transform());
    // The up direction is turned by the angle and then reversed: at an angle of 0 the mark's up is
    // (0, -1).
    mark.transform().SetUp(-common::Rotate(common::Vec2::Up(), offsetAngle));
}

void UIUpdater::OnSetGhostSprite(platform::SpriteRef sprite) {
    if (ghostPanel) ghostPanel->SetSprite(std::move(sprite));
}

void UIUpdater::OnPostureUpdate(int32_t posture) {
    if (!postureIcon) return;
    // Run: hidden; Walk: sprite 0; Squat: sprite 1.
    postureIcon->SetDisplay(posture != 0);
    // The sprite index is one less than the posture number: 1 uses sprite 0 and 2 uses sprite 1.
    // Posture 0 sets no sprite, as the icon is hidden.
    if (posture == 1) postureIcon->SetImageByIndex(0);
    if (posture == 2) postureIcon->SetImageByIndex(1);
}

void UIUpdater::OnThrowingChange(bool throwing) {
    if (throwForceText) throwForceText->gameObject().SetActive(throwing);
}

void UIUpdater::OnThrowForceChange(float throwForce) {
    if (throwForceText) throwForceText->SetText(HudFormat::ThrowForce(throwForce));
}

// Only nades are listed; other items and a null type are ignored, here and on removal.
void UIUpdater::OnItemTypeAdded(items::ItemTypeRef itemType) {
    if (nadeList && itemType && itemType->kind() == items::ItemType::Kind::Nade) nadeList->AddItem(itemType);
}

void UIUpdater::OnItemTypeRemoved(items::ItemTypeRef itemType) {
    if (nadeList && itemType && itemType->kind() == items::ItemType::Kind::Nade)
        nadeList->RemoveItem(itemType.get());
}

void UIUpdater::OnEquipItemType(items::ItemTypeRef itemType) {
    if (!nadeList) return;
    // Equipping anything but a nade, or nothing, passes null, so the list is told that no nade is
    // in hand.
    bool nade = itemType && itemType->kind() == items::ItemType::Kind::Nade;
    nadeList->HighLightItem(nade ? itemType.get() : nullptr);
}

void UIUpdater::OnFlashEffectDegreeChanged(float degree) {
    if (flashPanel) flashPanel->SetAlpha(degree);
}

void UIUpdater::OnGhostEffectDegreeChanged(float degree) {
    if (ghostPanel) ghostPanel->SetAlpha(degree);
}

// The button appears only for the client's own character on the CounterTerrorists side. A watched
// player who can defuse does not bring it up, since the button would do nothing for a spectator.
void UIUpdater::OnCanDefuseChange(bool canDefuse) {
    platform::GameObject* player = _targetPlayer.get();
    if (!player) return;
    auto* character = player->GetComponent<platform::NetworkBehaviour>();
    session::PlayerInfo* owner = session::PlayerInfo::GetPlayerInfo(player);
    if (character && character->IsOwner() && owner &&
        owner->teamSide.Value() == common::Team::CounterTerrorists)
        Show(defuseButton, canDefuse);
}

// Sets the full length of the bar, while OnDefusedTimeChange sets how far it has filled: with 10
// as the maximum and 4 as the value it stands at 4 of 10.
void UIUpdater::OnDefuseTimeChange(float defuseTime) {
    if (defuseProgressBar) defuseProgressBar->SetMaxValue(defuseTime);
}

void UIUpdater::OnDefusedTimeChange(float defusedTime) {
    if (defuseProgressBar) defuseProgressBar->SetValue(defusedTime);
}

void UIUpdater::OnIsDefusingChange(bool defusing) {
    if (defuseProgressBar) defuseProgressBar->gameObject().SetActive(defusing);
}

// Points the single shared tag at a target, replacing the one before. Text and target are set
// before the tag is activated, so it does not come up with the previous name.
void UIUpdater::ShowNameTag(const std::string& nameStr, platform::GameObject* target) {
    platform::Text* tag = nameTag.get();
    if (!tag) return;
    tag->SetText(nameStr);
    nameTagTarget_ = target;
    // Following the target is optional: without this component the tag still shows the name but is
    // not given a position to track.
    if (auto* sync = tag->GetComponent<SyncPositionWithSceneObject>()) sync->target = target;
    tag->gameObject().SetActive(true);
}

void UIUpdater::HideNameTag() {
    if (platform::Text* tag = nameTag.get()) tag->gameObject().SetActive(false);
    // Cleared even when there is no tag widget, so no stale target is remembered.
    nameTagTarget_ = nullptr;
}

void UIUpdater::OnBoundPlayerChange(platform::GameObject*, platform::GameObject* player) {
    SetPlayerObject(player);
}

void UIUpdater::NewKillInfo(std::string name1, std::string name2, platform::SpriteRef sprite) {
    // A line of the feed is only read by a person; the notice itself went to its listeners already.
    if (!killInfoPrefab || !killInfos || !world().presents()) return;
    // Each kill gets a line of its own under killInfos, so several can be shown together.
    platform::GameObject& line = world().Instantiate(killInfoPrefab, {}, 0, &killInfos->transform());
    // The strings and the sprite are moved from, so they must not be used after this call.
    if (auto* k = line.GetComponentInChildren<KillInfo>(true))
        k->SetInfo(std::move(name1), std::move(name2), std::move(sprite));
}

// Shows a passing hint; an empty text is handled like any other.
void UIUpdater::ServerHint(std::string text) {
    platform::Text* t = serverHint.get();
    if (!t) return;
    t->SetText(std::move(text));
    // Switching off and on makes the object go through activation again, even if an earlier hint
    // is still showing.
    t->gameObject().SetActive(false);
    t->gameObject().SetActive(true);
}

// Replaces the text only and leaves the active state alone, unlike ServerHint.
void UIUpdater::ServerHintStay(std::string text) {
    if (serverHintStay) serverHintStay->SetText(std::move(text));
}

// Registers widgets and operations under string names. These strings are separate from the member
// names, so renaming a member does not rename its entry, and both have to be changed together.
void UIUpdater::Describe(platform::TypeBuilder<UIUpdater>& t) {
    t.Field("killInfoPrefab", &UIUpdater::killInfoPrefab)
        .Field("hurtHintPrefab", &UIUpdater::hurtHintPrefab)
        .Field("gameplayPanel", &UIUpdater::gameplayPanel)
        .Field("reloadButton", &UIUpdater::reloadButton)
        .Field("fireButton", &UIUpdater::fireButton)
        .Field("secondFireButton", &UIUpdater::secondFireButton)
        .Field("lookAtButton", &UIUpdater::lookAtButton)
        .Field("cancelArea", &UIUpdater::cancelArea)
        .Field("cancelArea1", &UIUpdater::cancelArea1)
        .Field("killInfos", &UIUpdater::killInfos)
        .Field("serverHint", &UIUpdater::serverHint)
        .Field("serverHintStay", &UIUpdater::serverHintStay)
        .Field("boundPlayerNameTag", &UIUpdater::boundPlayerNameTag)
        .Field("nameTag", &UIUpdater::nameTag)
        .Field("throwForceText", &UIUpdater::throwForceText)
        .Field("healthBarText", &UIUpdater::healthBarText)
        .Field("ammoBarText", &UIUpdater::ammoBarText)
        .Field("postureIcon", &UIUpdater::postureIcon)
        .Field("nadeList", &UIUpdater::nadeList)
        .Field("flashPanel", &UIUpdater::flashPanel)
        .Field("ghostPanel", &UIUpdater::ghostPanel)
        .Field("defuseProgressBar", &UIUpdater::defuseProgressBar)
        .Field("defuseButton", &UIUpdater::defuseButton)
        .Field("corsshair", &UIUpdater::corsshair)
        .Field("healthBar", &UIUpdater::healthBar)
        .Field("ammoBar", &UIUpdater::ammoBar)
        .Field("ghostSpriteRenderCamera", &UIUpdater::ghostSpriteRenderCamera)
        .Field("playerControlUis", &UIUpdater::playerControlUis)
        .Operation("EnablePlayerControlUis", &UIUpdater::EnablePlayerControlUis)
        .Operation("DisablePlayerControlUis", &UIUpdater::DisablePlayerControlUis)
        .Operation("RemoveTargetPlayer", &UIUpdater::RemoveTargetPlayer)
        .Operation("ServerHint", &UIUpdater::ServerHint)
        .Operation("ServerHintStay", &UIUpdater::ServerHintStay)
        .Operation("OnSetGhostSprite", &UIUpdater::OnSetGhostSprite)
        .Operation("OnCancelThrow", &UIUpdater::OnCancelThrow)
        .Operation("HideNameTag", &UIUpdater::HideNameTag);
}

VELKOR_COMPONENT(UIUpdater);

namespace {
// The notices that arrive at a client show on its HUD.
[[maybe_unused]] const bool kNoticeHooksInstalled = [] {
    // Runs once during static initialization, when no HUD needs to exist yet; hence each hook asks
    // for the instance at the time of the call and drops the notice if there is none.
    auto& hooks = session::NoticeHooks::Get();
    hooks.showKillInfo = [](const std::string& name1, const std::string& name2,
                            const std::string& itemTypeId) {
        const items::ItemType* kind = items::ItemTypeLoader::GetItemType(itemTypeId);
        if (!kind) return;  // not in this client's catalogue: nothing to show for it
        // The notice carries only the item's id; the sprite comes from the client's own catalogue.
        if (auto* hud = UIUpdater::Instance()) hud->NewKillInfo(name1, name2, kind->sprite);
    };
    hooks.showHint = [](const std::string& text) {
        if (auto* hud = UIUpdater::Instance()) hud->ServerHint(text);
    };
    hooks.showStayingHint = [](const std::string& text) {
        if (auto* hud = UIUpdater::Instance()) hud->ServerHintStay(text);
    };
    // The value itself has no use; initializing the constant is what makes the lambda run.
    return true;
}();
}  // namespace

}  // namespace presentation
