/*
 * Runs the bomb-site retake mode as a state machine: WarmUp, CountDown, RoundFreezing, Playing,
 * RoundEnd, then another round or warm-up. Connections start the countdown, FixedUpdate carries it
 * through the freeze into play, and bomb events or the loss of the last counter-terrorist end the
 * round. Characters report their own despawn to OnPlayerDespawn, which keeps the side counts that
 * SetCounterTerroristsCount watches. CleanUpMap must cut the old characters' reports before new
 * ones are spawned, and the win handlers act only in Playing, so the order of state changes
 * matters throughout.
 */
#include "match/retake_mode.h"

#include <charconv>
#include <cmath>

#include "character/bomb.h"
#include "character/cold_weapon_control.h"
#include "character/gun_fire.h"
#include "character/health_state_manage.h"
#include "character/movement_control.h"
#include "character/nade_throw.h"
#include "common/utils.h"
#include "items/carried_items.h"
#include "items/item_manage.h"
#include "match/loadout.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_object.h"
#include "platform/physics/rigidbody2d.h"
#include "platform/render/sprite_renderer.h"
#include "presentation/player_binder.h"
#include "presentation/team_sprite_change.h"
#include "session/commandline_helper.h"
#include "session/network_notices.h"
#include "session/player_info.h"
#include "session/rpc_targets.h"
#include "session/sight_interest.h"

