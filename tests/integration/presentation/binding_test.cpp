// Binding the local view and spectating, across a server and its clients.
#include <gtest/gtest.h>

#include "integration/harness/harness.h"
#include "integration/presentation/session_game.h"
#include "platform/net/network_object.h"
#include "presentation/camera_follow.h"
#include "presentation/player_binder.h"
#include "presentation/player_controller.h"
#include "session/network_notices.h"
#include "session/network_starter.h"
#include "session/player_info.h"

using common::Team;
using nettest::Harness;
using nettest::Peer;
using platform::World;
using presentation::PlayerBinder;
using session::PlayerInfo;

namespace {

// Runs a server with n clients, changes teams and characters in the server's world, lets the
// harness advance time, and then checks in a client's world which character is bound there.
// PlayerBinder and the Instance() calls take no peer, so the World::Scope opened first decides
// whose state they touch. Spawn records each character's network id under its owner, and Despawn
// looks it up again, so Spawn has to come first. Requests reaching the server for a missing
// binding collect in missingBinds.
struct Match : presentationtest::SessionGame {
    std::map<uint64_t, uint64_t> characterOf;  // client id -> network object id
    std::vector<uint64_t> missingBinds;

    explicit Match(int n) : SessionGame(n) {
        World::Scope s(server->world());
        // Every notice is appended, repeats included, so a test can tell one request from several.
        session::NetworkHelper::Instance()->onClientMissingBind.Add(
            [this](uint64_t id) { missingBinds.push_back(id); });
    }
    void SetTeam(Peer& c, Team t) {
        World::Scope s(server->world());
        PlayerInfo::GetPlayerInfo(c.clientId())->teamSide.SetValue(t);
    }
    void Spawn(Peer& owner) {
        World::Scope s(server->world());
        auto& o = (*server)->Instantiate("templates/test/bind_character.json");
        auto* no = o.GetComponent<platform::NetworkObject>();
        no->SpawnAsPlayerObject(owner.clientId());
        // Spawning again for the same owner replaces the entry, so Despawn then reaches only the
        // newer character.
        characterOf[owner.clientId()] = no->NetworkObjectId();
    }
    void Despawn(Peer& owner) {
        World::Scope s(server->world());
        // at() throws if this owner was never spawned.
        server->Find(characterOf.at(owner.clientId()))->Despawn();
    }
    // Whose character `viewer` is bound to (client id), or -1.
    int64_t BoundOn(Peer& viewer) {
        World::Scope s(viewer.world());
        platform::GameObject* b = PlayerBinder::BoundPlayer();
        if (!b) return -1;
        // The signed result leaves room for -1 beside the unsigned client ids, which is why the
        // tests cast the ids they expect.
        return static_cast<int64_t>(b->GetComponent<platform::NetworkObject>()->OwnerClientId());
    }
    // Asks for the next binding directly, without simulating input, then runs one step before the
    // caller looks.
    void Fire(Peer& viewer) {
        World::Scope s(viewer.world());
        PlayerBinder::TryBindNext();
        h.Step();
    }
};

}  // namespace

TEST(PlayerBinder, ALateJoinerBindsSomeoneElseFirstThenItsOwnCharacterTakesOver) {
    Match m(1);
    Peer& first = *m.clients[0];
    m.Spawn(first);
    m.h.Advance(0.3);
    EXPECT_EQ(m.BoundOn(first), static_cast<int64_t>(first.clientId()));
    Peer& late = m.AddClient();
    ASSERT_TRUE(m.h.RunUntil([&] { return late.connected(); }));
    m.h.Advance(0.3);
    EXPECT_EQ(m.BoundOn(late), static_cast<int64_t>(first.clientId()));  // spectating, no control
    {
        World::Scope s(late.world());
        EXPECT_EQ(presentation::PlayerController::Instance()->targetPlayer(), nullptr);
    }
    // No TryBindNext follows: the arrival of its own character alone has to move the binding.
    m.Spawn(late);
    m.h.Advance(0.3);
    EXPECT_EQ(m.BoundOn(late), static_cast<int64_t>(late.clientId()));
    // Stays open to the end of the test, so the direct TryBindNext below acts on the late client.
    World::Scope s(late.world());
    EXPECT_EQ(presentation::PlayerController::Instance()->targetPlayer(), PlayerBinder::BoundPlayer());
    // The camera follows the bound character; firing never moves a player off its own character.
    auto* follow =
        session::ClientCameraControl::Instance()->targetCamera->GetComponent<presentation::FollowCamera2D>();
    EXPECT_EQ(follow->target.get(), PlayerBinder::BoundPlayer());
    PlayerBinder::TryBindNext();
    EXPECT_EQ(m.BoundOn(late), static_cast<int64_t>(late.clientId()));
}

