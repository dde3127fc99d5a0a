/*
 * Checks how item records are read into a catalogue, first with the shipped records and then with
 * a few written for the test. Adding an ItemTypeLoader to an object in a world is what fills the
 * catalogue; the tests then look records up by id and through the lists kept for each kind. An
 * unknown id gives null from GetItemType but an exception from At. Bad records do not stop the
 * loading; they are found in the world's log.
 */
#include <gtest/gtest.h>

#include "../platform/core/test_support.h"
#include "items/item_type_loader.h"
#include "platform/core/world.h"
#include "support/test_world.h"

using namespace items;
using platform::World;
using platform::WorldOptions;

namespace {
WorldOptions Opts() {
    return testsupport::TestWorldOptions("t", 1);
}
}  // namespace

TEST(ItemCatalogue, TheShippedCatalogueHoldsEveryNamedIdWithItsKind) {
    World w(Opts());
    World::Scope s(w);
    auto& loader = w.CreateObject("ItemTypeLoader").AddComponent<ItemTypeLoader>();
    EXPECT_EQ(ItemTypeLoader::Instance(), &loader);
    using K = ItemType::Kind;
    const std::pair<const char*, K> named[] = {
        {"ak47", K::Gun},           {"m4a4", K::Gun},        {"mp7", K::Gun},
        {"glock", K::Gun},          {"usp", K::Gun},         {"ct_knife", K::ColdWeapon},
        {"pickaxe", K::ColdWeapon}, {"hegrenade", K::Nade},  {"flashbang", K::Nade},
        {"smoke_grenade", K::Nade}, {"incgrenade", K::Nade}, {"c4", K::ColdWeapon},
    };
    for (auto [id, kind] : named) {
        const ItemType* t = ItemTypeLoader::GetItemType(id);
        // An ASSERT, because the next lines dereference the pointer.
        ASSERT_NE(t, nullptr) << id;
        EXPECT_EQ(t->kind(), kind) << id;
        EXPECT_TRUE(t->sprite) << id;
    }
    EXPECT_EQ(ItemTypeLoader::GetItemType("nope"), nullptr);
    EXPECT_THROW(loader.At("nope"), std::out_of_range);
    // Guns have only a lower bound, so more can be added freely. Grenades are counted exactly: a
    // fifth one means changing this line.
    EXPECT_GE(loader.ItemTypeListDictionary[K::Gun].size(), 8u);
    EXPECT_EQ(loader.ItemTypeListDictionary[K::Nade].size(), 4u);
    // A gun's range is the end of its damage curve; rifles take about four body hits up close.
    auto& ak = static_cast<const GunType&>(loader.At("ak47"));
    // The cast to GunType is unchecked and rests on the loop above, which expects ak47 and glock
    // to be of kind Gun.
    EXPECT_TRUE(ak.isMainWeapon);
    EXPECT_TRUE(ak.fullAuto);
    float close = ak.damageAttenuationByDistanceCurve.Evaluate(5);
    EXPECT_GT(close, 25.0f);
    EXPECT_LT(close, 34.0f);
    // Compared with the close value instead of a fixed number, so the curve can be tuned as long
    // as damage falls with distance.
    EXPECT_LT(ak.damageAttenuationByDistanceCurve.Evaluate(60), close);
    EXPECT_FALSE(static_cast<const GunType&>(loader.At("glock")).fullAuto);
}

TEST(ItemCatalogue, ARepeatedIdKeepsTheFirstRecordAndABadRecordIsSkipped) {
    // Declared before the world and filled before the loader is added, so the records are in place
    // when it reads them. The a_ to d_ prefixes give the files a clear name order, which decides
    // what "first" means here.
    testing_support::TempAssets assets;
    assets.Write("items/a_first.json", R"({"kind": "grenade", "typeId": "he", "typeName": "first"})");
    assets.Write("items/b_second.json", R"({"kind": "grenade", "typeId": "he", "typeName": "second"})");
    // The "colour" field is not accepted for a grenade. The whole record is dropped, not just the
    // field, so the lookup of "smoke" below gives null.
    assets.Write("items/c_bad.json", R"({"kind": "grenade", "typeId": "smoke", "colour": "grey"})");
    assets.Write(
        "items/d_gun.json",
        R"({"kind": "gun", "typeId": "pistol", "damageAttenuationByDistanceCurve": [[0, 20], [50, 10]]})");
    World w(Opts());
    World::Scope s(w);
    auto& loader = w.CreateObject("ItemTypeLoader").AddComponent<ItemTypeLoader>();
    EXPECT_EQ(loader.At("he").typeName, "first");
    // The repeated record must stay out of the list by kind as well as the lookup by id.
    EXPECT_EQ(loader.ItemTypeListDictionary[ItemType::Kind::Nade].size(), 1u);
    EXPECT_EQ(w.log().Count(platform::LogLevel::Warning, "repeated type id onhe"), 1);
    EXPECT_EQ(ItemTypeLoader::GetItemType("smoke"), nullptr);
    // The message has to name the file, the record and the field, so that the author of a record
    // can find the mistake.
    EXPECT_EQ(
        w.log().Count(platform::LogLevel::Error, "items/c_bad.json: object \"smoke\": field \"colour\""), 1);
    // Asked with contains, because indexing a standard map with [] would add an empty list for the
    // kind.
    EXPECT_FALSE(loader.ItemTypeListDictionary.contains(ItemType::Kind::ColdWeapon));
    // The record gives no ammoPerClip, so 30 is the default.
    EXPECT_EQ(static_cast<const GunType&>(loader.At("pistol")).ammoPerClip, 30);
}
