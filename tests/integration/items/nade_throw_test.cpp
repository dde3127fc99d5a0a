// Grenade throwing across a server and two clients: a throw at the lowest force from pin to
// detonation, throw method indexes out of range, the round rules cancelling a held throw, what
// equipping shows on the owner's HUD, and a grenade thrown out of the inventory.
#include "character/nade_throw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "character/cold_weapon_control.h"
#include "character/hud_controls.h"
#include "integration/harness/harness.h"
#include "items/carried_items.h"
#include "items/item_manage.h"
#include "items/item_type_loader.h"
#include "items/nade.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/net/network_object.h"
#include "platform/render/sprite_renderer.h"

using character::HudControl;
using character::HudControls;
using character::NadeThrow;
using common::Vec2;
using nettest::Harness;
using nettest::Peer;
using platform::GameObject;
using platform::World;

namespace {

constexpr const char* kCharacter = "templates/test/nade_character.json";
constexpr const char* kGrenade = "templates/test/nade_probe_grenade.json";

// Counts by name within one peer's own world. Objects that are dead or already queued for
// destruction are skipped, so an object on its way out does not count as present.
int CountNamed(Peer& p, const std::string& name) {
    int n = 0;
    for (GameObject* o : p->objects())
        if (o->name == name && o->IsAlive() && !o->isDestroyQueued()) ++n;
    return n;
}

// Uses the same filter as CountNamed and returns the first match, or null when there is none.
GameObject* FindNamed(Peer& p, const std::string& name) {
    for (GameObject* o : p->objects())
        if (o->name == name && o->IsAlive() && !o->isDestroyQueued()) return o;
    return nullptr;
}

// Each test gets a fresh server with two clients already connected. The harness must stay declared
// before the peers, because their references are initialised from it in declaration order.
class NadeThrowTest : public ::testing::Test {
protected:
    Harness h;
    Peer& server = h.StartServer();
    Peer& a = h.ConnectClient("a");
    Peer& b = h.ConnectClient("b");
    // What each peer's HUD was told: control → shown.
    std::map<const Peer*, std::map<HudControl, bool>> hud;

    // Runs once the clients are connected, so all three peers get the item catalogue and a HUD
    // recorder. A peer's entry in the record is made only when its HUD is told something, so an
    // empty entry means no control was ever shown or hidden there.
    void SetUp() override {
        for (Peer* p : h.peers()) {
            World::Scope scope(p->world());
            p->world().CreateObject("ItemTypeLoader").AddComponent<items::ItemTypeLoader>();
            p->world().Get<HudControls>().setShown = [this, p](HudControl c, bool shown) {
                hud[p][c] = shown;
            };
        }
    }

    // A character of `a` holding a "hegrenade" on every peer, as the grenade kind's Equip leaves it.
    NadeThrow& Spawn(Vec2 position, float rotation) {
        // The character is spawned once on the server and owned by the first client, while the
        // hand is built separately in each peer's world. The reference returned is the server's
        // copy; the tests reach the others through On.
        GameObject& g = server->Instantiate(kCharacter, {position.x, position.y, 0}, rotation);
        auto* net = g.GetComponent<platform::NetworkObject>();
        net->SpawnWithOwnership(a.clientId());
        const uint64_t id = net->NetworkObjectId();
        // A fatal ASSERT cannot be used here, since googletest allows it only in functions
        // returning void and this one returns a reference.
        EXPECT_TRUE(h.RunUntil([&] { return a.Find(id) && b.Find(id); }));
        for (Peer* p : h.peers()) {
            World::Scope scope(p->world());
            auto* thrower = p->Find<NadeThrow>(id);
            GameObject& inHand =
                p->world().Instantiate("templates/items/hegrenade_hand.json", {position.x, position.y, 0},
                                       rotation, &thrower->transform());
            // The loop runs this on all three copies, yet only the owner's should touch a HUD,
            // which the equipping test checks.
            thrower->Enable();
            thrower->animator = inHand.GetComponent<platform::Animator>();
            thrower->itemTypeId = "hegrenade";
            thrower->nadePrefab = platform::TemplateRef{kGrenade};
        }
        return *g.GetComponent<NadeThrow>();
    }

    // Maps one copy to the same network object on another peer. The result is dereferenced
    // unchecked, so the object must still exist on that peer.
    static NadeThrow& On(Peer& p, const NadeThrow& t) { return *p.Find<NadeThrow>(t.NetworkObjectId()); }
    static bool Pin(Peer& p, const NadeThrow& t) { return On(p, t).animator->GetBool("PinPull"); }