namespace match {

using common::Team;
using platform::GameObject;
using platform::Transform;

// ---- notices (none while the notices object is not spawned: the server is shutting down and its
// characters are being despawned)

void RetakeMode::Hint(const std::string& text) const {
    if (auto* ui = session::NetworkUIUpdater::Instance(); ui && ui->IsSpawned())
        ui->ServerHintClientRpc(text);
}

void RetakeMode::HintStay(const std::string& text) const {
    if (auto* ui = session::NetworkUIUpdater::Instance(); ui && ui->IsSpawned())
        ui->ServerHintStayClientRpc(text);
}

void RetakeMode::Sound(int32_t index) const {
    if (auto* player = session::NetworkSoundPlayer::Instance(); player && player->IsSpawned())
        player->PlaySoundClientRpc(index);
}

std::string RetakeMode::WarmUpHint() const {
    return "游戏将在凑齐" + std::to_string(minStartPlayerCount) + "名玩家后开启";
}

std::string RetakeMode::CountLine() const {
    return std::to_string(_counterTerroristsCount) + " CT Vs " + std::to_string(_terroristCount) + " T";
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The countdown hints use this to turn
// elapsed time into whole seconds.
int32_t RetakeMode::RoundHalfEven(double value) {
    // nearbyint follows the default rounding mode, which is to nearest with ties to even.
    return static_cast<int32_t>(std::nearbyint(value));
}

bool RetakeMode::IsServer() const {
    auto* net = world().Find<platform::NetworkManager>();
    return net && net->IsServer();
}

// ---- side counts

void RetakeMode::SetCounterTerroristsCount(int32_t value) {
    _counterTerroristsCount = value;
    // A count of zero means a win only while a round is on. CleanUpMap also sets zero, which is
    // why InitRound calls it before entering RoundFreezing and StartWarmUp calls it after entering
    // WarmUp.
    if (value <= 0 && (_roundState == RoundState::RoundFreezing || _roundState == RoundState::Playing))
        TerroristWin();
}

// ---- entry points

void RetakeMode::Start() {
    if (auto* helper = session::NetworkHelper::Instance())
        helper->onClientMissingBind.Add(this, &RetakeMode::OnClientMissingBind);
    // A "min" number on the command line takes the place of the field's value. From then on it
    // decides when the countdown starts, when it is called off and whether another round follows.
    if (auto min = session::CommandlineHelper::GetNumber("min"))
        minStartPlayerCount = static_cast<int32_t>(*min);
}

void RetakeMode::OnClientConnected(platform::NetworkClient record) {
    if (!IsServer()) return;
    // Everyone connected is counted, including those who join during a round and only watch,
    // because RestartRound compares this count with the minimum.
    ++_playerCount;
    if (_roundState == RoundState::RoundFreezing || _roundState == RoundState::Playing ||
        _roundState == RoundState::RoundEnd)
        return;  // watches until the next round or warm-up
    SpawnWarmUpCharacter(record.clientId);
    // Only WarmUp leads to CountDown, so a client joining while the countdown runs gets a
    // character but does not set the start time back.
    if (_roundState == RoundState::WarmUp && _playerCount >= minStartPlayerCount) {
        _roundState = RoundState::CountDown;
        _countDownStartTime = world().time();
    }
}

void RetakeMode::OnClientDisconnected(platform::NetworkClient) {
    if (!IsServer()) return;
    --_playerCount;
    // A client lost during a round changes only the player count here. Its character leaves the
    // side counts through OnPlayerDespawn, and RestartRound judges whether enough players remain.
    if (_roundState == RoundState::CountDown && _playerCount < minStartPlayerCount) {
        _roundState = RoundState::WarmUp;
        Hint(WarmUpHint());
    }
}

void RetakeMode::FixedUpdate() {
    const double now = world().time();
    // These are two separate tests on purpose of order: when CountDownTick enters RoundFreezing,
    // FreezeTick runs in the same update. It does no harm, since elapsed time is then about 0 and
    // InitRound has put _lastCountTime one second ahead.
    if (_roundState == RoundState::CountDown) CountDownTick(now);
    if (_roundState == RoundState::RoundFreezing) FreezeTick(now);
}

void RetakeMode::CountDownTick(double now) {
    const double elapsed = now - _countDownStartTime;
    if (static_cast<float>(elapsed) > static_cast<float>(countDownTime)) {
        InitRound();
        return;
    }
    // At most one hint goes out per second, whatever the update rate. With countDownTime 10 and
    // 3.02 seconds elapsed, the rounded 3 leaves 7 to show.
    if (now - _lastCountTime >= 1) {
        _lastCountTime = now;
        Hint("热身倒计时：" + std::to_string(countDownTime - RoundHalfEven(elapsed)));
    }
}

void RetakeMode::FreezeTick(double now) {
    const double elapsed = now - _startFreezingTime;
    // StartRound does not end this method, so the hint code below still runs once in Playing. With
    // a freeze of 5 and 5.02 elapsed, the time left is 5 - 5 = 0, and the test for more than zero
    // keeps a late countdown hint from following the start message.
    if (static_cast<float>(elapsed) > static_cast<float>(roundFreezingTime)) StartRound();
    if (now - _lastCountTime >= 1) {
        _lastCountTime = now;
        const int32_t left = roundFreezingTime - RoundHalfEven(elapsed);
        if (left > 0) Hint("回合开始倒计时：" + std::to_string(left));
    }
}

void RetakeMode::InitRound() {
    // The old round is cleared while the state is still CountDown or RoundEnd, so setting the
    // counter-terrorist count to zero is not taken for a lost round.
    CleanUpMap();
    const double now = world().time();
    _roundState = RoundState::RoundFreezing;
    _startFreezingTime = now;
    _lastCountTime = now + 1;  // the first freeze hint comes two seconds in
    // One economy state is drawn for the whole round and both sides. GiveRoundLoadout reads it, so
    // it must be set before SpawnRound. Range gives 0 to 2 here.
    _ecoState = static_cast<EcoState>(world().random().Range(0, 3));
    // The list is taken afresh each round, so clients who connected during the last round and only
    // watched it now take part.
    std::vector<uint64_t> ids = world().Get<platform::NetworkManager>().ConnectedClientsIds();

    Transform* sites = retakeSpawnPoints ? &retakeSpawnPoints->transform() : nullptr;
    if (!sites || sites->childCount() == 0) {
        platform::LogError("RetakeMode: no bomb sites under retakeSpawnPoints; back to warm-up");
        StartWarmUp();
        return;
    }
    Transform* site = sites->GetChild(world().random().Range(0, sites->childCount()));
    HintStay("本局包点:" + site->gameObject().name);
    // The number is one ahead because StartRound raises _roundNumber only when the freeze is over;
    // a round dropped before that uses up no number.
    platform::LogInfo("round {}: players freeze at bomb site {}", _roundNumber + 1, site->gameObject().name);
    // The last round's bomb is forgotten first, so that the test after SpawnRound speaks of this
    // round alone.
    _bomb = nullptr;
    SpawnRound(*site, std::move(ids));
    // Without a bomb nothing could end the round (nobody is left, or the bomb could not be made).
    if (!_bomb) {
        platform::LogWarning("RetakeMode: the round has no bomb (no player left); back to warm-up");
        StartWarmUp();
    }
}

void RetakeMode::StartRound() {
    HintStay(CountLine());
    // Playing must be set before the bomb is planted, because TerroristWin and
    // CounterTerroristsWin return at once in any other state.
    _roundState = RoundState::Playing;
    platform::LogInfo("round {} starts: {}", ++_roundNumber, CountLine());
    Hint("回合开始！");
    ReleaseFrozenCharacters();
    if (character::Bomb* bomb = _bomb.get()) {
        // The handlers are added before Plant so that an event raised during that call already
        // finds them. They belong to this round's bomb; the next round makes a new one and binds
        // it here again.
        bomb->onPlanted.Add(this, &RetakeMode::OnBombPlanted);
        bomb->onExplode.Add(this, &RetakeMode::TerroristWin);
        bomb->onDefused.Add(this, &RetakeMode::CounterTerroristsWin);
        bomb->Plant();
    }
}

void RetakeMode::OnBombPlanted() {
    Sound(bombPlantedSoundIndex);
}

void RetakeMode::TerroristWin() {
    // Both the explosion and the fall of the last counter-terrorist lead here. Whichever comes
    // first moves the state to RoundEnd, so a second call, or a defusal after it, cannot announce
    // another winner or schedule another restart.
    if (_roundState != RoundState::Playing) return;
    // When the win comes from the side count the bomb is still running, so its timer is stopped
    // before the pause.
    if (character::Bomb* bomb = _bomb.get()) bomb->StopTimer();
    Sound(terroristWinSoundIndex);
    Hint("恐怖分子获得胜利！");
    platform::LogInfo("round {} won by the terrorists ({}): {}", _roundNumber,
                      _counterTerroristsCount <= 0 ? "no counter-terrorist left" : "the bomb exploded",
                      CountLine());
    RestartRound();
}

void RetakeMode::CounterTerroristsWin() {
    // This is bound to the defusal alone. Killing the terrorists does not end the round: the bomb
    // still has to be defused.
    if (_roundState != RoundState::Playing) return;
    Sound(counterTerroristsWinSoundIndex);
    Hint("反恐精英获得胜利！");
    platform::LogInfo("round {} won by the counter-terrorists (the bomb was defused): {}", _roundNumber,
                      CountLine());
    RestartRound();
}

// Ends the round and schedules what follows after roundEndingTime. With a minimum of 4 and 3
// players connected at this moment, warm-up follows; with 4, another round does. The state changes
// first, which shuts the win handlers for the length of the pause. Invoke takes the method by
// name, and both names are operations listed in Describe, so a rename has to reach both places.
void RetakeMode::RestartRound() {
    _roundState = RoundState::RoundEnd;
    // Decided now; whoever comes or goes during the pause does not change it.
    Invoke(_playerCount < minStartPlayerCount ? "StartWarmUp" : "InitRound", roundEndingTime);
}

void RetakeMode::StartWarmUp() {
    // The state is set before CleanUpMap, whose zero count would otherwise look like a terrorist
    // win when coming from a round.
    _roundState = RoundState::WarmUp;
    platform::LogInfo("warm-up until {} players are connected ({} now)", minStartPlayerCount, _playerCount);
    CleanUpMap();
    for (uint64_t id : world().Get<platform::NetworkManager>().ConnectedClientsIds())
        SpawnWarmUpCharacter(id);
    Hint(WarmUpHint());
}

// Gives a client that has nothing to watch a view of the bomb site. The position is the one
// SpawnRound stored for the latest bomb, and both calls are sent to that one client.
void RetakeMode::OnClientMissingBind(uint64_t clientId) {
    auto* helper = session::NetworkHelper::Instance();
    if (!helper) return;
    auto target = common::Utils::GetClientRpcParamsForOneTargetClient(clientId);
    helper->SetCameraTransformClientRpc(_bombSitePosition, common::Vec2{0, 1}, target);
    helper->SetVisibilityPointClientRpc(_bombSitePosition, target);
}

// ---- spawning

std::vector<Transform*> RetakeMode::GetSpawnPoints(const Transform* spawnPointsTransform) {
    // A site without the named group yields an empty list rather than an error here.
    // SpawnRetakeCharacter then logs it and gives no character.
    if (!spawnPointsTransform) return {};
    return spawnPointsTransform->children();
}

// Spawns everyone in the list at the site: the first after shuffling becomes a terrorist at a bomb
// point and the bomb is placed there, and the others are split between the sides. _bomb stays null
// when the list is empty, the carrier gets no character or the prefab lacks a Bomb, and InitRound
// then falls back to warm-up.
void RetakeMode::SpawnRound(Transform& site, std::vector<uint64_t> ids) {
    const auto ctGroup = GetSpawnPoints(site.Find("CT"));
    const auto tGroup = GetSpawnPoints(site.Find("T"));
    const auto bombGroup = GetSpawnPoints(site.Find("Bomb"));
    // These copies shrink as points are handed out, so players get separate places. The full
    // groups stay as they are for the case where a copy runs empty.
    auto ctPoints = ctGroup, tPoints = tGroup, bombPoints = bombGroup;

    common::Utils::Shuffle(ids, world().random());
    if (world().random().Range(0, 2) != 0) std::reverse(ids.begin(), ids.end());
    if (ids.empty()) return;

    if (GameObject* carrier = SpawnRetakeCharacter(ids.front(), Team::Terrorist, bombPoints, bombGroup)) {
        const Transform& ct = carrier->transform();
        GameObject& c4 = world().Instantiate(c4Prefab, ct.position() + common::Vec3{0, 0, 1}, ct.rotation());
        _bomb = c4.GetComponent<character::Bomb>();
        const common::Vec3 p = c4.transform().position();
        // Stored apart from the bomb so that OnClientMissingBind can still use the position once
        // the bomb is gone.
        _bombSitePosition = common::Vec2{p.x, p.y};
        if (auto* no = c4.GetComponent<platform::NetworkObject>()) no->Spawn(false);
        if (!_bomb) platform::LogError("RetakeMode: c4Prefab has no Bomb component");
    }
    // The carrier is already placed, so it is taken out before the rest are divided.
    ids.erase(ids.begin());
    const size_t size = ids.size();
    for (size_t i = 0; i < size; ++i) {
        // Counting the carrier as a terrorist, the sides come out equal or the counter-terrorists
        // get one more. With 10 players 9 remain and size / 2 is 4: indexes 0 to 4 make 5
        // counter-terrorists, 5 to 8 make 4 terrorists, so 5 against 5. With 5 players 4 remain,
        // which gives 3 against 2.
        if (i <= size / 2)
            SpawnRetakeCharacter(ids[i], Team::CounterTerrorists, ctPoints, ctGroup);
        else
            SpawnRetakeCharacter(ids[i], Team::Terrorist, tPoints, tGroup);
    }
}

// Makes one frozen round character. A free point is drawn and removed from spawnPointList; once
// that is empty a point of the full group is shared, and with no group at all the result is null
// and no side count changes.
GameObject* RetakeMode::SpawnRetakeCharacter(uint64_t clientId, Team team,
                                             std::vector<Transform*>& spawnPointList,
                                             const std::vector<Transform*>& group) {
    Transform* point = nullptr;
    if (!spawnPointList.empty()) {
        const auto index =
            static_cast<size_t>(world().random().Range(0, static_cast<int32_t>(spawnPointList.size())));
        point = spawnPointList[index];
        spawnPointList.erase(spawnPointList.begin() + static_cast<std::ptrdiff_t>(index));
    } else if (!group.empty()) {
        point = group[static_cast<size_t>(world().random().Range(0, static_cast<int32_t>(group.size())))];
        platform::LogWarning("RetakeMode: spawn group \"{}\" ran out of points; client {} shares one",
                             point->parent() ? point->parent()->gameObject().name : std::string("?"),
                             clientId);
    } else {
        platform::LogError("RetakeMode: an empty spawn group at this site; client {} gets no character",
                           clientId);
        return nullptr;
    }

    GameObject& character = world().Instantiate(playerPrefab, point->position(), point->rotation());
    if (auto* health = character.GetComponent<character::HealthStateManage>()) {
        // KillNotice is added ahead of RetakeCharacterDied because it looks up the killed
        // character's player info, and the second handler destroys that character.
        health->onDeadServerSide.Add(this, &RetakeMode::KillNotice);
        health->onDeadServerSide.Add(this, &RetakeMode::RetakeCharacterDied);
        health->sameTeamDamageCoefficient = 0;
    }
    // The despawn handler goes on before the count is raised at the end, so that the character
    // counted in is also counted out, by death or by disconnecting.
    if (auto* binder = character.GetComponent<presentation::PlayerBinder>())
        binder->onPlayerDespawn.Add(this, &RetakeMode::OnPlayerDespawn);
    if (session::PlayerInfo* record = session::PlayerInfo::GetPlayerInfo(clientId))
        record->teamSide.SetValue(team);
    // The side is kept here as well as in the player's record, since the record may no longer be
    // found when the character despawns.
    _roundSides[&character] = team;
    if (auto* look = character.GetComponent<presentation::TeamSpriteChange>()) look->SetVisibleSameTeam(true);
    // From here the character can neither move nor use knife, grenades or gun.
    // ReleaseFrozenCharacters undoes exactly these four settings, so a new restriction needs its
    // counterpart there.
    if (auto* move = character.GetComponent<character::MovementControl>()) move->freezingMove.SetValue(true);
    if (auto* knife = character.GetComponent<character::ColdWeaponControl>()) knife->canAttack = false;
    if (auto* nades = character.GetComponent<character::NadeThrow>()) nades->canThrow.SetValue(false);
    if (auto* gun = character.GetComponent<character::GunFire>()) gun->canFire.SetValue(false);
    if (auto* no = character.GetComponent<platform::NetworkObject>())
        no->SpawnAsPlayerObject(clientId, false);

    GiveRoundLoadout(character, team, clientId);

    if (team == Team::CounterTerrorists)
        SetCounterTerroristsCount(_counterTerroristsCount + 1);
    else
        SetTerroristCount(_terroristCount + 1);
    return &character;
}

// Fills the inventory for the round: a main gun unless the state is Pistol, then the side's
// pistol, one grenade set drawn from the state's list, and a knife. Both sides share the force-buy
// fallback, while the full-buy one differs by side.
void RetakeMode::GiveRoundLoadout(GameObject& character, Team team, uint64_t clientId) {
    const bool ct = team == Team::CounterTerrorists;
    session::PlayerInfo* record = session::PlayerInfo::GetPlayerInfo(clientId);
    // The player's preferred gun if it names a gun kind, else the fixed one.
    auto mainGun = [&](const std::string& preferred, const char* fallback) {
        // An unknown id gives null and a grenade's id gives the wrong kind. Both end in the
        // fallback, so a stored preference can choose only among guns.
        items::ItemTypeRef type = LookUpItemType(preferred);
        if (!type || type->kind() != items::ItemType::Kind::Gun) type = LookUpItemType(fallback);
        return type;
    };
    // The pointer starts on a real list, so the code after the switch can read it without a null
    // test.
    const std::vector<NadeConfig>* sets = &forceBuyNadeConfigList;
    switch (_ecoState) {
        case EcoState::ForceBuy: {
            std::string preferred;
            if (record)
                preferred = ct ? record->ctSubmachineGun.Value().str : record->tSubmachineGun.Value().str;
            GiveItem(character, mainGun(preferred, "mp7"));
            sets = &forceBuyNadeConfigList;
            break;
        }
        case EcoState::FullBuy: {
            std::string preferred;
            if (record) preferred = ct ? record->ctMainWeapon.Value().str : record->tMainWeapon.Value().str;
            GiveItem(character, mainGun(preferred, ct ? "m4a4" : "ak47"));
            sets = &fullBuyNadeConfigList;
            break;
        }
        case EcoState::Pistol:
            sets = &pistolNadeConfigList;
            break;
    }
    GiveItem(character, ct ? "usp" : "glock");
    // An empty list must be caught before the draw, as there would be no valid index. The
    // character then still gets its knife below.
    if (!sets->empty()) {
        const NadeConfig& set =
            (*sets)[static_cast<size_t>(world().random().Range(0, static_cast<int32_t>(sets->size())))];
        for (const std::string& id : set.nades) GiveItem(character, id);
    } else {
        platform::LogWarning("RetakeMode: no grenade set for this economy state; no grenades");
    }
    GiveItem(character, "ct_knife");
}

// Lifts the freeze set in SpawnRetakeCharacter. It goes through the connected clients' player
// objects rather than _roundSides, so a client that left during the freeze is simply not met.
void RetakeMode::ReleaseFrozenCharacters() {
    for (const platform::NetworkClient& client :
         world().Get<platform::NetworkManager>().ConnectedClientsList()) {
        platform::NetworkObject* no = client.playerObject.get();
        if (!no) continue;  // connected during the freeze
        GameObject& character = no->gameObject();
        if (auto* move = character.GetComponent<character::MovementControl>())
            move->freezingMove.SetValue(false);
        if (auto* knife = character.GetComponent<character::ColdWeaponControl>()) knife->canAttack = true;
        if (auto* nades = character.GetComponent<character::NadeThrow>()) nades->canThrow.SetValue(true);
        if (auto* gun = character.GetComponent<character::GunFire>()) gun->canFire.SetValue(true);
    }
}

void RetakeMode::KillNotice(GameObject* killed, GameObject* killer, items::ItemTypeRef itemType,
                            common::Vec2) {
    // A death without a killer is still announced, with null in the killer's place.
    if (auto* ui = session::NetworkUIUpdater::Instance())
        ui->NewKillInfo(session::PlayerInfo::GetPlayerInfo(killed),
                        killer ? session::PlayerInfo::GetPlayerInfo(killer) : nullptr, itemType.get());
}

// Leaves a body where the character fell and then removes the character. The side count is not
// touched here: it falls when the destroyed character's despawn reaches OnPlayerDespawn.
void RetakeMode::RetakeCharacterDied(GameObject* killed, GameObject*, items::ItemTypeRef,
                                     common::Vec2 hurtDirection) {
    if (!killed) return;
    session::PlayerInfo* record = session::PlayerInfo::GetPlayerInfo(killed);
    // Without a player record the body is a terrorist's.
    const bool ct = record && record->teamSide.Value() == Team::CounterTerrorists;
    const Transform& t = killed->transform();
    GameObject& body = world().Instantiate(ct ? ctDiedBodyPrefab : tDiedBodyPrefab,
                                           t.position() + common::Vec3{0, 0, 1}, t.rotation());
    // The body takes over the sprite the character had when it died, replacing the one from the
    // prefab.
    if (auto* bodySprite = body.GetComponent<platform::SpriteRenderer>())
        if (auto* sprite = killed->GetComponent<platform::SpriteRenderer>())
            bodySprite->SetSprite(sprite->sprite);
    if (auto* rb = body.GetComponent<platform::Rigidbody2D>()) rb->AddForce(hurtDirection * diedBodyForce);
    auto* killedNo = killed->GetComponent<platform::NetworkObject>();
    if (auto* no = body.GetComponent<platform::NetworkObject>()) {
        const uint64_t owner = killedNo ? killedNo->OwnerClientId() : 0;
        // A body tells where a kill was: only to those who may see it, and the dead's side.
        session::SightInterest::FollowIn(world(), *no, owner);
        no->SpawnWithOwnership(owner, false);
    }
    // Destroy comes last because the body's position, sprite and owner are all read from the
    // killed character.
    world().Destroy(killed);
}

// Counts a character out of its side, whether it died or its client left. The player's record is
// asked first and _roundSides second; if neither knows the side, the team stays None and both
// counts are kept. Taking out the last counter-terrorist in Playing ends the round from inside
// this call.
void RetakeMode::OnPlayerDespawn(GameObject* player) {
    Team team = Team::None;
    if (session::PlayerInfo* record = session::PlayerInfo::GetPlayerInfo(player))
        team = record->teamSide.Value();
    else if (auto it = _roundSides.find(player); it != _roundSides.end())
        team = it->second;
    // The key is an object's address, which a later character may get again, so the entry must not
    // outlive this one.
    _roundSides.erase(player);
    if (team == Team::Terrorist)
        SetTerroristCount(_terroristCount - 1);
    else if (team == Team::CounterTerrorists)
        SetCounterTerroristsCount(_counterTerroristsCount - 1);
    HintStay(CountLine());
}

GameObject* RetakeMode::SpawnWarmUpCharacter(uint64_t clientId) {
    Transform* points = warmUpSpawnPoints ? &warmUpSpawnPoints->transform() : nullptr;
    if (!points || points->childCount() == 0) {
        platform::LogError("RetakeMode: no warm-up spawn points, client {} gets no character", clientId);
        return nullptr;
    }
    Transform* point = points->GetChild(world().random().Range(0, points->childCount()));
    GameObject& character = world().Instantiate(playerPrefab, point->position(), point->rotation());
    if (auto* health = character.GetComponent<character::HealthStateManage>()) {
        // RespawnWarmUpCharacter is added last since it destroys the killed character, which
        // KillNotice still needs for its player info.
        health->onDeadServerSide.Add(this, &RetakeMode::WarmUpReward);
        health->onDeadServerSide.Add(this, &RetakeMode::KillNotice);
        health->onDeadServerSide.Add(this, &RetakeMode::RespawnWarmUpCharacter);
        // Warm-up has no sides, but a record may still hold the team of an earlier round.
        // Therefore the coefficient is 1 here, against 0 in a round.
        health->sameTeamDamageCoefficient = 1;
    }
    if (auto* no = character.GetComponent<platform::NetworkObject>())
        no->SpawnAsPlayerObject(clientId, false);
    GiveItem(character, RandomItemType(items::ItemType::Kind::Gun));
    GiveItem(character, "pickaxe");
    if (warmUpRespawnSoundPlayerPrefab) {
        GameObject& sound = world().Instantiate(warmUpRespawnSoundPlayerPrefab, point->position(), 0);
        if (auto* no = sound.GetComponent<platform::NetworkObject>()) {
            // It plays where the character appears: only for those who may see or hear it there.
            session::SightInterest::FollowSoundIn(world(), *no, clientId, point->position().xy());
            no->SpawnWithOwnership(clientId, false);
        }
    }
    return &character;
}

void RetakeMode::WarmUpReward(GameObject*, GameObject* killer, items::ItemTypeRef, common::Vec2) {
    if (!killer) return;
    if (auto* health = killer->GetComponent<character::HealthStateManage>()) health->Heal(50);
    if (auto* inventory = killer->GetComponent<items::ItemManage>())
        if (auto* gun = dynamic_cast<items::carried::Gun*>(inventory->ItemInHand().get())) {
            // The reserve is filled before Reload so that the reload has ammunition to draw on.
            gun->FullUpBackUpAmmo();
            gun->Reload();
        }
}

void RetakeMode::RespawnWarmUpCharacter(GameObject* killed, GameObject*, items::ItemTypeRef, common::Vec2) {
    if (!killed) return;
    auto* no = killed->GetComponent<platform::NetworkObject>();
    // The owner is read before Destroy and then gets a new character at once, without a delay.
    const uint64_t owner = no ? no->OwnerClientId() : 0;
    world().Destroy(killed);
    SpawnWarmUpCharacter(owner);
}

// Clears the last round or warm-up away: the standing hint, the despawn handlers, the tagged
// objects and the side counts. Old characters go only if their tag is in cleanUpTags, as do bombs
// and bodies, so that list in the scene data has to cover them.
void RetakeMode::CleanUpMap() {
    HintStay("");
    // First let go of the old characters, so their despawns below never touch the new counts.
    for (auto& [id, record] : session::PlayerInfo::PlayerInfoDictionary()) {
        if (!record) continue;
        if (platform::NetworkObject* no = record->GetPlayerObject())
            if (auto* binder = no->gameObject().GetComponent<presentation::PlayerBinder>())
                binder->onPlayerDespawn.Remove(this, &RetakeMode::OnPlayerDespawn);
    }
    // With their handlers removed, the old characters no longer erase their own entries, so the
    // whole map is emptied.
    _roundSides.clear();
    for (const std::string& tag : cleanUpTags)
        for (GameObject* o : world().FindAllWithTag(tag)) world().Destroy(o);
    // If an old despawn still counted after this, a new round with 3 counter-terrorists would drop
    // to 2 with nobody lost.
    SetCounterTerroristsCount(0);
    SetTerroristCount(0);
}

// Binds the names used in scene data to the fields and operations. RestartRound also passes two of
// these operation names to Invoke.
void RetakeMode::Describe(platform::TypeBuilder<RetakeMode>& t) {
    t.Field("ctDiedBodyPrefab", &RetakeMode::ctDiedBodyPrefab)
        .Field("tDiedBodyPrefab", &RetakeMode::tDiedBodyPrefab)
        .Field("c4Prefab", &RetakeMode::c4Prefab)
        .Field("playerPrefab", &RetakeMode::playerPrefab)
        .Field("warmUpRespawnSoundPlayerPrefab", &RetakeMode::warmUpRespawnSoundPlayerPrefab)
        .Field("warmUpSpawnPoints", &RetakeMode::warmUpSpawnPoints)
        .Field("retakeSpawnPoints", &RetakeMode::retakeSpawnPoints)
        .Field("minStartPlayerCount", &RetakeMode::minStartPlayerCount)
        .Field("countDownTime", &RetakeMode::countDownTime)
        .Field("roundFreezingTime", &RetakeMode::roundFreezingTime)
        .Field("diedBodyForce", &RetakeMode::diedBodyForce)
        .Field("roundEndingTime", &RetakeMode::roundEndingTime)
        .Field("bombPlantedSoundIndex", &RetakeMode::bombPlantedSoundIndex)
        .Field("bombDefusedSoundIndex", &RetakeMode::bombDefusedSoundIndex)
        .Field("counterTerroristsWinSoundIndex", &RetakeMode::counterTerroristsWinSoundIndex)
        .Field("terroristWinSoundIndex", &RetakeMode::terroristWinSoundIndex)
        .Field("cleanUpTags", &RetakeMode::cleanUpTags)
        .Field("fullBuyNadeConfigList", &RetakeMode::fullBuyNadeConfigList)
        .Field("forceBuyNadeConfigList", &RetakeMode::forceBuyNadeConfigList)
        .Field("pistolNadeConfigList", &RetakeMode::pistolNadeConfigList)
        .Operation("OnClientConnected", &RetakeMode::OnClientConnected)
        .Operation("OnClientDisconnected", &RetakeMode::OnClientDisconnected)
        .Operation("InitRound", &RetakeMode::InitRound)
        .Operation("StartRound", &RetakeMode::StartRound)
        .Operation("StartWarmUp", &RetakeMode::StartWarmUp);
}

VELKOR_COMPONENT(RetakeMode);

}  // namespace match

// Reads one grenade set. The result is built in a local and moved out at the end, so it replaces
// what was there instead of adding to it. An object without "nades" is accepted as an empty set,
// and drawing it gives no grenades and no warning, while an unknown key is reported so that a
// misspelt one does not pass as empty.
void platform::FieldCodec<match::RetakeMode::NadeConfig>::Read(const Json& j,
                                                               match::RetakeMode::NadeConfig& out,
                                                               const LoadContext& ctx) {
    if (!j.is_object()) ctx.Fail("expected a grenade set {\"nades\": [grenade ids]}");
    match::RetakeMode::NadeConfig c;
    for (auto& [key, value] : j.items()) {
        if (key == "nades")
            FieldCodec<std::vector<std::string>>::Read(value, c.nades, ctx);
        else
            ctx.Fail("unknown grenade set entry \"" + key + "\"");
    }
    out = std::move(c);
}
