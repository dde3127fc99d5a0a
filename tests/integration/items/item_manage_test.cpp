// The inventory across a server and its clients: slots, the grenade order, removal after a throw,
// one in-hand object per peer, late joiners, the host, refused requests and unknown kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/nade_throw.h"
#include "gun_support.h"
#include "items/audio_helpers.h"

using guntest::Fixture;
using items::ItemManage;
using items::ItemTypeRef;
using nettest::Peer;
using platform::GameObject;
using platform::NetworkObject;
using platform::World;

namespace {

// What one peer's inventory reported to its clients' side.
struct Notices {
    // Type ids in the order the events arrived, repeats kept, so a test that compares a whole
    // vector checks order and count as well as content.
    std::vector<std::string> added, removed, equipped;
};

// Each handler stores a reference to n, so n has to stay alive for as long as m may still raise
// one of these events. The events carry an ItemTypeRef; only its typeId is kept, which can be
// compared across peers whatever object a peer holds for the kind.
Notices& Watch(ItemManage& m, Notices& n) {
    m.onItemTypeAddedClientSide.Add([&n](ItemTypeRef k) { n.added.push_back(k->typeId); });
    m.onItemTypeRemovedClientSide.Add([&n](ItemTypeRef k) { n.removed.push_back(k->typeId); });
    m.onEquipItemTypeClientSide.Add([&n](ItemTypeRef k) { n.equipped.push_back(k->typeId); });
    return n;
}

// Live in-hand objects under a character's hand on one peer.
int InHandCount(Peer& p, const NetworkObject& o) {
    // Each peer has its own copy of the character, so the copy is looked up by network id, and the
    // count is of what hangs under that copy's hand. The character has to exist on the peer and
    // have a child named Hand, since neither lookup is checked.
    platform::Transform* hand = p.Find(o.NetworkObjectId())->transform().Find("Hand");
    int n = 0;
    // Children that are no longer alive are skipped, so an object replaced by a switch does not
    // count beside its successor.
    for (platform::Transform* t : hand->children())
        if (t->gameObject().IsAlive()) ++n;
    return n;
}

// Reads the kind from the peer's own ItemManage, not from the server's. An empty hand gives the
// empty string, which lets tests compare both cases without a null check.
std::string ShownKind(Peer& p, const NetworkObject& o) {
    ItemManage& m = Fixture::On<ItemManage>(p, o);
    const ItemTypeRef& k = m.itemInHandClientType();
    return k ? k->typeId : "";
}

// One character owned by client a, with b as the onlooker. Tests change the inventory through inv,
// the server's copy, and read the results on the peers. The member order matters: server, a, b, o
// and inv are all initialised from f or from each other, so f has to come first.
class Inventory : public ::testing::Test {
protected:
    Fixture f;
    Peer& server = *f.server;
    Peer& a = f.Client("a");
    Peer& b = f.Client("b");
    NetworkObject& o = f.Spawn(a.clientId());
    ItemManage& inv = Fixture::On<ItemManage>(server, o);

    // Sends an equip request the way a player would: the member pointer picks the RPC, which is
    // called on a's copy of the component inside a's world. The scope closes before Deliver, so
    // a's world is not left current while the request is carried to the server and the answers
    // come back.
    void Press(platform::ServerRpc<> ItemManage::*rpc) {
        {
            World::Scope s(a.world());
            (Fixture::On<ItemManage>(a, o).*rpc)();
        }
        f.Deliver();
    }
};

}  // namespace

TEST_F(Inventory, TheFirstItemGoesIntoTheHandAndEveryPeerShowsOneInHandObject) {
    Notices onA, onB;
    Watch(Fixture::On<ItemManage>(a, o), onA);
    Watch(Fixture::On<ItemManage>(b, o), onB);
    // Collects what the server reports as newly put in hand. Three items are added below, and a
    // single entry proves that the second and third did not touch the hand.
    std::vector<GameObject*> created;
    inv.onItemSceneObjectChange.Add([&](GameObject* g) { created.push_back(g); });
    auto ak = guntest::NewItem(server, "ak47");
    inv.AddItem(ak);
    inv.AddItem(guntest::NewItem(server, "glock"));
    inv.AddItem(guntest::NewItem(server, "ct_knife"));
    f.Deliver();

    // The hand was empty when the rifle came, so it was taken up at once; the pistol and the knife
    // only fill their slots.
    EXPECT_EQ(inv.ItemInHand(), ak);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], inv.itemInHandSceneObject());
    for (Peer* p : {&server, &a, &b}) EXPECT_EQ(InHandCount(*p, o), 1) << p->name();
    EXPECT_EQ(ShownKind(a, o), "ak47");
    EXPECT_EQ(ShownKind(b, o), "ak47");
    for (Notices* n : {&onA, &onB}) {
        // Adding is announced for each item, equipping only for the one that reached the hand.
        // Both clients get the same lists, so the notices are not limited to the owner.
        EXPECT_EQ(n->added, (std::vector<std::string>{"ak47", "glock", "ct_knife"}));
        EXPECT_EQ(n->equipped, std::vector<std::string>{"ak47"});
    }

    // Switching a few times, the old object goes on every peer before the frame ends.
    Press(&ItemManage::EquipSecondWeaponServerRpc);
    Press(&ItemManage::EquipColdWeaponServerRpc);
    Press(&ItemManage::EquipMainWeaponServerRpc);
    for (Peer* p : {&server, &a, &b}) EXPECT_EQ(InHandCount(*p, o), 1) << p->name();
    EXPECT_EQ(ShownKind(b, o), "ak47");
    // The first entry comes from AddItem filling the empty hand, the other three from the presses.
    // A switch back to a kind already shown is announced again.
    EXPECT_EQ(onB.equipped, (std::vector<std::string>{"ak47", "glock", "ct_knife", "ak47"}));
    // The in-hand object hangs under the hand with the kind's template.
    EXPECT_EQ(Fixture::On<ItemManage>(b, o).itemInHandSceneObject()->name, "ak47_hand");
}

