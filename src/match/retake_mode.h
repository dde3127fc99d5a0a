#pragma once
// The retake game mode (server): warm-up with free respawns until enough players are in, a
// countdown, then rounds that start with the bomb lying at a random site next to a terrorist, every
// character frozen with a loadout by the round's economy; the counter-terrorists win only by
// defusing. Also places the characters, leaves bodies, keeps the side counts and cleans the map.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/team.h"
#include "common/vec.h"
#include "items/item_type.h"
#include "platform/core/component.h"
#include "platform/core/field_codec.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/core/transform.h"
#include "platform/net/network_manager.h"

namespace character {
class Bomb;
}

namespace match {

class RetakeMode : public platform::Component {
public:
    enum class RoundState : int32_t {
        WarmUp = 0,
        CountDown = 1,
        RoundFreezing = 2,
        Playing = 3,
        RoundEnd = 4
    };
    enum class EcoState : int32_t { ForceBuy = 0, FullBuy = 1, Pistol = 2 };
    // One possible grenade set: catalogue ids of grenade kinds, given in order.
    struct NadeConfig {
        std::vector<std::string> nades;
    };

    platform::TemplateRef ctDiedBodyPrefab;
    platform::TemplateRef tDiedBodyPrefab;
    platform::TemplateRef c4Prefab;
    platform::TemplateRef playerPrefab;
    platform::TemplateRef warmUpRespawnSoundPlayerPrefab;
    platform::Ref<platform::GameObject> warmUpSpawnPoints;
    platform::Ref<platform::GameObject> retakeSpawnPoints;
    int32_t minStartPlayerCount = 3;
    int32_t countDownTime = 10;
    int32_t roundFreezingTime = 5;
    float diedBodyForce = 0;
    float roundEndingTime = 5;
    int32_t bombPlantedSoundIndex = 0;
    int32_t bombDefusedSoundIndex = 0;
    int32_t counterTerroristsWinSoundIndex = 0;
    int32_t terroristWinSoundIndex = 0;
    std::vector<std::string> cleanUpTags;
    std::vector<NadeConfig> fullBuyNadeConfigList;
    std::vector<NadeConfig> forceBuyNadeConfigList;
    std::vector<NadeConfig> pistolNadeConfigList;

    // Counter-terrorist characters of this round not yet despawned; none left while the round is
    // frozen or playing is a terrorist win (which only acts while playing).
    int32_t CounterTerroristsCount() const { return _counterTerroristsCount; }
    void SetCounterTerroristsCount(int32_t value);
    // Terrorist characters of this round not yet despawned; no number of them ends a round.
    int32_t TerroristCount() const { return _terroristCount; }
    void SetTerroristCount(int32_t value) { _terroristCount = value; }

    RoundState roundState() const { return _roundState; }
    EcoState ecoState() const { return _ecoState; }
    int32_t playerCount() const { return _playerCount; }
    character::Bomb* bomb() const { return _bomb.get(); }
    common::Vec2 bombSitePosition() const { return _bombSitePosition; }

    void OnClientConnected(platform::NetworkClient record);
    void OnClientDisconnected(platform::NetworkClient record);
    void InitRound();
    void StartRound();
    void TerroristWin();
    void CounterTerroristsWin();

    static std::vector<platform::Transform*> GetSpawnPoints(const platform::Transform* spawnPointsTransform);
    // Takes a random point out of `spawnPointList` (a random point of `group` when the list has run
    // out) and spawns a frozen round character of that side there, with its loadout.
    platform::GameObject* SpawnRetakeCharacter(uint64_t clientId, common::Team team,
                                               std::vector<platform::Transform*>& spawnPointList,
                                               const std::vector<platform::Transform*>& group);
    platform::GameObject* SpawnWarmUpCharacter(uint64_t clientId);
    void CleanUpMap();

    // The text of the staying count line.
    std::string CountLine() const;
    // Round to the nearest integer, halves to the even one.
    static int32_t RoundHalfEven(double value);

    void Start() override;
    void FixedUpdate() override;
    static void Describe(platform::TypeBuilder<RetakeMode>& t);

private:
    void StartWarmUp();
    void RestartRound();
    void CountDownTick(double now);
    void FreezeTick(double now);
    void SpawnRound(platform::Transform& site, std::vector<uint64_t> clientIds);
    void GiveRoundLoadout(platform::GameObject& character, common::Team team, uint64_t clientId);
    void ReleaseFrozenCharacters();
    void OnClientMissingBind(uint64_t clientId);
    void OnBombPlanted();

    void KillNotice(platform::GameObject* killed, platform::GameObject* killer, items::ItemTypeRef itemType,
                    common::Vec2 hurtDirection);
    void RetakeCharacterDied(platform::GameObject* killed, platform::GameObject* killer,
                             items::ItemTypeRef itemType, common::Vec2 hurtDirection);
    void OnPlayerDespawn(platform::GameObject* player);
    void WarmUpReward(platform::GameObject* killed, platform::GameObject* killer, items::ItemTypeRef itemType,
                      common::Vec2 hurtDirection);
    void RespawnWarmUpCharacter(platform::GameObject* killed, platform::GameObject* killer,
                                items::ItemTypeRef itemType, common::Vec2 hurtDirection);

    void Hint(const std::string& text) const;
    void HintStay(const std::string& text) const;
    void Sound(int32_t index) const;
    std::string WarmUpHint() const;
    bool IsServer() const;

    int32_t _playerCount = 0;
    // Rounds started since the server started, for the log.
    int32_t _roundNumber = 0;
    double _countDownStartTime = 0;
    double _lastCountTime = 0;
    double _startFreezingTime = 0;
    platform::Ref<character::Bomb> _bomb;
    common::Vec2 _bombSitePosition{0, 0};
    EcoState _ecoState = EcoState::ForceBuy;
    RoundState _roundState = RoundState::WarmUp;
    int32_t _counterTerroristsCount = 0;
    int32_t _terroristCount = 0;
    // The side each round character was spawned for, in case its record is gone when it despawns.
    std::map<const platform::GameObject*, common::Team> _roundSides;
};

}  // namespace match

template <>
struct platform::EnumNames<match::RetakeMode::RoundState> {
    static constexpr const char* const names[] = {"WarmUp", "CountDown", "RoundFreezing", "Playing",
                                                  "RoundEnd"};
    static constexpr int count = 5;
};

template <>
struct platform::EnumNames<match::RetakeMode::EcoState> {
    static constexpr const char* const names[] = {"ForceBuy", "FullBuy", "Pistol"};
    static constexpr int count = 3;
};

// A grenade set in data: {"nades": ["hegrenade", "flashbang"]}.
template <>
struct platform::FieldCodec<match::RetakeMode::NadeConfig> {
    static constexpr bool supported = true;
    static const char* Name() { return "grenade set"; }
    static void Read(const Json& j, match::RetakeMode::NadeConfig& out, const LoadContext& ctx);
    static bool FromValue(const Value&, match::RetakeMode::NadeConfig&) { return false; }
};
