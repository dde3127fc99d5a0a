/*
 * Declares the networked component that holds the two side sprites and the masking rule. Requests
 * and replies come in pairs: each server call is answered by the client call of the same stem,
 * aimed at the asking client. Other parts of the view can follow the result through the event.
 */
#pragma once
// Shows a character with its side's look, and decides on each client whether it is drawn
// everywhere or only inside the visible area.
#include "common/team.h"
#include "platform/net/network_variable.h"
#include "platform/net/rpc.h"
#include "platform/render/sprite_renderer.h"
#include "session/network_string.h"

namespace presentation {

class TeamSpriteChange : public platform::NetworkBehaviour {
public:
    platform::SpriteRef ctSprite;
    platform::SpriteRef tSprite;
    // Raised on every decision, even when the value is the same as before.
    platform::Event<platform::SpriteMaskInteraction> onSpriteMaskInteractionChange;

    bool VisibleSameTeam() const { return _visibleSameTeam; }
    // Changes the local value only; clients get the server's value when they call
    // UpdateVisibleServerRpc.
    void SetVisibleSameTeam(bool v) { _visibleSameTeam = v; }

    // Ownership is not required because every client asks about characters that belong to others.
    platform::ServerRpc<> UpdateTeamSpriteServerRpc{this, "UpdateTeamSpriteServerRpc",
                                                    &TeamSpriteChange::OnUpdateTeamSpriteServerRpc,
                                                    platform::RequireOwnership::No};
    platform::ServerRpc<> UpdateVisibleServerRpc{this, "UpdateVisibleServerRpc",
                                                 &TeamSpriteChange::OnUpdateVisibleServerRpc,
                                                 platform::RequireOwnership::No};
    platform::ClientRpc<common::Team> UpdateTeamSpriteClientRpc{
        this, "UpdateTeamSpriteClientRpc", &TeamSpriteChange::OnUpdateTeamSpriteClientRpc};
    platform::ClientRpc<common::Team, bool> UpdateVisibleClientRpc{
        this, "UpdateVisibleClientRpc", &TeamSpriteChange::OnUpdateVisibleClientRpc};

    void UpdateTeamSprite(common::Team team);
    void UpdateVisible(common::Team team);

    void Awake() override;
    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;
    static void Describe(platform::TypeBuilder<TeamSpriteChange>& t);

private:
    void OnUpdateTeamSpriteServerRpc(const platform::ServerRpcParams& p);
    void OnUpdateVisibleServerRpc(const platform::ServerRpcParams& p);
    void OnUpdateTeamSpriteClientRpc(common::Team team) { UpdateTeamSprite(team); }
    void OnUpdateVisibleClientRpc(common::Team team, bool visibleSameTeam);
    common::Team OwnerTeam() const;

    platform::Ref<platform::SpriteRenderer> _spriteRenderer;
    // Whether a character may be drawn outside the mask for its own side; a client's copy is
    // overwritten by the server's reply.
    bool _visibleSameTeam = false;
    platform::ListenerId teamListener_ = 0;
    // The record that teamListener_ belongs to; null when none was found at spawn.
    platform::Ref<platform::Component> teamRecord_;
};

}  // namespace presentation