TEST_F(Inventory, ASecondMainWeaponReplacesTheFirstInItsSlotButNotInTheHand) {
    Notices onA;
    Watch(Fixture::On<ItemManage>(a, o), onA);
    auto ak = guntest::NewItem(server, "ak47");
    auto m4 = guntest::NewItem(server, "m4a4");
    inv.AddItem(ak);
    inv.AddItem(m4);
    f.Deliver();
    // The slot and the hand part ways here: the slot already holds the new rifle while the old one
    // is still held. The next press for the main weapon reads the slot, and only then does the
    // hand change.
    EXPECT_EQ(inv.mainWeapon(), m4);
    EXPECT_EQ(inv.ItemInHand(), ak);
    EXPECT_EQ(ShownKind(a, o), "ak47");
    EXPECT_EQ(onA.added, (std::vector<std::string>{"ak47", "m4a4"}));
    // Being pushed out of a slot gives clients no removal notice. Code that listens on the client
    // side learns of the replacement only from the second added notice.
    EXPECT_TRUE(onA.removed.empty());

    Press(&ItemManage::EquipMainWeaponServerRpc);
    EXPECT_EQ(inv.ItemInHand(), m4);
    EXPECT_EQ(ShownKind(a, o), "m4a4");
}

TEST_F(Inventory, EachGrenadePressTakesTheNextKindInListOrder) {
    inv.AddItem(guntest::NewItem(server, "glock"));
    auto he1 = guntest::NewItem(server, "hegrenade");
    auto he2 = guntest::NewItem(server, "hegrenade");
    auto fb = guntest::NewItem(server, "flashbang");
    inv.AddItem(he1);
    inv.AddItem(he2);
    inv.AddItem(fb);
    f.Deliver();
    // Counts single grenades, not kinds: two of one kind and one of another make three.
    EXPECT_EQ(inv.GetNadeCount(), 3);

    // The list is he1, he2, fb. From he1 the next press passes over he2, which is the same kind,
    // and takes fb; from fb it wraps round to he1. So he2 is not reached while he1 is still
    // carried.
    const std::shared_ptr<items::carried::Item> expected[] = {he1, fb, he1, fb};
    for (const auto& want : expected) {
        // The glock went into the empty hand first, so the first press starts from a gun and takes
        // the head of the grenade list.
        Press(&ItemManage::EquipNadeServerRpc);
        EXPECT_EQ(inv.ItemInHand(), want);
        EXPECT_EQ(ShownKind(b, o), want->ItemType()->typeId);
    }
    // A gun in between starts again from the first grenade.
    Press(&ItemManage::EquipSecondWeaponServerRpc);
    Press(&ItemManage::EquipNadeServerRpc);
    EXPECT_EQ(inv.ItemInHand(), he1);
}

TEST_F(Inventory, OneKindOfGrenadeStaysInTheHandOnEveryPress) {
    // With a single kind the search for the next one comes back to where it began. The items are
    // compared by pointer, so the test would also notice a swap to the second grenade, which looks
    // the same to clients.
    auto he1 = guntest::NewItem(server, "hegrenade");
    inv.AddItem(he1);
    inv.AddItem(guntest::NewItem(server, "hegrenade"));
    f.Deliver();
    EXPECT_EQ(inv.ItemInHand(), he1);
    Press(&ItemManage::EquipNadeServerRpc);
    Press(&ItemManage::EquipNadeServerRpc);
    EXPECT_EQ(inv.ItemInHand(), he1);
}

