#include "items/item_manage.h"

#include <algorithm>
#include <stdexcept>

#include "character/cold_weapon_control.h"
#include "character/nade_throw.h"
#include "character/watched_character.h"
#include "items/audio_helpers.h"
#include "items/item_type_loader.h"
#include "platform/core/game_object.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "session/network_notices.h"
#include "session/player_info.h"
#include "session/sight_interest.h"

namespace items {

using carried::Gun;
using carried::Item;
using platform::GameObject;

namespace {

bool IsGrenade(const Item* item) {
    return item && item->ItemType()->kind() == ItemType::Kind::Nade;
}

bool IsMainGun(const Item& item) {
    const auto* gun = dynamic_cast<const GunType*>(item.ItemType().get());
    return gun && gun->isMainWeapon;
}

}  // namespace

void ItemManage::Awake() {
    _spriteRenderer = GetComponent<platform::SpriteRenderer>();
}

platform::Transform& ItemManage::HandTransform() const {
    return hand ? hand->transform() : transform();
}

ItemTypeRef ItemManage::LookUp(const std::string& itemTypeId) {
    ItemTypeLoader* loader = ItemTypeLoader::Instance();
    if (!loader) throw std::out_of_range("no item catalogue is loaded to look up \"" + itemTypeId + "\"");
    loader->At(itemTypeId);
    return loader->ItemTypeDictionary.find(itemTypeId)->second;
}

bool ItemManage::IsBoundCharacter() const {
    platform::World::Scope scope(world());
    return character::WatchedCharacter::Is(&gameObject());
}

GameObject& ItemManage::CreateInHand(const ItemType& kind) {
    platform::Transform& parent = HandTransform();
    if (kind.itemPrefab) {
        try {
            return world().Instantiate(kind.itemPrefab, parent.position(), parent.rotation(), &parent);
        } catch (const platform::LoadError& e) {
            platform::LogError("ItemManage on {}: cannot create the in-hand object of \"{}\": {}",
                               gameObject().name, kind.typeId, e.what());
        }
    }
    // A kind without an in-hand template still takes the hand, so the rest of the switch holds.
    GameObject& stand = world().CreateObject(kind.typeId, &parent);
    stand.transform().SetLocalPosition({});
    return stand;
}

void ItemManage::DressInHand(GameObject& inHand) {
    if (auto* sound = inHand.GetComponentInChildren<AnimationSoundPlayer>(true))
        sound->isBindedPlayer = IsBoundCharacter();
    if (auto* renderer = inHand.GetComponentInChildren<platform::SpriteRenderer>(true);
        renderer && _spriteRenderer)
        renderer->SetMaskInteraction(_spriteRenderer->maskInteraction);
}

// ---------------------------------------------------------------- server

void ItemManage::AddItem(ItemPtr item) {
    if (!item) return;
    platform::World::Scope scope(world());
    if (!IsServer()) {
        platform::LogWarning("ItemManage.AddItem on {}: only the server holds the inventory",
                             gameObject().name);
        return;
    }
    switch (item->ItemType()->kind()) {
        case ItemType::Kind::Gun:
            (IsMainGun(*item) ? _mainWeapon : _secondWeapon) = item;
            break;
        case ItemType::Kind::ColdWeapon:
            _coldWeapon = item;
            break;
        case ItemType::Kind::Nade:
            _nades.push_back(item);
            break;
    }
    session::SightInterest::SendNoticeToInterested(*this, ItemTypeAddedClientRpc, item->ItemType()->typeId);
    if (!_itemInHand) EquipItem(item);
}

void ItemManage::EquipItem(ItemPtr item) {
    if (!item || item == _itemInHand) return;
    platform::World::Scope scope(world());
    UnEquipItem();
    _itemInHand = item;
    GameObject& inHand = CreateInHand(*item->ItemType());
    item->Equip(*this, inHand);
    _itemInHandSceneObject = item->ItemSceneObject;
    DressInHand(inHand);
    onItemSceneObjectChange.Raise(&inHand);
    session::SightInterest::SendToInterested(*this, EquipItemClientRpc, item->ItemType()->typeId);
}

void ItemManage::UnEquipItem() {
    if (!_itemInHand) return;
    platform::World::Scope scope(world());
    const ItemPtr item = _itemInHand;
    if (GameObject* inHand = item->UnEquip()) world().Destroy(inHand);
    session::SightInterest::SendToInterested(*this, UnEquipItemClientRpc);
    if (!IsGrenade(item.get())) _lastItemInHand = item;
    _itemInHand = nullptr;
    onUnEquipItem.Raise(_itemInHand.get());
}

void ItemManage::EquipLastItem() {
    if (_lastItemInHand) EquipItem(_lastItemInHand);
}

void ItemManage::RemoveItemInHand() {
    if (!_itemInHand) return;
    platform::World::Scope scope(world());
    const ItemPtr item = _itemInHand;
    switch (item->ItemType()->kind()) {
        case ItemType::Kind::Gun: {
            // Only when the slot still holds this gun: a replaced gun in the hand leaves its slot alone.
            ItemPtr& slot = IsMainGun(*item) ? _mainWeapon : _secondWeapon;
            if (slot == item) slot = nullptr;
            break;
        }
        case ItemType::Kind::ColdWeapon:
            if (_coldWeapon == item) _coldWeapon = nullptr;
            break;
        case ItemType::Kind::Nade:
            if (auto it = std::find(_nades.begin(), _nades.end(), item); it != _nades.end()) _nades.erase(it);
            break;
    }
    session::SightInterest::SendNoticeToInterested(*this, ItemTypeRemovedClientRpc, item->ItemType()->typeId);
    UnEquipItem();
    if (_lastItemInHand && _lastItemInHand != item) EquipItem(_lastItemInHand);
    // An item that has left the inventory never comes back into the hand.
    else if (_lastItemInHand == item)
        _lastItemInHand = nullptr;
}

void ItemManage::OnEquipMainWeapon() {
    EquipItem(_mainWeapon);
}
void ItemManage::OnEquipSecondWeapon() {
    EquipItem(_secondWeapon);
}
void ItemManage::OnEquipColdWeapon() {
    EquipItem(_coldWeapon);
}

void ItemManage::OnEquipNade() {
    if (_nades.empty()) return;
    int32_t i = 0;
    if (IsGrenade(_itemInHand.get()))
        i = _currentNadeIndex;
    else
        _currentNadeIndex = 0;
    if (i < 0 || i >= GetNadeCount()) i = _currentNadeIndex = 0;
    EquipItem(_nades[static_cast<size_t>(i)]);
    IncreaseNadeIndex();
}

void ItemManage::IncreaseNadeIndex() {
    const int32_t count = GetNadeCount();
    if (count == 0) return;
    const Item* inHand = _itemInHand.get();
    // One round of the list at most: with only the kind in hand carried, it comes back to it.
    for (int32_t step = 0; step < count; ++step) {
        _currentNadeIndex += 1;
        if (_currentNadeIndex >= count) _currentNadeIndex = 0;
        const Item* candidate = _nades[static_cast<size_t>(_currentNadeIndex)].get();
        if (candidate == inHand || !inHand || candidate->ItemType()->typeId != inHand->ItemType()->typeId)
            return;
    }
}

void ItemManage::OnUpdateItemInHand(const platform::ServerRpcParams& p) {
    // A client the character is hidden from learns it when the character comes back into its interest.
    if (const platform::NetworkObject* o = networkObject();
        o && networkManager().Hides(*o, p.senderClientId)) {
        if (auto* interest = session::SightInterest::Of(world())) interest->Missed(*o, p.senderClientId);
        return;
    }
    if (_itemInHand)
        EquipItemClientRpc(_itemInHand->ItemType()->typeId, platform::ClientRpcParams{{p.senderClientId}});
}

void ItemManage::ResendTo(uint64_t clientId) {
    platform::World::Scope scope(world());
    const platform::ClientRpcParams to{{clientId}};
    // The client builds its in-hand object afresh from the kind, then the hand's own state on it.
    if (_itemInHand)
        EquipItemClientRpc(_itemInHand->ItemType()->typeId, to);
    else
        UnEquipItemClientRpc(to);
    if (auto* knife = GetComponent<character::ColdWeaponControl>()) knife->ResendTo(clientId);
    if (auto* throwing = GetComponent<character::NadeThrow>()) throwing->ResendTo(clientId);
}

// ---------------------------------------------------------------- clients

void ItemManage::OnNetworkSpawn() {
    if (!IsClient()) return;
    {
        platform::World::Scope scope(world());
        character::WatchedCharacter::Current().onChange.Add(this, &ItemManage::OnBoundPlayerChange);
    }
    if (IsOwner()) return;
    // A client that joins late learns what the character holds. Objects of the joining snapshot are
    // spawned before the client counts as connected, when it cannot call the server yet.
    StartRoutine([this] {
        if (!networkManager().IsConnectedClient()) return !networkManager().IsListening();
        if (IsSpawned()) UpdateItemInHandServerRpc();
        return true;
    });
}

void ItemManage::OnEquipItemClient(const std::string& id) {
    const ItemTypeRef kind = LookUp(id);
    onEquipItemTypeClientSide.Raise(kind);
    // On a host the server half has built the in-hand object already.
    if (IsServer()) return;
    OnUnEquipItemClient();
    _itemInHandClientType = kind;
    GameObject& inHand = CreateInHand(*kind);
    _itemInHandSceneObject = &inHand;
    DressInHand(inHand);
    kind->Equip(*this, inHand);
    onItemSceneObjectChange.Raise(&inHand);
}

void ItemManage::OnUnEquipItemClient() {
    if (IsServer() || !_itemInHandClientType) return;
    const ItemTypeRef kind = std::move(_itemInHandClientType);
    _itemInHandClientType = nullptr;
    kind->UnEquip(*this);
    if (GameObject* inHand = _itemInHandSceneObject.get()) world().Destroy(inHand);
    _itemInHandSceneObject = nullptr;
}

void ItemManage::OnItemTypeAddedClient(const std::string& itemTypeId) {
    onItemTypeAddedClientSide.Raise(LookUp(itemTypeId));
}

void ItemManage::OnItemTypeRemovedClient(const std::string& itemTypeId) {
    onItemTypeRemovedClientSide.Raise(LookUp(itemTypeId));
}

void ItemManage::OnBoundPlayerChange(GameObject*, GameObject*) {
    if (GameObject* inHand = _itemInHandSceneObject.get()) DressInHand(*inHand);
}

void ItemManage::OnSpriteMaskInteractionChange(platform::SpriteMaskInteraction mode) {
    GameObject* inHand = _itemInHandSceneObject.get();
    if (!inHand) return;
    if (auto* renderer = inHand->GetComponentInChildren<platform::SpriteRenderer>(true))
        renderer->SetMaskInteraction(mode);
}

void ItemManage::Describe(platform::TypeBuilder<ItemManage>& t) {
    t.Field("hand", &ItemManage::hand)
        .EventField("onEquipItem", &ItemManage::onEquipItem)
        .EventField("onUnEquipItem", &ItemManage::onUnEquipItem)
        .EventField("onItemTypeAddedClientSide", &ItemManage::onItemTypeAddedClientSide)
        .EventField("onItemTypeRemovedClientSide", &ItemManage::onItemTypeRemovedClientSide)
        .EventField("onEquipItemTypeClientSide", &ItemManage::onEquipItemTypeClientSide)
        .EventField("onItemSceneObjectChange", &ItemManage::onItemSceneObjectChange)
        .Operation("UnEquipItem", &ItemManage::UnEquipItem)
        .Operation("EquipLastItem", &ItemManage::EquipLastItem)
        .Operation("RemoveItemInHand", &ItemManage::RemoveItemInHand)
        .Operation("OnSpriteMaskInteractionChange", &ItemManage::OnSpriteMaskInteractionChange);
}

VELKOR_COMPONENT(ItemManage);

namespace {
[[maybe_unused]] const bool kResendHookInstalled = [] {
    session::SightInterest::resend() = [](platform::NetworkObject& character, uint64_t clientId) {
        if (auto* inventory = character.GetComponent<ItemManage>()) inventory->ResendTo(clientId);
    };
    return true;
}();

// A kill notice without an item kind names the one in the killer's hand.
[[maybe_unused]] const bool kKillItemHookInstalled = [] {
    session::NoticeHooks::Get().killItemTypeId = [](const ItemType* kind, session::PlayerInfo* killer) {
        if (!kind && killer) {
            if (platform::NetworkObject* character = killer->GetPlayerObject())
                if (auto* inventory = character->GetComponent<ItemManage>())
                    if (const auto& inHand = inventory->ItemInHand()) kind = inHand->ItemType().get();
        }
        return kind ? kind->typeId : std::string();
    };
    return true;
}();
}  // namespace

}  // namespace items
