// What an enemy holds reaches only the clients it is in the interest of: a client behind a wall gets
// none of its equipping, inventory notices or ammunition, and the moment the enemy comes back, or is
// heard firing, it shows what the enemy holds now; a shot's tracer reaches a client whose view its
// path crosses.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "character/gun_fire.h"
#include "integration/harness/harness.h"
#include "integration/items/gun_support.h"
#include "integration/presentation/session_game.h"
#include "items/item_manage.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "session/sight_interest.h"

using character::GunFire;
using common::Team;
using common::Vec2;
using items::ItemManage;
using nettest::Peer;
using platform::NetworkObject;
using platform::World;

namespace {

struct Match : presentationtest::WalledSessionGame {
    explicit Match(int n) : WalledSessionGame(n) {}
    NetworkObject& Spawn(Peer& owner, Vec2 at) {
        World::Scope s(server->world());
        auto& g = (*server)->Instantiate(guntest::kCharacter, {at.x, at.y, 0}, 0);
        auto* o = g.GetComponent<NetworkObject>();
        o->SpawnAsPlayerObject(owner.clientId());
        const uint64_t id = o->NetworkObjectId();
        EXPECT_TRUE(h.RunUntil([&] {
            for (Peer* c : clients)
                if (!c->Find(id)) return false;
            return true;
        }));
        return *o;
    }
    template <typename T>
    T& On(Peer& p, const NetworkObject& o) {
        return *p.Find<T>(o.NetworkObjectId());
    }
    Vec2 Seen(Peer& viewer, const NetworkObject& o) {
        return viewer.Find(o.NetworkObjectId())->transform().position().xy();
    }
    // A step the owner takes (small: the server refuses a move faster than the character runs).
    void Move(Peer& owner, const NetworkObject& o, Vec2 to) {
        owner.Find(o.NetworkObjectId())->transform().SetPosition(to);
    }
    // The server puts it elsewhere at once.
    void Put(const NetworkObject& o, Vec2 to) {
        World::Scope s(server->world());
        server->Find<platform::NetworkTransform>(o.NetworkObjectId())->Teleport({to.x, to.y, 0}, 0);
    }
    bool Hides(const NetworkObject& o, Peer& from) { return server->net().Hides(o, from.clientId()); }
    // b's character (a counter-terrorist) behind the wall from a's (a terrorist), once the server
    // keeps it from a.
    NetworkObject& HiddenEnemy(Peer& a, Peer& b) {
        SetTeam(a, Team::Terrorist);
        SetTeam(b, Team::CounterTerrorists);
        NetworkObject& ob = Spawn(b, {3, 0});
        Spawn(a, {-3, 0});
        EXPECT_TRUE(h.RunUntil([&] { return Hides(ob, a); }));
        return ob;
    }
    // What a peer shows in the character's hand, and the ammunition it has for it.
    std::string Shown(Peer& p, const NetworkObject& o) {
        if (&p == server) {
            const auto& inHand = On<ItemManage>(p, o).ItemInHand();
            return inHand ? inHand->ItemType()->typeId : "";
        }
        const auto& kind = On<ItemManage>(p, o).itemInHandClientType();
        return kind ? kind->typeId : "";
    }
    std::pair<int32_t, int32_t> Ammo(Peer& p, const NetworkObject& o) {
        auto& g = On<GunFire>(p, o);
        return {g.ammoLeft.Value(), g.backupAmmoLeft.Value()};
    }
};

struct Notices {
    int count = 0;
};

void Listen(ItemManage& m, Notices& n) {
    m.onItemTypeAddedClientSide.Add([&n](items::ItemTypeRef) { ++n.count; });
    m.onItemTypeRemovedClientSide.Add([&n](items::ItemTypeRef) { ++n.count; });
    m.onEquipItemTypeClientSide.Add([&n](items::ItemTypeRef) { ++n.count; });
}

}  // namespace

