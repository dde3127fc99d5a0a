// The carried gun's ammunition arithmetic and the item factory.
#include <gtest/gtest.h>

#include <memory>

#include "items/carried_items.h"

using items::carried::Gun;
using items::carried::Item;

namespace {

// Sets the two counts that a new gun starts from, its magazine and its reserve; the other fields
// keep their defaults.
std::shared_ptr<items::GunType> Kind(int32_t ammoPerClip, int32_t backupAmmo) {
    auto k = std::make_shared<items::GunType>();
    k->typeId = "test_gun";
    k->ammoPerClip = ammoPerClip;
    k->backupAmmo = backupAmmo;
    return k;
}

}  // namespace

TEST(GunItem, ReloadMovesWhatTheReserveHasUpToAFullMagazine) {
    // A reload moves the smaller of the free room and the reserve. With 5 of 30 loaded the room is
    // 25: a reserve of 10 gives 15 and 0, a reserve of 100 gives 30 and 75. An empty reserve
    // changes nothing and raises no event.
    struct Case {
        int32_t clip, reserve, clipSize;
        int32_t clipAfter, reserveAfter;
        bool changed;
    } cases[] = {
        {5, 10, 30, 15, 0, true}, {5, 100, 30, 30, 75, true}, {5, 25, 30, 30, 0, true},  // exactly enough
        {5, 0, 30, 5, 0, false},  {30, 10, 30, 30, 10, true},  // already full: the counts stay, the state is
                                                               // still published
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clip << "/" << c.clipSize << "/" << c.reserve);
        Gun gun(Kind(c.clipSize, 90));
        gun.SetAmmoLeft(c.clip);
        gun.SetBackupAmmoLeft(c.reserve);
        int raised = 0;
        // Subscribed after the setters, so only the reload is counted.
        gun.OnStateChanged.Add([&](Item*) { ++raised; });
        gun.Reload();
        EXPECT_EQ(gun.AmmoLeft(), c.clipAfter);
        EXPECT_EQ(gun.BackupAmmoLeft(), c.reserveAfter);
        EXPECT_EQ(raised, c.changed ? 1 : 0);
    }
}

TEST(GunItem, ANewGunIsFullAndSpendsOneBulletPerShotDownToZero) {
    Gun gun(Kind(2, 40));
    EXPECT_EQ(gun.AmmoLeft(), 2);
    EXPECT_EQ(gun.BackupAmmoLeft(), 40);
    int raised = 0;
    gun.OnStateChanged.Add([&](Item*) { ++raised; });
    // The third shot finds the magazine empty: the count stays at 0 instead of going negative, and
    // no event is raised, hence 2 events for 3 calls.
    for (int i = 0; i < 3; ++i) gun.Fired();
    EXPECT_EQ(gun.AmmoLeft(), 0);
    EXPECT_EQ(raised, 2);

    // The refill only restores the reserve; a reload then publishes the counts.
    gun.SetBackupAmmoLeft(3);
    gun.FullUpBackUpAmmo();
    EXPECT_EQ(gun.BackupAmmoLeft(), 40);
    EXPECT_EQ(raised, 2);
    // The magazine is empty and holds 2, so the reserve goes from 40 to 38.
    gun.Reload();
    EXPECT_EQ(gun.AmmoLeft(), 2);
    EXPECT_EQ(gun.BackupAmmoLeft(), 38);
}

TEST(GunItem, ItemsAreMadeOfTheClassOfTheirKind) {
    auto nade = std::make_shared<items::NadeType>();
    auto knife = std::make_shared<items::ColdWeaponType>();
    // The pointer cast gives null when the object is of another class, so a non-null result proves
    // the class that Create chose.
    EXPECT_NE(std::dynamic_pointer_cast<Gun>(Item::Create(Kind(30, 90))), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<items::carried::Nade>(Item::Create(nade)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<items::carried::ColdWeapon>(Item::Create(knife)), nullptr);
    // A null kind is refused with an exception, so no item without a kind comes out of Create.
    EXPECT_THROW(Item::Create(nullptr), std::invalid_argument);
}
