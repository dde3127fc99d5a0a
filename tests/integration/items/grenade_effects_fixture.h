#pragma once
// A dedicated server and clients in the session scene, with characters spawned as the clients'
// player objects, walls on every peer, and detonation objects spawned as a grenade would.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "character/health_state_manage.h"
#include "integration/harness/harness.h"
#include "items/item_type.h"
#include "platform/core/game_object.h"
#include "platform/net/network_object.h"
#include "platform/physics/collider2d.h"
#include "session/network_starter.h"
#include "session/player_info.h"

namespace effects_test {

using common::Vec2;
using nettest::Harness;
using nettest::Peer;
using platform::GameObject;
using platform::World;

inline constexpr const char* kCharacter = "templates/test/effects_character.json";
inline constexpr const char* kFire = "templates/grenades/effects/incgrenade_fire.json";
inline constexpr const char* kSmoke = "templates/grenades/effects/smoke_cloud.json";

struct Death {
    GameObject* killer;
    std::string itemTypeId;
    Vec2 direction;
};

class EffectsMatch {
public:
    Harness h{Harness::Options{.scene = "scenes/session.json", .port = 5555}};
    Peer* server = nullptr;
    std::vector<Peer*> clients;

    // A dedicated server, or a host (the server's world is then a client as well).
    explicit EffectsMatch(int clientCount, bool host = false) {
        if (host) {
            server = &h.CreateHost();
        } else {
            server = &h.CreateServer();
            (*server)->app().platform = platform::Platform::LinuxServer;
        }
        h.Step();
        for (int i = 0; i < clientCount; ++i) {
            Peer& c = h.CreateClient();
            c->FindObjectOfType<session::NetworkStarter>()->networkType =
                session::NetworkStarter::NetworkType::Client;
            clients.push_back(&c);
        }
        EXPECT_TRUE(h.RunUntil([&] {
            for (Peer* c : clients) {
                World::Scope scope(c->world());
                if (!c->connected() ||
                    session::PlayerInfo::PlayerInfoDictionary().size() < clients.size() + host)
                    return false;
            }
            return true;
        }));
        h.Advance(0.2);
    }

    Peer& client(size_t i) const { return *clients.at(i); }

    // Spawns a template on the server at a pose, owned by a client (0: the server), and waits until
    // every client has it. Fields of its components can be changed through `setUp` before it starts.
    template <typename SetUp>
    GameObject& Spawn(const std::string& path, Vec2 position, float rotation, uint64_t owner, SetUp setUp,
                      bool asPlayerObject = false) {
        World::Scope scope(server->world());
        GameObject& g = (*server)->Instantiate(path, {position.x, position.y, 0}, rotation);
        setUp(g);
        auto* o = g.GetComponent<platform::NetworkObject>();
        if (asPlayerObject)
            o->SpawnAsPlayerObject(owner);
        else
            o->SpawnWithOwnership(owner);
        return g;
    }
    GameObject& Spawn(const std::string& path, Vec2 position, float rotation = 0, uint64_t owner = 0) {
        return Spawn(path, position, rotation, owner, [](GameObject&) {});
    }

    // A client's own character (its player object).
    uint64_t Character(Peer& owner, Vec2 position, float rotation = 0) {
        return Await(Spawn(
            kCharacter, position, rotation, owner.clientId(), [](GameObject&) {}, true));
    }
    // A character nobody plays (owned by the server, never bound): a victim or a body in the way.
    uint64_t Extra(Vec2 position, float rotation = 0) { return Await(Spawn(kCharacter, position, rotation)); }

    // The object's id, once every client has it.
    uint64_t Await(GameObject& g) {
        const uint64_t id = g.GetComponent<platform::NetworkObject>()->NetworkObjectId();
        EXPECT_TRUE(h.RunUntil([&] {
            for (Peer* c : clients)
                if (!c->Find(id)) return false;
            return true;
        }));
        return id;
    }

    // A wall box on every peer (each computes its own line of sight).
    void Wall(Vec2 centre, Vec2 size) {
        for (Peer* p : h.peers()) {
            World::Scope scope(p->world());
            GameObject& w = (*p)->CreateObject("Wall");
            w.layer = platform::Layers::Walls;
            w.transform().SetPosition(centre);
            w.AddComponent<platform::BoxCollider2D>().SetSize(size);
        }
    }

    template <typename T>
    T* On(Peer& p, uint64_t networkObjectId) const {
        return p.Find<T>(networkObjectId);
    }
    character::HealthStateManage& Health(uint64_t id) const {
        return *server->Find<character::HealthStateManage>(id);
    }
    GameObject* ServerObject(uint64_t id) const {
        platform::NetworkObject* o = server->Find(id);
        return o ? &o->gameObject() : nullptr;
    }

    void WatchDeaths(uint64_t id, std::vector<Death>& deaths) {
        Health(id).onDeadServerSide.Add(
            [&deaths](GameObject*, GameObject* killer, items::ItemTypeRef kind, Vec2 d) {
                deaths.push_back({killer, kind ? kind->typeId : "", d});
            });
    }

    // Every live component of a type on a peer with its world position.
    template <typename T>
    static std::vector<T*> Live(Peer& p) {
        std::vector<T*> out;
        for (T* t : p.All<T>())
            if (!t->gameObject().isDestroyQueued()) out.push_back(t);
        return out;
    }

    static int CountNamed(Peer& p, const std::string& name) {
        int n = 0;
        for (GameObject* o : p->objects())
            if (o->name == name && !o->isDestroyQueued()) ++n;
        return n;
    }
};

}  // namespace effects_test