TEST_F(Inventory, AThrownGrenadeLeavesAndTheLastGunReturnsToTheHand) {
    Notices onB;
    Watch(Fixture::On<ItemManage>(b, o), onB);
    // Added first, so it is in hand before the grenade is drawn. That makes it the item to fall
    // back on once the grenade is gone.
    auto usp = guntest::NewItem(server, "usp");
    inv.AddItem(usp);
    auto he1 = guntest::NewItem(server, "hegrenade");
    auto he2 = guntest::NewItem(server, "hegrenade");
    inv.AddItem(he1);
    inv.AddItem(he2);
    Press(&ItemManage::EquipNadeServerRpc);
    ASSERT_EQ(inv.ItemInHand(), he1);

    // The throw animation has let go of the grenade.
    Fixture::On<character::NadeThrow>(server, o).onThrown.Raise();
    f.Deliver();
    // The comparison is by pointer: the grenade that was in hand has to go, and the other of the
    // same kind has to stay. Removing by kind alone could take the wrong one or both.
    EXPECT_EQ(inv.nades(), std::vector<std::shared_ptr<items::carried::Item>>{he2});
    EXPECT_EQ(inv.ItemInHand(), usp);
    // One throw gives one removal notice, although the kind itself is still carried.
    EXPECT_EQ(onB.removed, std::vector<std::string>{"hegrenade"});
    EXPECT_EQ(ShownKind(b, o), "usp");
    for (Peer* p : {&server, &a, &b}) EXPECT_EQ(InHandCount(*p, o), 1) << p->name();
    // The gun in hand listens to gun firing again, the grenade no longer to the throw.
    EXPECT_EQ(Fixture::On<character::NadeThrow>(server, o).onThrown.Count(), 0u);
    EXPECT_TRUE(Fixture::On<character::GunFire>(b, o).enabled());
    EXPECT_FALSE(Fixture::On<character::NadeThrow>(b, o).enabled());
}

TEST_F(Inventory, AThrowWithoutAnyEarlierGunOrKnifeLeavesTheHandEmpty) {
    auto fb = guntest::NewItem(server, "flashbang");
    inv.AddItem(fb);
    f.Deliver();
    // The grenade was the first item, so it went straight into the hand and there is nothing held
    // before it to return to.
    ASSERT_EQ(inv.ItemInHand(), fb);
    Fixture::On<character::NadeThrow>(server, o).onThrown.Raise();
    f.Deliver();
    // An empty hand is a valid state: the server holds a null item, no peer keeps an in-hand
    // object, and the shown kind is empty on the client.
    EXPECT_EQ(inv.ItemInHand(), nullptr);
    EXPECT_EQ(inv.GetNadeCount(), 0);
    for (Peer* p : {&server, &a, &b}) EXPECT_EQ(InHandCount(*p, o), 0) << p->name();
    EXPECT_EQ(ShownKind(b, o), "");
    // Nothing left to take: the requests are ignored.
    Press(&ItemManage::EquipNadeServerRpc);
    Press(&ItemManage::EquipMainWeaponServerRpc);
    Press(&ItemManage::EquipColdWeaponServerRpc);
    EXPECT_EQ(inv.ItemInHand(), nullptr);
}

TEST_F(Inventory, RequestsForEmptySlotsAreIgnoredAndOnlyTheOwnerMayAsk) {
    auto knife = guntest::NewItem(server, "ct_knife");
    inv.AddItem(knife);
    f.Deliver();
    Press(&ItemManage::EquipMainWeaponServerRpc);
    Press(&ItemManage::EquipSecondWeaponServerRpc);
    Press(&ItemManage::EquipNadeServerRpc);
    EXPECT_EQ(inv.ItemInHand(), knife);

    // The slot is filled first, so the request below would succeed if a sent it. The knife staying
    // in hand can then only come from b not owning the character.
    inv.AddItem(guntest::NewItem(server, "glock"));
    {
        World::Scope s(b.world());
        Fixture::On<ItemManage>(b, o).EquipSecondWeaponServerRpc();
    }
    f.Deliver();
    EXPECT_EQ(inv.ItemInHand(), knife);
    // The refusal is logged on the calling peer.
    EXPECT_EQ(b.log().Count("Only the owner can invoke a ServerRpc that requires ownership!"), 1);
}