TEST(HeldItems, AHiddenEnemysItemsStayOnTheServerAndArriveWithItsFirstPoseBack) {
    Match m(3);
    // The state and the pose leave in one flush; over the game's transport they share a datagram,
    // so they arrive together (this simulated link delays each packet alike).
    m.h.network().SetConditions({.latency = 0.08});
    Peer &a = *m.clients[0], &b = *m.clients[1], &mate = *m.clients[2];
    m.SetTeam(a, Team::Terrorist);
    m.SetTeam(b, Team::CounterTerrorists);
    m.SetTeam(mate, Team::CounterTerrorists);
    NetworkObject& ob = m.Spawn(b, {3, 0});
    m.Spawn(a, {-3, 0});
    ItemManage& inv = m.On<ItemManage>(*m.server, ob);
    {
        World::Scope s(m.server->world());
        inv.AddItem(guntest::NewItem(*m.server, "ak47"));
    }
    // Already behind the wall when it spawned: a never learnt of the rifle.
    ASSERT_TRUE(m.h.RunUntil([&] { return m.Hides(ob, a) && m.Shown(mate, ob) == "ak47"; }));
    EXPECT_EQ(m.Shown(a, ob), "");
    m.h.Advance(0.3);

    Notices onA, onMate;
    Listen(m.On<ItemManage>(a, ob), onA);
    Listen(m.On<ItemManage>(mate, ob), onMate);
    const auto ammoOnA = m.Ammo(a, ob);
    // Behind the wall b picks up a pistol, a knife and a grenade, switches through them, throws the
    // grenade (it leaves the inventory) and ends with the knife in hand.
    {
        World::Scope s(m.server->world());
        auto glock = guntest::NewGun(*m.server, "glock");
        glock->SetAmmoLeft(7);
        inv.AddItem(glock);
        inv.AddItem(guntest::NewItem(*m.server, "ct_knife"));
        inv.AddItem(guntest::NewItem(*m.server, "hegrenade"));
        inv.EquipItem(glock);
        inv.EquipItem(inv.nades().front());
        inv.RemoveItemInHand();
        inv.EquipItem(inv.coldWeapon());
    }
    for (int i = 0; i < 60; ++i) {
        m.h.Step();
        EXPECT_TRUE(m.Hides(ob, a));
    }
    EXPECT_EQ(onA.count, 0);
    EXPECT_EQ(m.Shown(a, ob), "");
    EXPECT_EQ(m.Ammo(a, ob), ammoOnA);
    // Its teammate follows every step.
    EXPECT_EQ(onMate.count, 8);  // 3 added, 1 removed, 4 equipped
    EXPECT_EQ(m.Shown(mate, ob), "ct_knife");
    EXPECT_EQ(m.Ammo(mate, ob), m.Ammo(*m.server, ob));

    // b comes around the wall's end: the first frame a draws it anywhere new, it has the knife.
    const Vec2 before = m.Seen(a, ob);
    bool drawn = false;
    for (int i = 0; i < 400 && !drawn; ++i) {
        m.Move(b, ob, Vec2{3, std::min(16.0f, 0.05f * static_cast<float>(i))});
        m.h.Step();
        if (m.Seen(a, ob) == before) continue;
        drawn = true;
        EXPECT_EQ(m.Shown(a, ob), "ct_knife");
        EXPECT_EQ(m.Ammo(a, ob), m.Ammo(*m.server, ob));
    }
    EXPECT_TRUE(drawn);
}

TEST(HeldItems, ALongSeriesOutOfSightEndsWithTheClientShowingWhatTheServerHolds) {
    Match m(2);
    Peer &a = *m.clients[0], &b = *m.clients[1];
    NetworkObject& ob = m.HiddenEnemy(a, b);
    ASSERT_TRUE(m.Hides(ob, a));
    ItemManage& inv = m.On<ItemManage>(*m.server, ob);

    const std::vector<std::string> kinds{"ak47",     "m4a4",      "glock",    "usp",
                                         "ct_knife", "hegrenade", "flashbang"};
    std::mt19937 random(27);
    for (int round = 0; round < 6; ++round) {
        for (int step = 0; step < 25; ++step) {
            World::Scope s(m.server->world());
            switch (random() % 6) {
                case 0:  // picks up a kind (a gun takes its slot; grenades pile up)
                    inv.AddItem(guntest::NewItem(*m.server, kinds[random() % kinds.size()]));
                    break;
                case 1:
                    inv.EquipItem(inv.mainWeapon());
                    break;
                case 2:
                    inv.EquipItem(inv.secondWeapon());
                    break;
                case 3:
                    inv.EquipItem(inv.coldWeapon());
                    break;
                case 4:
                    if (!inv.nades().empty()) inv.EquipItem(inv.nades()[random() % inv.nades().size()]);
                    break;
                case 5:  // drops (or throws) what is in hand
                    inv.RemoveItemInHand();
                    break;
            }
            if (step % 5 == 0) m.h.Step();
        }
        // Out of sight for the whole series, now and then briefly back in sight, then out again.
        m.h.Advance(0.3);
        EXPECT_TRUE(m.Hides(ob, a));
        if (round % 2 == 1) {
            m.Put(ob, {3, 12});
            ASSERT_TRUE(m.h.RunUntil([&] { return !m.Hides(ob, a); }));
            m.Put(ob, {3, 0});
            ASSERT_TRUE(m.h.RunUntil([&] { return m.Hides(ob, a); }));
        }
    }
    m.Put(ob, {3, 12});
    ASSERT_TRUE(m.h.RunUntil([&] { return Distance(m.Seen(a, ob), Vec2(3, 12)) < 0.1f; }));
    m.h.Advance(0.3);
    EXPECT_EQ(m.Shown(a, ob), m.Shown(*m.server, ob));
    EXPECT_EQ(m.Ammo(a, ob), m.Ammo(*m.server, ob));
    // Exactly one in-hand object (or none with an empty hand) under the hand on the client.
    int inHand = 0;
    for (platform::Transform* t : a.Find(ob.NetworkObjectId())->transform().Find("Hand")->children())
        inHand += t->gameObject().IsAlive();
    EXPECT_EQ(inHand, m.Shown(*m.server, ob).empty() ? 0 : 1);
}

