// What each item kind writes into the character when it enters and leaves the hand, on the server and
// on a pure client.
#include <gtest/gtest.h>

#include "character/cold_weapon_control.h"
#include "character/movement_control.h"
#include "character/nade_throw.h"
#include "character/recoil_simulate.h"
#include "gun_support.h"

using character::GunFire;
using guntest::Fixture;
using items::ItemManage;
using nettest::Peer;
using platform::NetworkObject;
using platform::World;

namespace {

// The members build on each other in declaration order: the fixture first, then the connected
// client, then a character owned by that client's id. Reordering them would use a member before it
// exists. `inv` is the server's copy of the inventory.
class Equip : public ::testing::Test {
protected:
    Fixture f;
    Peer& server = *f.server;
    Peer& a = f.Client("a");
    NetworkObject& o = f.Spawn(a.clientId());
    ItemManage& inv = Fixture::On<ItemManage>(server, o);

    // The cast is unchecked, so the id must name a gun.
    const items::GunType& Gun(const std::string& id) {
        return static_cast<const items::GunType&>(*guntest::Kind(server, id));
    }
    // Takes a pointer to one of the inventory's server calls and invokes it on the client's copy,
    // in the client's world, as the owner would. The scope closes before Deliver, which gives the
    // request and its results time to travel.
    void Press(platform::ServerRpc<> ItemManage::*rpc) {
        {
            World::Scope s(a.world());
            (Fixture::On<ItemManage>(a, o).*rpc)();
        }
        f.Deliver();
    }
};

}  // namespace

TEST_F(Equip, AGunCopiesItsHandlingEverywhereAndItsScatterAndDamageOnlyOnTheServer) {
    // No equip call follows: a gun added to an empty inventory is expected to go straight into the
    // hand.
    inv.AddItem(guntest::NewItem(server, "awp"));
    f.Deliver();
    const items::GunType& awp = Gun("awp");
    // Both peers are compared with the server's gun kind, so the client's values must match the
    // server's and not merely agree with its own data.
    for (Peer* p : {&server, &a}) {
        SCOPED_TRACE(p->name());
        GunFire& g = Fixture::On<GunFire>(*p, o);
        EXPECT_TRUE(g.enabled());
        EXPECT_EQ(g.ammoPerClip, awp.ammoPerClip);
        EXPECT_EQ(g.fireInterval, awp.fireInterval);
        EXPECT_EQ(g.continuityFireInterval, awp.continuityFireInterval);
        EXPECT_EQ(g.fullAuto, awp.fullAuto);
        EXPECT_EQ(g.fireSoundPlayerPrefab, awp.fireSoundPlayerPrefab);
        // Each peer must point at the animator of its own in-hand object, since scene objects are
        // not shared between worlds.
        EXPECT_EQ(g.gunAnimator.get(),
                  Fixture::On<ItemManage>(*p, o).itemInHandSceneObject()->GetComponent<platform::Animator>());
        auto& recoil = Fixture::On<character::RecoilSimulate>(*p, o);
        EXPECT_EQ(recoil.maxBullet, awp.ammoPerClip);
        EXPECT_EQ(recoil.recoilAngleChangeCurve, awp.recoilAngleChangeCurve);
        EXPECT_EQ(recoil.recoverSpeedCurve, awp.recoverSpeedCurve);
        EXPECT_EQ(recoil.recoilAnimationCurve, awp.recoilAnimationCurve);
        EXPECT_EQ(recoil.recoilTime, awp.recoilTime);
        EXPECT_FLOAT_EQ(Fixture::On<character::MovementControl>(*p, o).speedCoefficient,
                        awp.speedCoefficient);
    }
    GunFire& onServer = Fixture::On<GunFire>(server, o);
    EXPECT_EQ(onServer.DamageAttenuationByDistanceCurve(), awp.damageAttenuationByDistanceCurve);
    // The reach is not a setting of its own but the time of the curve's last key: a curve ending
    // at 80 would give 80.
    EXPECT_EQ(onServer.maxHitDistance, awp.damageAttenuationByDistanceCurve.lastKey().time);
    EXPECT_EQ(onServer.randomScatteringRangeCurve, awp.randomScatteringRangeCurve);
    EXPECT_EQ(onServer.continuityFireRandomScatteringRangeCurve,
              awp.continuityFireRandomScatteringRangeCurve);
    EXPECT_EQ(onServer.maxHitPlayerNumber, awp.maxHitPlayerNumber);

    // The client keeps the template's values of the four.
    GunFire& onClient = Fixture::On<GunFire>(a, o);
    EXPECT_TRUE(onClient.DamageAttenuationByDistanceCurve().empty());
    // The literals 200 here and 5 below are the values the client's component had before any gun,
    // so changing those defaults means changing this test.
    EXPECT_EQ(onClient.maxHitDistance, 200);
    EXPECT_TRUE(onClient.randomScatteringRangeCurve.empty());
    EXPECT_TRUE(onClient.continuityFireRandomScatteringRangeCurve.empty());
    EXPECT_EQ(onClient.maxHitPlayerNumber, 5);
}