TEST_F(Inventory, ALateJoinerSeesTheGunInHandButNoEarlierAddedNotices) {
    inv.AddItem(guntest::NewItem(server, "ak47"));
    inv.AddItem(guntest::NewItem(server, "glock"));
    f.Deliver();

    Peer& late = f.h.CreateClient("late");
    // The kinds are set up before the client starts, because an equip call names a kind that the
    // client must find in its own dictionary; a missing one makes the call throw.
    guntest::Catalogue(late);
    Notices seen;
    // Watch the character as soon as it arrives, before anything is sent to it.
    bool watching = false;
    ASSERT_TRUE(late.Start());
    // The condition also does work: on the first check that finds the character it subscribes, and
    // the flag keeps later checks from subscribing twice. Waiting until after the loop would miss
    // the equip notice that the loop waits for.
    ASSERT_TRUE(f.h.RunUntil([&] {
        if (!watching && late.Find(o.NetworkObjectId())) {
            Watch(Fixture::On<ItemManage>(late, o), seen);
            watching = true;
        }
        return watching && ShownKind(late, o) == "ak47";
    }));
    f.Deliver();
    EXPECT_EQ(InHandCount(late, o), 1);
    // The newcomer is told what is in hand, once, but the two earlier additions are not replayed.
    // Client code cannot count on added notices to rebuild the inventory after joining late.
    EXPECT_TRUE(seen.added.empty());
    EXPECT_EQ(seen.equipped, std::vector<std::string>{"ak47"});
    EXPECT_EQ(Fixture::On<character::GunFire>(late, o).ammoLeft.Value(), 30);
}

TEST_F(Inventory, AKindMissingFromAClientsCatalogueFailsOnlyThatCall) {
    inv.AddItem(guntest::NewItem(server, "ak47"));
    inv.AddItem(guntest::NewItem(server, "glock"));
    f.Deliver();
    // Erased only after the additions were delivered, so they were handled with the kind still
    // known, and only on b, so a can show that the same switch works elsewhere.
    guntest::Catalogue(b).ItemTypeDictionary.erase("glock");

    Press(&ItemManage::EquipSecondWeaponServerRpc);
    EXPECT_EQ(b.log().Count("EquipItemClientRpc threw"), 1);
    EXPECT_EQ(ShownKind(a, o), "glock");
    // The un-equip before it did its part; the next known kind is shown as usual.
    EXPECT_EQ(InHandCount(b, o), 0);
    Press(&ItemManage::EquipMainWeaponServerRpc);
    EXPECT_EQ(ShownKind(b, o), "ak47");
    EXPECT_EQ(InHandCount(b, o), 1);
}

TEST(InventoryHost, TheHostRaisesTheEquipNoticeButBuildsNoSecondInHandObject) {
    Fixture f({}, /*host=*/true);
    // The host is server and client in one peer, so inv is at once the copy that changes the
    // inventory and a copy that raises the client-side events.
    Peer& host = *f.server;
    Peer& c = f.Client("c");
    NetworkObject& o = f.Spawn(c.clientId());
    ItemManage& inv = Fixture::On<ItemManage>(host, o);
    Notices onHost;
    Watch(inv, onHost);
    inv.AddItem(guntest::NewItem(host, "ak47"));
    f.Deliver();
    EXPECT_EQ(onHost.equipped, std::vector<std::string>{"ak47"});
    EXPECT_EQ(onHost.added, std::vector<std::string>{"ak47"});
    // Both the server's and the client's handling of an equip run on this peer; a count of two
    // would mean that each had built its own object.
    EXPECT_EQ(InHandCount(host, o), 1);
    EXPECT_EQ(InHandCount(c, o), 1);
}

TEST_F(Inventory, TheInHandObjectFollowsTheCharactersMaskAndTheBoundView) {
    inv.AddItem(guntest::NewItem(server, "ak47"));
    f.Deliver();
    ItemManage& seen = Fixture::On<ItemManage>(b, o);
    GameObject* inHand = seen.itemInHandSceneObject();
    ASSERT_NE(inHand, nullptr);
    // b watches another character: handling noises of this gun are not for it.
    EXPECT_FALSE(inHand->GetComponent<items::AnimationSoundPlayer>()->isBindedPlayer);
    // Called directly, as a change of the character's mask would do, to check that the current
    // in-hand object is updated in place.
    seen.OnSpriteMaskInteractionChange(platform::SpriteMaskInteraction::VisibleInsideMask);
    EXPECT_EQ(inHand->GetComponent<platform::SpriteRenderer>()->maskInteraction,
              platform::SpriteMaskInteraction::VisibleInsideMask);

    // A character drawn inside the mask hands that on to the next in-hand object.
    b.Find(o.NetworkObjectId())
        ->GetComponent<platform::SpriteRenderer>()
        ->SetMaskInteraction(platform::SpriteMaskInteraction::VisibleInsideMask);
    inv.AddItem(guntest::NewItem(server, "glock"));
    Press(&ItemManage::EquipSecondWeaponServerRpc);
    // Fetched again rather than through inHand, which pointed at the rifle's object and does not
    // survive the switch. The pistol's object did not exist when the mask was set, so it has to
    // take the setting over when it is made.
    EXPECT_EQ(seen.itemInHandSceneObject()->GetComponent<platform::SpriteRenderer>()->maskInteraction,
              platform::SpriteMaskInteraction::VisibleInsideMask);
}