TEST(HeldItems, AShotsTracerReachesAClientWhoseViewItCrossesButNotItsSound) {
    Match m(3);
    Peer &a = *m.clients[0], &b = *m.clients[1], &far = *m.clients[2];
    m.SetTeam(a, Team::Terrorist);
    m.SetTeam(far, Team::Terrorist);
    m.SetTeam(b, Team::CounterTerrorists);
    // b stands beyond hearing distance of a, behind the wall from it; far is out of reach of the path.
    NetworkObject& ob = m.Spawn(b, {50, 0});
    m.Spawn(a, {-3, 0});
    m.Spawn(far, {-60, 45});
    {
        World::Scope s(m.server->world());
        m.On<ItemManage>(*m.server, ob).AddItem(guntest::NewItem(*m.server, "glock"));
    }
    ASSERT_TRUE(m.h.RunUntil([&] { return m.On<GunFire>(b, ob).gunAnimator != nullptr && m.Hides(ob, a); }));
    m.h.Advance(0.5);
    for (Peer* p : {&a, &far}) guntest::ProbeSounds(m.On<GunFire>(*p, ob));
    m.On<GunFire>(b, ob).transform().SetUp(Vec2(-1, 0));
    m.h.Advance(0.3);

    auto tracers = [](Peer& p) { return guntest::CountNamed(p, "Tracer"); };
    int seenByA = 0, seenByFar = 0;
    for (int shot = 0; shot < 3; ++shot) {
        {
            World::Scope s(b.world());
            m.On<GunFire>(b, ob).PullTrigger();
        }
        m.h.Step();
        {
            World::Scope s(b.world());
            m.On<GunFire>(b, ob).ReleaseTrigger();
        }
        for (int i = 0; i < 12; ++i) {
            m.h.Step();
            seenByA = std::max(seenByA, tracers(a));
            seenByFar = std::max(seenByFar, tracers(far));
        }
        m.h.Advance(0.4);
    }
    EXPECT_GE(seenByA, 1);
    EXPECT_EQ(seenByFar, 0);
    // The tracer alone: no shot sound where a still draws b, and b stays hidden from it.
    EXPECT_EQ(guntest::CountNamed(a, "FireSound"), 0);
    EXPECT_TRUE(m.Hides(ob, a));
}

TEST(HeldItems, AShotHeardFromAHiddenEnemyComesAfterTheGunItFiresWith) {
    Match m(2);
    Peer &a = *m.clients[0], &b = *m.clients[1];
    NetworkObject& ob = m.HiddenEnemy(a, b);
    ASSERT_TRUE(m.Hides(ob, a));
    ItemManage& inv = m.On<ItemManage>(*m.server, ob);
    // Behind the wall, within hearing: b takes out a pistol a is not told of, and fires it.
    {
        World::Scope s(m.server->world());
        inv.AddItem(guntest::NewItem(*m.server, "ak47"));
        inv.AddItem(guntest::NewItem(*m.server, "glock"));
        inv.EquipItem(inv.secondWeapon());
    }
    ASSERT_TRUE(m.h.RunUntil([&] { return m.On<GunFire>(b, ob).gunAnimator != nullptr; }));
    m.h.Advance(0.3);
    ASSERT_TRUE(m.Hides(ob, a));
    ASSERT_EQ(m.Shown(a, ob), "");
    // When a learns of the pistol, the shot's tracer has not come yet.
    int tracersAtEquip = -1;
    m.On<ItemManage>(a, ob).onEquipItemTypeClientSide.Add([&](items::ItemTypeRef k) {
        if (k->typeId == "glock" && tracersAtEquip < 0) tracersAtEquip = guntest::CountNamed(a, "Tracer");
    });
    {
        World::Scope s(b.world());
        m.On<GunFire>(b, ob).PullTrigger();
    }
    m.h.Step();
    {
        World::Scope s(b.world());
        m.On<GunFire>(b, ob).ReleaseTrigger();
    }
    ASSERT_TRUE(m.h.RunUntil([&] { return guntest::CountNamed(a, "Tracer") > 0; }));
    EXPECT_EQ(tracersAtEquip, 0);
    EXPECT_EQ(m.Shown(a, ob), "glock");
    EXPECT_EQ(m.Ammo(a, ob), m.Ammo(*m.server, ob));
}
