#pragma once
// The scene's HUD controller: shows the bound character's state and what the server tells everyone
// (kill feed, the transient and the staying hint).
#include <functional>
#include <string>
#include <vector>

#include "character/hud_controls.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/net/network_object.h"
#include "platform/render/camera.h"
#include "platform/render/sprite.h"
#include "platform/ui/widgets.h"
#include "presentation/hud_widgets.h"

namespace presentation {

class UIUpdater : public platform::Component {
public:
    static UIUpdater* Instance();

    platform::TemplateRef killInfoPrefab;
    // One hurt-direction mark; it fades and removes itself.
    platform::TemplateRef hurtHintPrefab;
    // Parent of the hurt marks.
    platform::Ref<platform::GameObject> gameplayPanel;
    platform::Ref<platform::GameObject> killInfos;
    platform::Ref<platform::Text> serverHint;
    platform::Ref<platform::Text> serverHintStay;
    platform::Ref<platform::Text> boundPlayerNameTag;
    // Widgets shown only while the client controls a character.
    std::vector<platform::Ref<platform::GameObject>> playerControlUis;

    void NewKillInfo(std::string name1, std::string name2, platform::SpriteRef sprite);
    // Replaces the transient hint and restarts its display (its object is shown anew).
    void ServerHint(std::string text);
    // The staying hint line; an empty text clears it.
    void ServerHintStay(std::string text);

    // The throw-force number turns red while the finger is over the cancel area.
    void OnCancelThrow(bool cancel);
    platform::Ref<platform::Text> throwForceText;
    platform::Ref<platform::Text> healthBarText;
    platform::Ref<platform::Text> ammoBarText;
    platform::Ref<ImageSetter> postureIcon;
    platform::Ref<ItemList> nadeList;
    platform::Ref<platform::Image> flashPanel;
    platform::Ref<platform::Image> ghostPanel;
    platform::Ref<ProgressBar> defuseProgressBar;
    platform::Ref<platform::GameObject> defuseButton;
    platform::Ref<platform::GameObject> corsshair;
    platform::Ref<platform::GameObject> healthBar;
    platform::Ref<platform::GameObject> ammoBar;
    platform::Ref<platform::Camera> ghostSpriteRenderCamera;
    // The action controls that the item in the controlled character's hand shows and hides.
    platform::Ref<platform::GameObject> reloadButton;
    platform::Ref<platform::GameObject> fireButton;
    platform::Ref<platform::GameObject> secondFireButton;
    platform::Ref<platform::GameObject> lookAtButton;
    platform::Ref<platform::GameObject> cancelArea;
    platform::Ref<platform::GameObject> cancelArea1;

    void OnHealthUpdate(float health);
    void OnAmmoUpdate(int32_t ammoLeft, int32_t backupAmmoLeft);
    // A mark pointing from the screen centre towards where the damage came from (the view turns
    // with the character); `offsetAngle` is measured counter-clockwise from the facing to the hurt
    // direction. The hit position is not used.
    void OnHurt(common::Vec2 hurtPosition, float offsetAngle);
    void OnSetGhostSprite(platform::SpriteRef sprite);
    void OnPostureUpdate(int32_t posture);
    void OnThrowingChange(bool throwing);
    void OnThrowForceChange(float throwForce);
    void OnItemTypeAdded(items::ItemTypeRef itemType);
    void OnItemTypeRemoved(items::ItemTypeRef itemType);
    void OnEquipItemType(items::ItemTypeRef itemType);
    void OnFlashEffectDegreeChanged(float degree);
    void OnGhostEffectDegreeChanged(float degree);
    void OnCanDefuseChange(bool canDefuse);
    void OnDefuseTimeChange(float defuseTime);
    void OnDefusedTimeChange(float defusedTime);
    void OnIsDefusingChange(bool defusing);
    void EnablePlayerControlUis();
    void DisablePlayerControlUis();
    // The character whose state the HUD shows, and its release.
    void SetPlayerObject(platform::GameObject* player);
    void RemoveTargetPlayer();
    void OnBoundPlayerChange(platform::GameObject* old, platform::GameObject* player);
    // The name of the character in the bound character's line of aim, over it on screen.
    void ShowNameTag(const std::string& nameStr, platform::GameObject* target);
    void HideNameTag();
    platform::Ref<platform::Text> nameTag;
    platform::GameObject* targetPlayer() const { return _targetPlayer.get(); }

    // The widget that shows one item control, or null.
    platform::GameObject* ControlObject(character::HudControl control) const;

    void Awake() override;
    // Follows the binder: the HUD shows whichever character the view is bound to.
    void Start() override;
    static void Describe(platform::TypeBuilder<UIUpdater>& t);

    platform::GameObject* nameTagTarget() const { return nameTagTarget_.get(); }

private:
    platform::Ref<platform::GameObject> _targetPlayer;
    platform::Ref<platform::NetworkObject> _targetPlayerNetworkObject;
    platform::Ref<platform::GameObject> nameTagTarget_;
    // Undoes every subscription SetPlayerObject made.
    std::vector<std::function<void()>> unsubscribe_;
};

}  // namespace presentation