TEST_F(Equip, OnlyTheComponentOfTheKindInHandIsOnAndTheSpeedFactorFollowsTheRules) {
    inv.AddItem(guntest::NewItem(server, "ak47"));
    inv.AddItem(guntest::NewItem(server, "ct_knife"));
    inv.AddItem(guntest::NewItem(server, "hegrenade"));
    f.Deliver();
    // The order matters. The gun comes between the grenade and the knife, so the knife step proves
    // that 1.0 is restored after the gun's own factor, and not just left over from the start.
    struct Step {
        platform::ServerRpc<> ItemManage::*press;
        bool gun, knife, grenade;
        float speed;
    } steps[] = {
        {&ItemManage::EquipNadeServerRpc, false, false, true, 1.0f},
        {&ItemManage::EquipMainWeaponServerRpc, true, false, false, Gun("ak47").speedCoefficient},
        {&ItemManage::EquipColdWeaponServerRpc, false, true, false, 1.0f},
    };
    for (const Step& s : steps) {
        Press(s.press);
        // All three components are checked on each step, which catches one that stays on after its
        // item has left the hand.
        for (Peer* p : {&server, &a}) {
            SCOPED_TRACE(p->name());
            EXPECT_EQ(Fixture::On<GunFire>(*p, o).enabled(), s.gun);
            EXPECT_EQ(Fixture::On<character::ColdWeaponControl>(*p, o).enabled(), s.knife);
            EXPECT_EQ(Fixture::On<character::NadeThrow>(*p, o).enabled(), s.grenade);
            EXPECT_FLOAT_EQ(Fixture::On<character::MovementControl>(*p, o).speedCoefficient, s.speed);
        }
    }
    // The grenade kind hands its id, template and animator to the throw.
    Press(&ItemManage::EquipNadeServerRpc);
    // The loop ended with the knife in hand, so the grenade had to be equipped again before its
    // values could be read.
    auto& thrower = Fixture::On<character::NadeThrow>(a, o);
    EXPECT_EQ(thrower.itemTypeId, "hegrenade");
    // Compared with the kind from the client's own world, because this thrower belongs to the
    // client.
    EXPECT_EQ(thrower.nadePrefab,
              static_cast<const items::NadeType&>(*guntest::Kind(a, "hegrenade")).nadePrefab);
    EXPECT_EQ(thrower.animator.get(),
              Fixture::On<ItemManage>(a, o).itemInHandSceneObject()->GetComponent<platform::Animator>());
    Press(&ItemManage::EquipColdWeaponServerRpc);
    EXPECT_EQ(Fixture::On<character::ColdWeaponControl>(a, o).animator.get(),
              Fixture::On<ItemManage>(a, o).itemInHandSceneObject()->GetComponent<platform::Animator>());
}

// Each kind is equipped and removed in turn, with a marker value written in between to show
// whether removal touches the speed factor.
TEST_F(Equip, UnEquippingAGrenadeOrKnifeResetsTheSpeedFactorButAGunLeavesIt) {
    struct Case {
        const char* id;
        bool resets;
    } cases[] = {{"hegrenade", true}, {"ct_knife", true}, {"ak47", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        inv.EquipItem(guntest::NewItem(server, c.id));
        f.Deliver();
        // Written after equipping, so it replaces whatever the item set. Since 0.5 differs from
        // the reset value 1.0, a reset and an untouched factor can be told apart: the grenade and
        // the knife must end at 1.0, the gun at 0.5.
        for (Peer* p : {&server, &a}) Fixture::On<character::MovementControl>(*p, o).speedCoefficient = 0.5f;
        inv.UnEquipItem();
        f.Deliver();
        for (Peer* p : {&server, &a}) {
            EXPECT_FLOAT_EQ(Fixture::On<character::MovementControl>(*p, o).speedCoefficient,
                            c.resets ? 1.0f : 0.5f)
                << p->name();
            // With nothing in hand none of the three may stay on, whichever kind was just removed.
            EXPECT_FALSE(Fixture::On<GunFire>(*p, o).enabled());
            EXPECT_FALSE(Fixture::On<character::NadeThrow>(*p, o).enabled());
            EXPECT_FALSE(Fixture::On<character::ColdWeaponControl>(*p, o).enabled());
        }
    }
    // The last gun or knife comes back on request.
    inv.EquipLastItem();
    f.Deliver();
    // The ak47 was the last case in the table, so it is the gun component that must come on again,
    // and the client must see it.
    EXPECT_TRUE(Fixture::On<GunFire>(a, o).enabled());
}
