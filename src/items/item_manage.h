#pragma once
// A character's inventory. The server holds the carried items (three single slots and a list of
// grenades) and decides what is in the hand: it builds the in-hand object under the hand, lets the
// kind switch on its character component, and tells every client the kind's id, from which each pure
// client builds its own in-hand object. Clients learn the carried kinds only from added and removed
// notices.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/carried_items.h"
#include "items/item_type.h"
#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/net/rpc.h"
#include "platform/render/sprite_renderer.h"

namespace items {

class ItemManage : public platform::NetworkBehaviour {
public:
    using ItemPtr = std::shared_ptr<carried::Item>;

    // Parent of the in-hand objects (tuning; the character itself when not set).
    platform::Ref<platform::GameObject> hand;

    // Declared for listeners; the inventory does not raise it.
    platform::Event<carried::Item*> onEquipItem;
    // Server, after each un-equip; its argument is the (then empty) hand.
    platform::Event<carried::Item*> onUnEquipItem;
    // Clients (the host included).
    platform::Event<ItemTypeRef> onItemTypeAddedClientSide;
    platform::Event<ItemTypeRef> onItemTypeRemovedClientSide;
    platform::Event<ItemTypeRef> onEquipItemTypeClientSide;
    // A new in-hand object has been created (server and clients).
    platform::Event<platform::GameObject*> onItemSceneObjectChange;

    platform::ServerRpc<> EquipMainWeaponServerRpc{this, "EquipMainWeaponServerRpc",
                                                   &ItemManage::OnEquipMainWeapon};
    platform::ServerRpc<> EquipSecondWeaponServerRpc{this, "EquipSecondWeaponServerRpc",
                                                     &ItemManage::OnEquipSecondWeapon};
    platform::ServerRpc<> EquipColdWeaponServerRpc{this, "EquipColdWeaponServerRpc",
                                                   &ItemManage::OnEquipColdWeapon};
    platform::ServerRpc<> EquipNadeServerRpc{this, "EquipNadeServerRpc", &ItemManage::OnEquipNade};
    platform::ServerRpc<> UpdateItemInHandServerRpc{
        this, "UpdateItemInHandServerRpc", &ItemManage::OnUpdateItemInHand, platform::RequireOwnership::No};
    platform::ClientRpc<std::string> EquipItemClientRpc{this, "EquipItemClientRpc",
                                                        &ItemManage::OnEquipItemClient};
    platform::ClientRpc<> UnEquipItemClientRpc{this, "UnEquipItemClientRpc",
                                               &ItemManage::OnUnEquipItemClient};
    platform::ClientRpc<std::string> ItemTypeAddedClientRpc{this, "ItemTypeAddedClientRpc",
                                                            &ItemManage::OnItemTypeAddedClient};
    platform::ClientRpc<std::string> ItemTypeRemovedClientRpc{this, "ItemTypeRemovedClientRpc",
                                                              &ItemManage::OnItemTypeRemovedClient};

    // ---- server
    void AddItem(ItemPtr item);
    void EquipItem(ItemPtr item);
    void UnEquipItem();
    void EquipLastItem();
    // The grenade in hand has been thrown: it leaves the inventory and the last gun or knife returns.
    void RemoveItemInHand();
    // A client that missed some of what the character holds (it was out of its interest) gets the
    // hand as it is now.
    void ResendTo(uint64_t clientId);
    int32_t GetNadeCount() const { return static_cast<int32_t>(_nades.size()); }
    const ItemPtr& ItemInHand() const { return _itemInHand; }

    // For tests and diagnostics (server).
    const ItemPtr& mainWeapon() const { return _mainWeapon; }
    const ItemPtr& secondWeapon() const { return _secondWeapon; }
    const ItemPtr& coldWeapon() const { return _coldWeapon; }
    const std::vector<ItemPtr>& nades() const { return _nades; }
    int32_t currentNadeIndex() const { return _currentNadeIndex; }
    // The in-hand object on this peer (null when none).
    platform::GameObject* itemInHandSceneObject() const { return _itemInHandSceneObject.get(); }
    // Pure clients: the kind shown in the hand.
    const ItemTypeRef& itemInHandClientType() const { return _itemInHandClientType; }

    // ---- clients
    void OnBoundPlayerChange(platform::GameObject* oldPlayer, platform::GameObject* player);
    void OnSpriteMaskInteractionChange(platform::SpriteMaskInteraction mode);

    void Awake() override;
    void OnNetworkSpawn() override;
    static void Describe(platform::TypeBuilder<ItemManage>& t);

private:
    void OnEquipMainWeapon();
    void OnEquipSecondWeapon();
    void OnEquipColdWeapon();
    void OnEquipNade();
    void OnUpdateItemInHand(const platform::ServerRpcParams& p);
    void OnEquipItemClient(const std::string& id);
    void OnUnEquipItemClient();
    void OnItemTypeAddedClient(const std::string& itemTypeId);
    void OnItemTypeRemovedClient(const std::string& itemTypeId);

    void IncreaseNadeIndex();
    platform::Transform& HandTransform() const;
    // The in-hand object of a kind under the hand; an empty stand-in when the kind has none.
    platform::GameObject& CreateInHand(const ItemType& kind);
    // Mask interaction and bound-view flag of a new or existing in-hand object.
    void DressInHand(platform::GameObject& inHand);
    bool IsBoundCharacter() const;
    // The catalogue's record for an id received from the server; throws std::out_of_range when the
    // catalogue lacks it, which fails only the calling RPC.
    static ItemTypeRef LookUp(const std::string& itemTypeId);

    ItemPtr _itemInHand;
    ItemPtr _lastItemInHand;
    ItemTypeRef _itemInHandClientType;
    platform::Ref<platform::GameObject> _itemInHandSceneObject;
    ItemPtr _mainWeapon;
    ItemPtr _secondWeapon;
    ItemPtr _coldWeapon;
    std::vector<ItemPtr> _nades;
    int32_t _currentNadeIndex = 0;
    platform::Ref<platform::SpriteRenderer> _spriteRenderer;
};

}  // namespace items
