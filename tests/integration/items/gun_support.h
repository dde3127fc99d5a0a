#pragma once
// Shared set-up of the gun and inventory integration tests: every world gets the item catalogue, the
// server spawns the scene's lag compensation facility, and characters carry gun firing and the
// inventory (templates/test/gun_character.json).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "character/gun_fire.h"
#include "character/health_state_manage.h"
#include "character/lag_compensation.h"
#include "integration/harness/harness.h"
#include "items/carried_items.h"
#include "items/item_manage.h"
#include "items/item_type_loader.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/net/network_object.h"

namespace guntest {

inline constexpr const char* kCharacter = "templates/test/gun_character.json";

// The catalogue of a world (one per world, as at start-up).
inline items::ItemTypeLoader& Catalogue(nettest::Peer& p) {
    if (auto* loader = p->Singleton<items::ItemTypeLoader>()) return *loader;
    platform::World::Scope s(p.world());
    return p->CreateObject("ItemTypeLoader").AddComponent<items::ItemTypeLoader>();
}

inline items::ItemTypeRef Kind(nettest::Peer& p, const std::string& id) {
    return Catalogue(p).ItemTypeDictionary.at(id);
}

// A new carried item of a kind, for the server's inventories.
inline std::shared_ptr<items::carried::Item> NewItem(nettest::Peer& server, const std::string& id) {
    return items::carried::Item::Create(Kind(server, id));
}

inline std::shared_ptr<items::carried::Gun> NewGun(nettest::Peer& server, const std::string& id) {
    return std::dynamic_pointer_cast<items::carried::Gun>(NewItem(server, id));
}

// Number of live objects of that name on a peer (queued destructions excluded).
inline int CountNamed(nettest::Peer& p, const std::string& name) {
    int n = 0;
    for (platform::GameObject* o : p->objects())
        if (o->name == name && o->IsAlive()) ++n;
    return n;
}

// Sound objects remove themselves after their clip; the probes stay, so tests can count them.
inline void ProbeSounds(character::GunFire& g) {
    g.fireSoundPlayerPrefab = platform::TemplateRef{"templates/test/gun_fire_sound_probe.json"};
    g.clipEmptySoundPrefab = platform::TemplateRef{"templates/test/gun_click_probe.json"};
}

// A server (or host) with clients, each world with its catalogue, and the lag compensation facility.
class Fixture {
public:
    // `maxLagUpdate`: the facility's history in fixed steps (0: no facility in the scene).
    explicit Fixture(nettest::Harness::Options options = {}, bool host = false, float maxLagUpdate = 18)
        : h(options) {
        server = host ? &h.StartHost() : &h.StartServer();
        Catalogue(*server);
        if (maxLagUpdate > 0) {
            platform::World::Scope s(server->world());
            platform::GameObject& g = (*server)->Instantiate("templates/test/lag_compensation.json");
            g.GetComponent<character::LagCompensation>()->maxLagUpdate = maxLagUpdate;
            g.GetComponent<platform::NetworkObject>()->Spawn();
        }
    }

    nettest::Peer& Client(const std::string& name) {
        nettest::Peer& c = h.CreateClient(name);
        Catalogue(c);
        EXPECT_TRUE(c.Start());
        EXPECT_TRUE(h.RunUntil([&] { return c.connected(); }));
        return c;
    }

    // A character spawned for `owner` at a pose, once every client has it and the clients that do not
    // own it have asked what it holds.
    platform::NetworkObject& Spawn(uint64_t owner, common::Vec2 position = {}, float rotation = 0) {
        platform::World::Scope s(server->world());
        platform::GameObject& g = (*server)->Instantiate(kCharacter, {position.x, position.y, 0}, rotation);
        auto* o = g.GetComponent<platform::NetworkObject>();
        o->SpawnWithOwnership(owner);
        const uint64_t id = o->NetworkObjectId();
        EXPECT_TRUE(h.RunUntil([&] {
            for (size_t i = 0; i < h.clientCount(); ++i)
                if (!h.client(i).Find(id)) return false;
            return true;
        }));
        Deliver();
        return *o;
    }

    template <typename T>
    static T& On(nettest::Peer& p, const platform::NetworkObject& o) {
        T* t = p.Find<T>(o.NetworkObjectId());
        EXPECT_NE(t, nullptr) << p.name();
        return *t;
    }

    // Enough frames for reliable traffic to arrive under the harness' default conditions.
    void Deliver(int frames = 4) {
        for (int i = 0; i < frames; ++i) h.Step();
    }

    nettest::Harness h;
    nettest::Peer* server = nullptr;
};

}  // namespace guntest
