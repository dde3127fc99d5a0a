/*
 * Keeps a character's sprite and its masking in step with the owner's side, on each client
 * separately. On spawn a client listens to the owner's side and asks the server for the current
 * state; the server answers that client alone, and the answers end in UpdateTeamSprite and
 * UpdateVisible. When the local player's own side changes, the other characters ask again, since
 * their masking depends on it.
 */
#include "presentation/team_sprite_change.h"

#include "platform/core/world.h"
#include "session/player_info.h"
#include "session/rpc_targets.h"

namespace presentation {

using common::Team;
using platform::SpriteMaskInteraction;
using session::PlayerInfo;

void TeamSpriteChange::Awake() {
    _spriteRenderer = GetComponent<platform::SpriteRenderer>();
}

Team TeamSpriteChange::OwnerTeam() const {
    PlayerInfo* info = PlayerInfo::GetPlayerInfo(OwnerClientId());
    return info ? info->teamSide.Value() : Team::None;
}

void TeamSpriteChange::OnNetworkSpawn() {
    PlayerInfo* info = PlayerInfo::GetPlayerInfo(OwnerClientId());
    // The rest is display work, so a server without a client stops here.
    if (!IsClient()) return;
    // The owner's record normally exists before its character; without it there is no side to follow.
    if (info) {
        teamRecord_ = info;
        teamListener_ =
            info->teamSide.onValueChanged.Add([this](Team, Team team) { UpdateTeamSprite(team); }, life());
    }
    // The listener reports later changes only, so the present side and the visibility flag are
    // fetched explicitly.
    UpdateTeamSpriteServerRpc();
    UpdateVisibleServerRpc();
}

// Takes the listener off the same record it was added to, remembered in teamRecord_, without
// looking the owner up again.
void TeamSpriteChange::OnNetworkDespawn() {
    if (auto* info = static_cast<PlayerInfo*>(teamRecord_.get()))
        info->teamSide.onValueChanged.Remove(teamListener_);
    teamRecord_ = nullptr;
}

void TeamSpriteChange::OnUpdateTeamSpriteServerRpc(const platform::ServerRpcParams& p) {
    UpdateTeamSpriteClientRpc(OwnerTeam(),
                              common::Utils::GetClientRpcParamsForOneTargetClient(p.senderClientId));
}

void TeamSpriteChange::OnUpdateVisibleServerRpc(const platform::ServerRpcParams& p) {
    UpdateVisibleClientRpc(OwnerTeam(), _visibleSameTeam,
                           common::Utils::GetClientRpcParamsForOneTargetClient(p.senderClientId));
}

void TeamSpriteChange::OnUpdateVisibleClientRpc(Team team, bool visibleSameTeam) {
    _visibleSameTeam = visibleSameTeam;
    UpdateVisible(team);
}

// A side other than the two playing ones keeps the current sprite, but the masking is still
// decided.
void TeamSpriteChange::UpdateTeamSprite(Team team) {
    if (_spriteRenderer) {
        if (team == Team::Terrorist)
            _spriteRenderer->SetSprite(tSprite);
        else if (team == Team::CounterTerrorists)
            _spriteRenderer->SetSprite(ctSprite);
    }
    UpdateVisible(team);
    if (!IsOwner()) return;
    // The local side changed: every other character is decided again against it.
    for (TeamSpriteChange* other : world().FindObjectsOfType<TeamSpriteChange>(true))
        if (other != this && !other->IsOwner() && other->IsSpawned()) other->UpdateTeamSpriteServerRpc();
}

void TeamSpriteChange::UpdateVisible(Team team) {
    PlayerInfo* local = PlayerInfo::ClientInstance();
    Team l = local ? local->teamSide.Value() : Team::None;
    SpriteMaskInteraction m = SpriteMaskInteraction::VisibleInsideMask;
    // Drawn everywhere only if the flag is set and the sides match or the local side is None. With
    // the flag set, a local Terrorist sees Terrorists unmasked and CounterTerrorists only inside
    // the mask.
    if (_visibleSameTeam && (l == Team::None || team == l)) m = SpriteMaskInteraction::None;
    if (_spriteRenderer) _spriteRenderer->SetMaskInteraction(m);
    onSpriteMaskInteractionChange.Raise(m);
}

void TeamSpriteChange::Describe(platform::TypeBuilder<TeamSpriteChange>& t) {
    t.Field("ctSprite", &TeamSpriteChange::ctSprite)
        .Field("tSprite", &TeamSpriteChange::tSprite)
        .Field("_visibleSameTeam", &TeamSpriteChange::_visibleSameTeam)
        .EventField("onSpriteMaskInteractionChange", &TeamSpriteChange::onSpriteMaskInteractionChange);
}

VELKOR_COMPONENT(TeamSpriteChange);

}  // namespace presentation
