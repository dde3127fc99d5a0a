#pragma once
// A round of the bomb tests: a dedicated server and its clients with player records, the bomb from
// its template and characters that can defuse it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/bomb.h"
#include "character/bomb_defusing.h"
#include "common/team.h"
#include "integration/harness/harness.h"
#include "platform/core/game_object.h"
#include "platform/net/network_object.h"
#include "session/network_starter.h"
#include "session/player_info.h"

namespace bombtest {

using character::Bomb;
using character::BombDefusing;
using common::Team;
using common::Vec2;
using common::Vec3;
using nettest::Harness;
using nettest::Peer;
using platform::World;

inline constexpr const char* kBombTemplate = "templates/bomb/bomb.json";
// A character with the parts defusing holds still: movement, gun, knife, health and defusing.
inline constexpr const char* kCharacterTemplate = "templates/test/bomb_character.json";

struct Round {
    Harness h{Harness::Options{.scene = "scenes/session.json", .port = 5555}};
    Peer* server = nullptr;
    std::vector<Peer*> clients;

    explicit Round(int clientCount) {
        server = &h.CreateServer();
        (*server)->app().platform = platform::Platform::LinuxServer;
        h.Step();
        for (int i = 0; i < clientCount; ++i) {
            Peer& c = h.CreateClient("c" + std::to_string(i));
            c->FindObjectOfType<session::NetworkStarter>()->networkType =
                session::NetworkStarter::NetworkType::Client;
            clients.push_back(&c);
        }
        EXPECT_TRUE(h.RunUntil([&] {
            for (Peer* c : clients) {
                World::Scope scope(c->world());
                if (!c->connected() || session::PlayerInfo::PlayerInfoDictionary().size() < clients.size())
                    return false;
            }
            return true;
        }));
        h.Advance(0.2);
    }

    Peer& client(size_t i) const { return *clients.at(i); }

    // The bomb on the server, once every client has it. It lies one unit deeper, as the round puts it.
    Bomb& SpawnBomb(Vec2 at = {}) {
        World::Scope scope(server->world());
        auto& g = (*server)->Instantiate(kBombTemplate, {at.x, at.y, 1});
        auto* o = g.GetComponent<platform::NetworkObject>();
        o->Spawn();
        const uint64_t id = o->NetworkObjectId();
        EXPECT_TRUE(h.RunUntil([&] {
            for (Peer* c : clients)
                if (!c->Find(id)) return false;
            return true;
        }));
        return *g.GetComponent<Bomb>();
    }

    // A character on the server, owned by `owner` (the server when null), once every client has it.
    platform::GameObject& SpawnCharacter(Peer* owner, Vec2 at, const char* templ = kCharacterTemplate) {
        World::Scope scope(server->world());
        auto& g = (*server)->Instantiate(templ, {at.x, at.y, 0});
        auto* o = g.GetComponent<platform::NetworkObject>();
        if (owner)
            o->SpawnAsPlayerObject(owner->clientId());
        else
            o->Spawn();
        const uint64_t id = o->NetworkObjectId();
        EXPECT_TRUE(h.RunUntil([&] {
            for (Peer* c : clients)
                if (!c->Find(id)) return false;
            return true;
        }));
        return g;
    }

    void SetTeam(Peer& c, Team side) {
        {
            World::Scope scope(server->world());
            session::PlayerInfo::GetPlayerInfo(c.clientId())->teamSide.SetValue(side);
        }
        h.Advance(0.1);
    }

    // The copy of a networked component on another peer.
    template <typename T>
    static T& On(Peer& peer, const T& component) {
        T* t = peer.Find<T>(component.NetworkObjectId());
        EXPECT_NE(t, nullptr) << "not on " << peer.name();
        return *t;
    }

    // Moves a character on its owning client and waits until the server has the pose.
    void MoveOnOwner(Peer& owner, const BombDefusing& character, Vec2 to) {
        {
            World::Scope scope(owner.world());
            On(owner, character).transform().SetPosition(to);
        }
        ASSERT_TRUE(h.RunUntil([&] {
            return common::Distance(character.transform().position().xy(), to) < 0.01f;
        })) << "the server never saw the character at "
            << to.x << ", " << to.y;
    }

    // Runs a server RPC of the owner's copy of a character.
    template <typename Rpc>
    void Call(Peer& owner, const BombDefusing& character, Rpc BombDefusing::*rpc) {
        World::Scope scope(owner.world());
        (On(owner, character).*rpc)();
    }

    // Live objects of that name on a peer.
    static int Count(Peer& peer, const std::string& name) {
        int n = 0;
        for (platform::GameObject* o : peer->objects())
            if (o->name == name) ++n;
        return n;
    }
};

}  // namespace bombtest