    // Runs an operation of the owner's copy in the owner's world.
    template <typename F>
    void AsOwner(const NadeThrow& t, F&& f) {
        World::Scope scope(a.world());
        f(On(a, t));
    }

    // Steps a fixed four frames, for messages that no condition is waiting on.
    void Deliver() {
        for (int i = 0; i < 4; ++i) h.Step();
    }
};

// Follows one throw from the owner's input to the server's grenade, then to both clients and the
// detonation. Throws are counted on the server's copy, while force changes are recorded on the
// owner's.
TEST_F(NadeThrowTest, AThrowAtTheLowestForceFliesAtThreeTenthsAndDetonatesForTheThrower) {
    NadeThrow& thrower = Spawn({2, 3}, 30);
    int thrown = 0;
    thrower.onThrown.Add([&] { ++thrown; });
    std::vector<float> forces;
    On(a, thrower).onThrowForceChange.Add([&](float f) { forces.push_back(f); });

    AsOwner(thrower, [](NadeThrow& t) { t.StartThrow(); });
    EXPECT_TRUE(On(a, thrower).Throwing());
    // The owner only pressed locally, so the pin showing on the server and on the other client
    // proves that the pull travelled.
    ASSERT_TRUE(h.RunUntil([&] { return Pin(server, thrower) && Pin(b, thrower); }, 1));
    AsOwner(thrower, [](NadeThrow& t) {
        // Starting reports the full 100, and -20 brings it to 80. The next -1000 would give -920
        // but is held at the floor of 30, which yields the three values expected below.
        t.ChangeThrowForce(-20);
        t.ChangeThrowForce(-1000);
        t.Throw(0);
    });
    EXPECT_EQ(forces, (std::vector<float>{100, 80, 30}));
    // Checked without stepping the harness: the owner's own state ends as soon as it throws,
    // before the server has answered.
    EXPECT_FALSE(On(a, thrower).Throwing());

    // The grenade does not appear with the throw call itself, so the test waits for it on the
    // server.
    ASSERT_TRUE(h.RunUntil([&] { return !server.All<items::Nade>().empty(); }, 2));
    items::Nade& nade = *server.All<items::Nade>().front();
    EXPECT_EQ(thrown, 1);
    // The grenade carries the force as a fraction of the full one: 30 / 100 = 0.3.
    EXPECT_FLOAT_EQ(nade.force, 0.3f);
    EXPECT_EQ(nade.speedCurve, thrower.throwMethods[0].speedCurve);
    EXPECT_EQ(nade.sizeCurve, thrower.throwMethods[0].sizeCurve);
    EXPECT_EQ(nade.contactFilter, thrower.throwMethods[0].contactFilter);
    EXPECT_FLOAT_EQ(nade.transform().position().z, -3);
    // Two unit vectors have a dot product of 1 only when they point the same way. The character
    // was spawned turned by 30, so a grenade left unrotated would give about 0.87 and fail.
    EXPECT_NEAR(common::Dot(nade.transform().up(), thrower.transform().up()), 1, 1e-5);
    EXPECT_FALSE(thrower.animator->GetBool("Thrown"));

    const uint64_t nadeId = nade.NetworkObjectId();
    ASSERT_TRUE(h.RunUntil([&] { return a.Find(nadeId) && b.Find(nadeId); }, 1));
    Deliver();
    for (Peer* p : {&a, &b}) {
        auto* source = p->Find<platform::AudioSource>(nadeId);
        ASSERT_TRUE(source && source->clip) << p->name();
        EXPECT_EQ(source->clip->path(), "sounds/grenades/bounce.wav") << p->name();
    }
    // The thrower sees their own grenade everywhere, the others only inside their visible area.
    EXPECT_EQ(a.Find<platform::SpriteRenderer>(nadeId)->maskInteraction,
              platform::SpriteMaskInteraction::None);
    EXPECT_EQ(b.Find<platform::SpriteRenderer>(nadeId)->maskInteraction,
              platform::SpriteMaskInteraction::VisibleInsideMask);

    ASSERT_TRUE(h.RunUntil(
        [&] { return CountNamed(a, "DetonationProbe") == 1 && CountNamed(b, "DetonationProbe") == 1; }, 3));
    EXPECT_EQ(CountNamed(server, "DetonationProbe"), 1);
    // The detonation's object belongs to the thrower's client, although the server is where the
    // grenade was created.
    EXPECT_EQ(FindNamed(server, "DetonationProbe")->GetComponent<platform::NetworkObject>()->OwnerClientId(),
              a.clientId());
    Deliver();
    // The grenade itself must be gone from the server and both clients once it has gone off.
    for (Peer* p : h.peers()) EXPECT_EQ(p->Find(nadeId), nullptr) << p->name();
    // Checked again at the end, so a late second event from the same throw would show.
    EXPECT_EQ(thrown, 1);
}

// The last test throws with index 1, so 2 is the first index past the end; -1 covers the negative
// side and 7 one well beyond.
TEST_F(NadeThrowTest, AThrowMethodIndexOutOfRangeIsAnErrorAndThrowsNothing) {
    NadeThrow& thrower = Spawn({0, 0}, 0);
    int thrown = 0;
    thrower.onThrown.Add([&] { ++thrown; });
    for (int32_t index : {2, -1, 7}) {
        SCOPED_TRACE(index);
        AsOwner(thrower, [](NadeThrow& t) { t.StartThrow(); });
        ASSERT_TRUE(h.RunUntil([&] { return Pin(server, thrower); }, 1));
        AsOwner(thrower, [&](NadeThrow& t) { t.Throw(index); });
        // A fixed wait, because the test shows that nothing happens and there is no event to wait
        // for.
        h.Advance(1);
        // The index is part of the text, so each pass counts only its own error and must find
        // exactly one.
        const std::string error = "throwMethodIndex out of bounds. " + std::to_string(index);
        EXPECT_EQ(server.log().Count(platform::LogLevel::Error, error), 1) << Harness::Dump(server);
        EXPECT_FALSE(thrower.animator->GetBool("Throw"));
        // A refused throw leaves the pin pulled on the server; it does not cancel the hold.
        EXPECT_TRUE(Pin(server, thrower));
    }
    EXPECT_EQ(thrown, 0);
    EXPECT_TRUE(server.All<items::Nade>().empty());
}

// The rule is changed on the server's copy only. The owner has to learn of it and end its own
// throw, and the pin has to go back on all three peers.
TEST_F(NadeThrowTest, ForbiddingThrowsCancelsAHeldThrowOnEveryPeer) {
    NadeThrow& thrower = Spawn({0, 0}, 0);
    std::vector<bool> throwing;
    On(a, thrower).onThrowingChange.Add([&](bool v) { throwing.push_back(v); });

    AsOwner(thrower, [](NadeThrow& t) { t.StartThrow(); });
    ASSERT_TRUE(h.RunUntil([&] { return Pin(server, thrower) && Pin(a, thrower) && Pin(b, thrower); }, 1));

    thrower.canThrow.SetValue(false);
    ASSERT_TRUE(h.RunUntil([&] { return !Pin(server, thrower) && !Pin(a, thrower) && !Pin(b, thrower); }, 1));
    EXPECT_FALSE(On(a, thrower).Throwing());
    // One start and one cancel, each reported once on the owner.
    EXPECT_EQ(throwing, (std::vector<bool>{true, false}));

    // Nothing starts while it stays forbidden.
    AsOwner(thrower, [](NadeThrow& t) { t.StartThrow(); });
    h.Advance(0.5);
    EXPECT_FALSE(On(a, thrower).Throwing());
    for (Peer* p : h.peers()) EXPECT_FALSE(Pin(*p, thrower)) << p->name();
    // Still two entries, so the forbidden start did not even flicker on and off between the
    // checks.
    EXPECT_EQ(throwing.size(), 2u);
}

TEST_F(NadeThrowTest, EquippingShowsTheThrowControlsToTheOwnerAndPuttingAwayEndsAHeldThrowThere) {
    NadeThrow& thrower = Spawn({0, 0}, 0);
    const std::map<HudControl, bool> shown{{HudControl::fireButton, true},
                                           {HudControl::secondFireButton, true},
                                           {HudControl::cancelArea, true},
                                           {HudControl::cancelArea1, true}};
    // Comparing whole maps also proves that no other control was reported to the owner.
    EXPECT_EQ(hud[&a], shown);
    EXPECT_TRUE(hud[&b].empty());
    EXPECT_TRUE(hud[&server].empty());
    // Equipping alone sets the force to its maximum, before any throw is started.
    EXPECT_FLOAT_EQ(On(a, thrower).ThrowForce(), thrower.maxForce);

    AsOwner(thrower, [](NadeThrow& t) {
        t.StartThrow();
        t.ChangeThrowForce(-50);
    });
    ASSERT_TRUE(h.RunUntil([&] { return Pin(server, thrower); }, 1));
    // Called on the owner's copy alone, so the server's and the other client's copies stay
    // enabled.
    AsOwner(thrower, [](NadeThrow& t) { t.Disable(); });
    EXPECT_FALSE(On(a, thrower).Throwing());
    for (auto& [control, isShown] : hud[&a]) EXPECT_FALSE(isShown) << static_cast<int>(control);
    // Put away without a word to the server: the hand's own un-equip takes the animation down.
    h.Advance(0.5);
    EXPECT_TRUE(Pin(server, thrower));

    // Ignored once put away.
    AsOwner(thrower, [](NadeThrow& t) {
        t.StartThrow();
        t.Throw(0);
    });
    h.Advance(1);
    EXPECT_FALSE(On(a, thrower).Throwing());
    EXPECT_TRUE(server.All<items::Nade>().empty());
}

// Here the inventory does the equipping, instead of the hand built by Spawn, so the test also
// covers the switch from knife to grenade and back.
TEST_F(NadeThrowTest, AGrenadeThrownFromTheInventoryLeavesItAndTheKnifeComesBack) {
    GameObject& g = server->Instantiate(kCharacter, {0, 0, 0}, 0);
    auto* net = g.GetComponent<platform::NetworkObject>();
    net->SpawnWithOwnership(a.clientId());
    const uint64_t id = net->NetworkObjectId();
    ASSERT_TRUE(h.RunUntil([&] { return a.Find(id) && b.Find(id); }));
    auto& inventory = *g.GetComponent<items::ItemManage>();
    {
        World::Scope scope(server.world());
        items::ItemTypeLoader* catalogue = items::ItemTypeLoader::Instance();
        for (const char* kind : {"ct_knife", "hegrenade", "flashbang"})
            inventory.AddItem(items::carried::Item::Create(catalogue->ItemTypeDictionary.at(kind)));
    }
    // True when exactly the expected one of the two components is enabled and it has an animator.
    // Checking both catches a peer with knife and grenade active together, or with neither.
    auto holds = [&](Peer& p, bool grenade) {
        auto* t = p.Find<NadeThrow>(id);
        auto* k = p.Find<character::ColdWeaponControl>(id);
        return t->enabled() == grenade && k->enabled() == !grenade &&
               (grenade ? bool(t->animator) : bool(k->animator));
    };
    ASSERT_TRUE(h.RunUntil([&] { return holds(server, false) && holds(a, false) && holds(b, false); }, 1));

    {
        World::Scope scope(a.world());
        a.Find<items::ItemManage>(id)->EquipNadeServerRpc();
    }
    ASSERT_TRUE(h.RunUntil([&] { return holds(server, true) && holds(a, true) && holds(b, true); }, 1));
    NadeThrow& thrower = *g.GetComponent<NadeThrow>();
    EXPECT_EQ(thrower.itemTypeId, "hegrenade");
    // The item's type must reach a client that is not the owner as well.
    EXPECT_EQ(On(b, thrower).itemTypeId, "hegrenade");

    AsOwner(thrower, [](NadeThrow& t) { t.StartThrow(); });
    ASSERT_TRUE(h.RunUntil([&] { return Pin(server, thrower); }, 1));
    AsOwner(thrower, [](NadeThrow& t) { t.Throw(1); });

    ASSERT_TRUE(h.RunUntil([&] { return !server.All<items::Nade>().empty(); }, 2));
    items::Nade& nade = *server.All<items::Nade>().front();
    EXPECT_EQ(nade.gameObject().name, "HeGrenade");
    EXPECT_EQ(nade.speedCurve, thrower.throwMethods[1].speedCurve);
    // The force was never changed after the start, so the grenade gets the full fraction of 1.
    EXPECT_FLOAT_EQ(nade.force, 1);
    ASSERT_TRUE(h.RunUntil([&] { return holds(server, false) && holds(a, false) && holds(b, false); }, 1));
    // Only the thrown grenade is used up. Of the two added, the flashbang remains, yet the hand
    // returns to the knife and does not move on to it.
    ASSERT_EQ(inventory.GetNadeCount(), 1);
    EXPECT_EQ(inventory.nades()[0]->ItemType()->typeId, "flashbang");
    // The owner's HUD follows the switch: a knife control is shown and a throw control is hidden.
    EXPECT_EQ(hud[&a][HudControl::lookAtButton], true);
    EXPECT_EQ(hud[&a][HudControl::cancelArea], false);

    // The underhand roll stops after its flight time.
    const uint64_t nadeId = nade.NetworkObjectId();
    EXPECT_TRUE(h.RunUntil([&] { return !server.Find(nadeId) && !a.Find(nadeId) && !b.Find(nadeId); }, 3));
}

}  // namespace
