#pragma once
// The scene's HUD controller: shows the bound character's state and what the server tells everyone
// (kill feed, the transient and the staying hint).
#include <string>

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

    void NewKillInfo(std::string name1, std::string name2, platform::SpriteRef sprite);
    // Replaces the transient hint and restarts its display (its object is shown anew).
    void ServerHint(std::string text);
    // The staying hint line; an empty text clears it.
    void ServerHintStay(std::string text);

    void Awake() override;
    static void Describe(platform::TypeBuilder<UIUpdater>& t);
};

}  // namespace presentation
