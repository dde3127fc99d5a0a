#pragma once
// The scene's HUD controller: shows the bound character's state and what the server tells everyone
// (kill feed, the transient and the staying hint).
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/render/sprite.h"
#include "platform/ui/widgets.h"

namespace presentation {

class UIUpdater : public platform::Component {
public:
    static UIUpdater* Instance();

    platform::TemplateRef killInfoPrefab;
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

    void Awake() override;
    static void Describe(platform::TypeBuilder<UIUpdater>& t);

    platform::GameObject* nameTagTarget() const { return nameTagTarget_.get(); }

private:
    platform::Ref<platform::GameObject> _targetPlayer;
    platform::Ref<platform::GameObject> nameTagTarget_;
};

}  // namespace presentation
