#include "items/item_type.h"

#include <set>

#include "platform/anim/curve_codec.h"

namespace items {

using platform::FieldCodec;
using platform::LoadContext;

// Reads the named fields of a record and remembers which it read, so unknown fields can be refused.
class RecordReader {
public:
    RecordReader(const nlohmann::json& data, LoadContext& ctx) : data_(data), ctx_(ctx) {}
    template <typename T>
    void operator()(const char* name, T& out) {
        seen_.insert(name);
        auto it = data_.find(name);
        if (it == data_.end()) return;
        ctx_.field = name;
        try {
            FieldCodec<T>::Read(*it, out, ctx_);
        } catch (const nlohmann::json::exception& e) {
            ctx_.Fail(std::string("wrong value type: ") + e.what());
        }
        ctx_.field.clear();
    }
    void Known(const char* name) { seen_.insert(name); }
    bool Read(const std::string& name) const { return seen_.contains(name); }
    LoadContext& ctx() { return ctx_; }

private:
    const nlohmann::json& data_;
    LoadContext& ctx_;
    std::set<std::string> seen_;
};

// Each concrete kind equips itself on the character components it drives; a kind without such
// components equips nothing.
void ItemType::Equip(ItemManage&, platform::GameObject&) const {}
void ItemType::UnEquip(ItemManage&) const {}

void ItemType::ReadFields(RecordReader& r) {
    r("typeName", typeName);
    r("sprite", sprite);
    r("itemPrefab", itemPrefab);
    r("speedCoefficient", speedCoefficient);
}

void GunType::ReadFields(RecordReader& r) {
    ItemType::ReadFields(r);
    r("isMainWeapon", isMainWeapon);
    r("ammoPerClip", ammoPerClip);
    r("backupAmmo", backupAmmo);
    r("fullAuto", fullAuto);
    r("fireInterval", fireInterval);
    r("continuityFireInterval", continuityFireInterval);
    r("maxHitPlayerNumber", maxHitPlayerNumber);
    r("fireSoundPlayerPrefab", fireSoundPlayerPrefab);
    r("randomScatteringRangeCurve", randomScatteringRangeCurve);
    r("continuityFireRandomScatteringRangeCurve", continuityFireRandomScatteringRangeCurve);
    r("damageAttenuationByDistanceCurve", damageAttenuationByDistanceCurve);
    r("recoverSpeedCurve", recoverSpeedCurve);
    r("recoilAngleChangeCurve", recoilAngleChangeCurve);
    r("recoilAnimationCurve", recoilAnimationCurve);
    r("recoilTime", recoilTime);
    if (damageAttenuationByDistanceCurve.length() == 0) {
        r.ctx().field = "damageAttenuationByDistanceCurve";
        r.ctx().Fail("a gun needs a damage curve (its last key is its range)");
    }
}

void NadeType::ReadFields(RecordReader& r) {
    ItemType::ReadFields(r);
    r("nadePrefab", nadePrefab);
    r("hitSound", hitSound);
}

std::shared_ptr<const ItemType> ItemType::FromJson(const std::string& file, const nlohmann::json& data) {
    LoadContext ctx;
    ctx.file = file;
    if (!data.is_object()) ctx.Fail("an item record must be a JSON object");
    auto kindIt = data.find("kind");
    ctx.field = "kind";
    if (kindIt == data.end() || !kindIt->is_string())
        ctx.Fail("missing \"kind\" (gun, grenade or cold_weapon)");
    std::string kindName = kindIt->get<std::string>();
    std::shared_ptr<ItemType> record;
    if (kindName == "gun")
        record = std::make_shared<GunType>();
    else if (kindName == "grenade")
        record = std::make_shared<NadeType>();
    else if (kindName == "cold_weapon")
        record = std::make_shared<ColdWeaponType>();
    else
        ctx.Fail("unknown kind \"" + kindName + "\" (gun, grenade or cold_weapon)");
    ctx.field = "typeId";
    auto idIt = data.find("typeId");
    if (idIt == data.end() || !idIt->is_string() || idIt->get<std::string>().empty())
        ctx.Fail("missing \"typeId\"");
    record->typeId = idIt->get<std::string>();
    ctx.object = record->typeId;
    ctx.field.clear();

    RecordReader reader(data, ctx);
    reader.Known("kind");
    reader.Known("typeId");
    record->ReadFields(reader);
    for (auto& [key, _] : data.items())
        if (!reader.Read(key)) {
            ctx.field = key;
            ctx.Fail("unknown field of a " + kindName + " record");
        }
    return record;
}

}  // namespace items
