// Team looks and the mask decision across a server and three clients.
#include <gtest/gtest.h>

#include "integration/harness/harness.h"
#include "integration/presentation/session_game.h"
#include "presentation/team_sprite_change.h"
#include "session/network_starter.h"
#include "session/player_info.h"

using common::Team;
using nettest::Harness;
using nettest::Peer;
using platform::SpriteMaskInteraction;
using platform::World;
using presentation::TeamSpriteChange;
using session::PlayerInfo;

namespace {

// Checks, on each client's own copy of a character, which side's sprite it draws and whether the
// mask clips it. Sides are written on the server and given time to travel, then one character per
// client is spawned there. Mask and Sprite read the outcome from the viewing client's world, so
// the tests cover replication as well as the decision.
struct Match : presentationtest::SessionGame {
    // Network ids in the order of clients, so characters[i] belongs to clients[i]; a second
    // SpawnCharacters would append, leaving the low indices on the first set.
    std::vector<uint64_t> characters;

    explicit Match(int n) : SessionGame(n) {}
    void SetTeam(Peer& c, Team t) {
        World::Scope s(server->world());
        PlayerInfo::GetPlayerInfo(c.clientId())->teamSide.SetValue(t);
    }
    void SpawnCharacters(bool visibleSameTeam) {
        World::Scope s(server->world());
        for (Peer* c : clients) {
            auto& o = (*server)->Instantiate("templates/test/team_character.json");
            // Set before the spawn, so the flag is already in place when the character goes onto
            // the network.
            o.GetComponent<TeamSpriteChange>()->SetVisibleSameTeam(visibleSameTeam);
            auto* no = o.GetComponent<platform::NetworkObject>();
            no->SpawnAsPlayerObject(c->clientId());
            characters.push_back(no->NetworkObjectId());
        }
        h.Advance(0.5);
    }
    // How `viewer` draws the character of client `i`.
    SpriteMaskInteraction Mask(Peer& viewer, size_t i) {
        auto* t = viewer.Find<TeamSpriteChange>(characters.at(i));
        // No test expects VisibleOutsideMask, so a character the viewer lacks fails the check
        // instead of passing for a real decision.
        return t ? t->GetComponent<platform::SpriteRenderer>()->maskInteraction
                 : SpriteMaskInteraction::VisibleOutsideMask;
    }
    std::string Sprite(Peer& viewer, size_t i) {
        auto* t = viewer.Find<TeamSpriteChange>(characters.at(i));
        return t ? t->GetComponent<platform::SpriteRenderer>()->sprite->path() : "";
    }
};

}  // namespace

TEST(TeamSpriteChange, FreeRespawnCharactersAreDrawnOnlyInsideTheMaskTeammatesIncluded) {
    Match m(3);
    m.SetTeam(*m.clients[0], Team::CounterTerrorists);
    m.SetTeam(*m.clients[1], Team::Terrorist);
    m.SetTeam(*m.clients[2], Team::CounterTerrorists);
    m.h.Advance(0.2);
    m.SpawnCharacters(false);
    Peer& a = *m.clients[0];
    // Client 1 is an enemy of a and client 2 a teammate; with the flag false both get the same
    // mask.
    EXPECT_EQ(m.Mask(a, 1), SpriteMaskInteraction::VisibleInsideMask);
    EXPECT_EQ(m.Mask(a, 2), SpriteMaskInteraction::VisibleInsideMask);
    EXPECT_EQ(m.Sprite(a, 1), "sprites/characters/t.svg");
    EXPECT_EQ(m.Sprite(a, 2), "sprites/characters/ct.svg");
}

TEST(TeamSpriteChange, RetakeTeammatesAreDrawnEverywhereAndASideSwitchDecidesAgain) {
    Match m(3);
    m.SetTeam(*m.clients[0], Team::CounterTerrorists);
    m.SetTeam(*m.clients[1], Team::Terrorist);
    m.SetTeam(*m.clients[2], Team::CounterTerrorists);
    m.h.Advance(0.2);
    m.SpawnCharacters(true);
    Peer& a = *m.clients[0];
    EXPECT_EQ(m.Mask(a, 1), SpriteMaskInteraction::VisibleInsideMask);
    EXPECT_EQ(m.Mask(a, 2), SpriteMaskInteraction::None);

    m.SetTeam(a, Team::Terrorist);
    // The new side has to travel first, hence the wait. Client 1 is now a's teammate and client 2
    // its enemy, so the two masks swap.
    ASSERT_TRUE(m.h.RunUntil([&] { return m.Mask(a, 1) == SpriteMaskInteraction::None; }));
    EXPECT_EQ(m.Mask(a, 2), SpriteMaskInteraction::VisibleInsideMask);
    EXPECT_EQ(m.Sprite(*m.clients[1], 0), "sprites/characters/t.svg");
}

TEST(TeamSpriteChange, ASpectatorWithoutASideSeesEveryRetakeCharacter) {
    Match m(3);
    // Client 0 is given no side, yet still owns character 0.
    m.SetTeam(*m.clients[1], Team::Terrorist);
    m.SetTeam(*m.clients[2], Team::CounterTerrorists);
    m.h.Advance(0.2);
    m.SpawnCharacters(true);
    Peer& spectator = *m.clients[0];
    EXPECT_EQ(m.Mask(spectator, 1), SpriteMaskInteraction::None);
    EXPECT_EQ(m.Mask(spectator, 2), SpriteMaskInteraction::None);
    // A side of None leaves the sprite as it was.
    EXPECT_EQ(m.Sprite(*m.clients[1], 0), "sprites/characters/neutral.svg");
}