TEST(PlayerBinder, TheOnlyCharacterDespawnedWhileBoundUnbindsAndAsksTheServer) {
    Match m(1);
    Peer& a = *m.clients[0];
    m.Spawn(a);
    m.h.Advance(0.3);
    m.Despawn(a);
    m.h.Advance(0.3);
    EXPECT_EQ(m.BoundOn(a), -1);
    // Comparing the whole list also fails on a second request or one from another client.
    EXPECT_EQ(m.missingBinds, std::vector<uint64_t>{a.clientId()});
}

TEST(PlayerBinder, ASpectatorOnASideAlternatesBetweenTheFirstTwoTeammatesAndNeverMovesToAnEnemy) {
    Match m(5);
    Peer& spectator = *m.clients[0];
    for (size_t i = 0; i < 4; ++i) m.SetTeam(*m.clients[i], Team::CounterTerrorists);
    m.SetTeam(*m.clients[4], Team::Terrorist);
    m.h.Advance(0.2);
    // Client 0 gets no character and so remains a spectator; client 4 is the lone enemy.
    for (size_t i = 1; i < 5; ++i) m.Spawn(*m.clients[i]);
    m.h.Advance(0.5);
    const auto id = [&](size_t i) { return static_cast<int64_t>(m.clients[i]->clientId()); };
    EXPECT_EQ(m.BoundOn(spectator), id(1));
    std::vector<int64_t> seen;
    for (int i = 0; i < 4; ++i) {
        m.Fire(spectator);
        seen.push_back(m.BoundOn(spectator));
    }
    // Starting from client 1, four steps give 2, 1, 2, 1. Client 3 is a teammate too but is never
    // reached.
    EXPECT_EQ(seen, (std::vector<int64_t>{id(2), id(1), id(2), id(1)}));

    // The teammates go one by one; the last one leaving unbinds rather than showing the enemy.
    for (size_t i : {2u, 3u, 1u}) {
        // The steps above ended on client 1, so removing 2 and 3 leaves the bound character in
        // place; only the last removal takes it away.
        m.Despawn(*m.clients[i]);
        m.h.Advance(0.3);
    }
    EXPECT_EQ(m.BoundOn(spectator), -1);
    // Clients 1 to 3 lose their own characters as well, so only the spectator's entries are
    // counted.
    EXPECT_EQ(std::count(m.missingBinds.begin(), m.missingBinds.end(), spectator.clientId()), 1);
}

TEST(PlayerBinder, ASpectatorWithoutASideStepsThroughEveryoneAndWraps) {
    Match m(4);
    Peer& spectator = *m.clients[0];
    m.SetTeam(*m.clients[1], Team::CounterTerrorists);
    m.SetTeam(*m.clients[2], Team::Terrorist);
    m.SetTeam(*m.clients[3], Team::CounterTerrorists);
    m.h.Advance(0.2);
    for (size_t i = 1; i < 4; ++i) m.Spawn(*m.clients[i]);
    m.h.Advance(0.5);
    const auto id = [&](size_t i) { return static_cast<int64_t>(m.clients[i]->clientId()); };
    // The list opens with the binding made before any step, so three steps yield four entries and
    // the last shows the wrap from 3 back to 1.
    std::vector<int64_t> seen{m.BoundOn(spectator)};
    for (int i = 0; i < 3; ++i) {
        m.Fire(spectator);
        seen.push_back(m.BoundOn(spectator));
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{id(1), id(2), id(3), id(1)}));
}

TEST(PlayerBinder, AClientShuttingDownWhileBoundAsksNothingOfTheServer) {
    Match m(1);
    Peer& a = *m.clients[0];
    m.Spawn(a);
    m.h.Advance(0.3);
    {
        World::Scope s(a.world());
        a.net().Shutdown();
    }
    // The server keeps running here, giving a stray request time to arrive before the checks.
    m.h.Advance(0.3);
    EXPECT_EQ(a.log().Count("which is not spawned"), 0) << Harness::Dump(a);
    EXPECT_TRUE(m.missingBinds.empty());
}
