#pragma once
// Binds the local view (camera, visible area, name tags, HUD, listener) to one character: the
// client's own with control, or another one while spectating; steps through characters on request
// and asks the server for a view when nothing is left to watch.
#include "platform/audio/audio_source.h"
#include "platform/net/rpc.h"
#include "platform/render/sprite_renderer.h"

namespace presentation {

class TeamSpriteChange;

class PlayerBinder : public platform::NetworkBehaviour {
public:
    platform::TemplateRef localPlayerComponentsPrefab;
    // Raised when this character is despawned (server and clients).
    platform::Event<platform::GameObject*> onPlayerDespawn;

    platform::ClientRpc<bool> BindPlayerClientRpc{this, "BindPlayerClientRpc", &PlayerBinder::BindPlayer};

    void BindPlayer(bool bindControl);
    static void UnbindPlayer();
    static bool IsBoundPlayer(const platform::GameObject* player);
    static platform::GameObject* BoundPlayer();
    static void BindNextTeamMate();
    static void BindNextAny();
    static void BindNext();
    static void TryBindNext();
    static void OnSpriteMaskInteractionChange(platform::SpriteMaskInteraction interaction);
    // Raised at the end of every binding with (previous, new) characters (per world).
    static platform::Event<platform::GameObject*, platform::GameObject*>& OnBoundPlayerChange();

    void Awake() override;
    void OnEnable() override;
    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;
    static void Describe(platform::TypeBuilder<PlayerBinder>& t);

private:
    platform::Ref<TeamSpriteChange> _teamSpriteChange;
    platform::Ref<platform::SpriteRenderer> _spriteRenderer;
};

}  // namespace presentation
