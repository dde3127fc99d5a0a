#pragma once
// Item kinds of the catalogue: immutable records shared by every carried item, component and HUD
// entry that refers to them, found by their string id.
#include <memory>
#include <string>

#include "common/curve.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/field_codec.h"
#include "platform/render/sprite.h"

namespace platform {
class GameObject;
}

namespace items {

class ItemManage;
class RecordReader;

class ItemType {
public:
    enum class Kind { Gun = 0, Nade = 1, ColdWeapon = 2 };

    virtual ~ItemType() = default;
    virtual Kind kind() const = 0;

    std::string typeId;
    std::string typeName;
    platform::SpriteRef sprite;
    platform::TemplateRef itemPrefab;
    float speedCoefficient = 1;

    // Called when an item of this kind enters a character's hand (on the server for the real item,
    // on clients for what they show); `inHand` is the object just made from `itemPrefab`.
    virtual void Equip(ItemManage& inventory, platform::GameObject& inHand) const;
    // Called when it leaves the hand.
    virtual void UnEquip(ItemManage& inventory) const;

    // A record from catalogue data: {"kind": "gun" | "grenade" | "cold_weapon", "typeId": ..., fields}.
    // Throws platform::LoadError naming the file and field.
    static std::shared_ptr<const ItemType> FromJson(const std::string& file, const nlohmann::json& data);

protected:
    virtual void ReadFields(RecordReader& r);
    // What every kind does on equip (the record's movement speed factor) and un-equip (factor 1).
    void EquipCommon(ItemManage& inventory) const;
    void UnEquipCommon(ItemManage& inventory) const;
};

class GunType : public ItemType {
public:
    Kind kind() const override { return Kind::Gun; }
    bool isMainWeapon = false;
    int32_t ammoPerClip = 30;
    int32_t backupAmmo = 30;
    bool fullAuto = false;
    float fireInterval = 0.1f;
    float continuityFireInterval = 0.2f;
    int32_t maxHitPlayerNumber = 2;
    platform::TemplateRef fireSoundPlayerPrefab;
    common::Curve randomScatteringRangeCurve;
    common::Curve continuityFireRandomScatteringRangeCurve;
    common::Curve damageAttenuationByDistanceCurve;
    common::Curve recoverSpeedCurve;
    common::Curve recoilAngleChangeCurve;
    common::Curve recoilAnimationCurve;
    float recoilTime = 0.04f;

    // Switches the character's gun firing on and copies this gun into it and into the recoil; the
    // scatter, damage and hit-buffer values only on the server.
    void Equip(ItemManage& inventory, platform::GameObject& inHand) const override;
    // Switches gun firing off; the speed factor stays until the next equip.
    void UnEquip(ItemManage& inventory) const override;

protected:
    void ReadFields(RecordReader& r) override;
};

class NadeType : public ItemType {
public:
    Kind kind() const override { return Kind::Nade; }
    platform::TemplateRef nadePrefab;
    platform::AudioClipRef hitSound;

    // Switches grenade throwing on with this kind's id, projectile and the in-hand animator.
    void Equip(ItemManage& inventory, platform::GameObject& inHand) const override;
    void UnEquip(ItemManage& inventory) const override;

protected:
    void ReadFields(RecordReader& r) override;
};

class ColdWeaponType : public ItemType {
public:
    Kind kind() const override { return Kind::ColdWeapon; }

    // Switches melee on with the in-hand animator.
    void Equip(ItemManage& inventory, platform::GameObject& inHand) const override;
    void UnEquip(ItemManage& inventory) const override;
};

using ItemTypeRef = std::shared_ptr<const ItemType>;

}  // namespace items
