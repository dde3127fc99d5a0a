/*
 * Turns what happens in one world into log lines, from two sources: callbacks for things that
 * report themselves, and polling for state that has to be compared with its last seen value. On a
 * server, each poll first looks at the round state, then adopts newly spawned network objects,
 * subscribes to their components, and writes a closing line for those that have gone. Tracked
 * objects are keyed by network id, and a throw leaves a note under the same id for the poll that
 * later finds the grenade. Callbacks hold weak-style references and a shared life token, because
 * game objects, signals and the observer can end in different orders.
 */
#include "sim/match_observer.h"

#include "character/bomb.h"
#include "character/bomb_defusing.h"
#include "character/health_state_manage.h"
#include "character/nade_throw.h"
#include "items/fire.h"
#include "items/item_manage.h"
#include "items/nade.h"
#include "match/retake_mode.h"
#include "platform/core/game_object.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "session/network_notices.h"
#include "session/player_info.h"
#include "sim/event_log.h"

namespace sim {

using platform::GameObject;
using platform::NetworkManager;
using platform::NetworkObject;

namespace {

// The default branch covers None and any value outside the enum, so the side field is always a
// readable string.
const char* TeamName(common::Team t) {
    switch (t) {
        case common::Team::CounterTerrorists:
            return "CounterTerrorists";
        case common::Team::Terrorist:
            return "Terrorist";
        default:
            return "None";
    }
}

// Uses the value as an index into the name table, so the enum must count up from 0 in the table's
// order. A value outside the table gives "?" instead of reading past its end.
template <typename E>
const char* EnumName(E value) {
    const int i = static_cast<int>(value);
    return i >= 0 && i < platform::EnumNames<E>::count ? platform::EnumNames<E>::names[i] : "?";
}

common::Vec2 Where(const GameObject& go) {
    const common::Vec3 p = go.transform().position();
    return {p.x, p.y};
}

// The kind that did the damage: the one given, else the attacker's item in hand (as the kill notice
// names it; shots and strikes come without a kind).
std::string KindId(const items::ItemTypeRef& kind, const GameObject* attacker) {
    // An empty result is written as null in the log. The fallback reads the hand at the moment of
    // the callback, so it names what the attacker holds then, and each missing step (inventory,
    // item, type) ends in an empty id.
    if (kind) return kind->typeId;
    if (!attacker) return {};
    const auto* inventory = attacker->GetComponent<items::ItemManage>();
    if (!inventory || !inventory->ItemInHand() || !inventory->ItemInHand()->ItemType()) return {};
    return inventory->ItemInHand()->ItemType()->typeId;
}

// Lists ids in the order main, second, cold, then grenades. Empty slots are left out, so a
// position in the list does not identify a slot: without a main weapon the second weapon comes
// first.
std::vector<std::string> Loadout(const GameObject& character) {
    std::vector<std::string> out;
    const auto* inventory = character.GetComponent<items::ItemManage>();
    if (!inventory) return out;
    auto add = [&](const items::ItemManage::ItemPtr& item) {
        if (item && item->ItemType()) out.push_back(item->ItemType()->typeId);
    };
    add(inventory->mainWeapon());
    add(inventory->secondWeapon());
    add(inventory->coldWeapon());
    for (const auto& nade : inventory->nades()) add(nade);
    return out;
}

}  // namespace

// The subscribed lambdas capture this, and each was added with life_. Marking the token dead lets
// a signal that outlives the observer see that its handler must not run.
MatchObserver::~MatchObserver() {
    life_->alive = false;
}

// Does nothing until Attach has set the log. Without a clock the world's own time is used for the
// stamp.
void MatchObserver::Write(const char* event, const EventFields& fields) {
    if (log_) log_->Write(clock_ ? clock_() : world_.time(), peer_, event, fields);
}

// Stores the log, name and clock before subscribing, because the handlers write through them as
// soon as an event fires. Call it once: a second call would go through the Add calls again and
// events would be logged twice.
void MatchObserver::Attach(EventLog& log, std::string peer, bool server, Clock clock) {
    log_ = &log;
    peer_ = std::move(peer);
    server_ = server;
    clock_ = std::move(clock);
    platform::World::Scope scope(world_);
    if (server_)
        AttachServer();
    else
        AttachBot();
}

void MatchObserver::AttachServer() {
    NetworkManager& nm = world_.Get<NetworkManager>();
    nm.onClientConnected.Add(
        [this](uint64_t id) { Write("connect", EventFields().Int("client", static_cast<int64_t>(id))); },
        life_);
    nm.onClientDisconnected.Add(
        [this](uint64_t id) {
            EventFields f;
            f.Int("client", static_cast<int64_t>(id));
            // The record may be missing for a client that leaves early; the empty name is then
            // logged as null, and the client id still identifies the line.
            session::PlayerInfo* record = session::PlayerInfo::GetPlayerInfo(id);
            f.StrOrNull("player", record ? record->nickname.Value().str : std::string());
            Write("disconnect", f);
        },
        life_);
    retake_ = world_.FindObjectOfType<match::RetakeMode>(true);
}

// A bot has no polling, so all its lines come from these subscriptions. The interface and sound
// singletons are optional, and a world without one simply yields no lines of that sort.
void MatchObserver::AttachBot() {
    NetworkManager& nm = world_.Get<NetworkManager>();
    nm.onClientConnected.Add(
        [this](uint64_t id) { Write("connected", EventFields().Int("client", static_cast<int64_t>(id))); },
        life_);
    nm.onClientDisconnected.Add([this](uint64_t) { Write("disconnected", EventFields()); }, life_);
    if (auto* ui = world_.Singleton<session::NetworkUIUpdater>()) {
        ui->onServerHintReceived.Add(
            [this](const std::string& text) {
                Write("hint", EventFields().Str("kind", "transient").Str("text", text));
            },
            life_);
        ui->onServerHintStayReceived.Add(
            [this](const std::string& text) {
                Write("hint", EventFields().Str("kind", "stay").Str("text", text));
            },
            life_);
        ui->onKillInfoReceived.Add(
            [this](const std::string& killer, const std::string& killed, const std::string& item) {
                Write(
                    "kill_notice",
                    EventFields().StrOrNull("killer", killer).StrOrNull("victim", killed).Str("item", item));
            },
            life_);
    }
    if (auto* sounds = world_.Singleton<session::NetworkSoundPlayer>())
        sounds->onSoundReceived.Add(
            [this](int32_t index) { Write("sound", EventFields().Int("index", index)); }, life_);
}

// Runs from both FixedStep and NetworkSend, so it must be harmless to repeat: lastRoundState_ and
// maxSeenId_ keep an unchanged world from producing lines twice. Round state goes first, so a new
// round's line precedes the spawns found in the same poll.
void MatchObserver::Poll() {
    if (!server_ || !log_) return;
    PollRoundState();
    PollObjects();
}

void MatchObserver::PollRoundState() {
    match::RetakeMode* mode = retake_.get();
    if (!mode) return;
    const int state = static_cast<int>(mode->roundState());
    // Logs transitions as seen at polls; a state entered and left between two polls leaves no
    // line.
    if (state == lastRoundState_) return;
    EventFields f;
    f.Str("state", EnumName(mode->roundState()));
    // The initial -1 marks that no state has been seen, so the first line has a null "from".
    if (lastRoundState_ >= 0)
        f.Str("from", EnumName(static_cast<match::RetakeMode::RoundState>(lastRoundState_)));
    else
        f.StrOrNull("from", "");
    f.Int("players", mode->playerCount());
    f.Int("ctCount", mode->CounterTerroristsCount()).Int("tCount", mode->TerroristCount());
    if (mode->roundState() == match::RetakeMode::RoundState::RoundFreezing)
        f.Str("eco", EnumName(mode->ecoState())).Vec("site", mode->bombSitePosition());
    // Updated after "from" has been written, since that field still needs the old value. The early
    // return above then makes the round count rise once per entry into RoundEnd, however many
    // polls that state lasts.
    lastRoundState_ = state;
    if (mode->roundState() == match::RetakeMode::RoundState::RoundEnd) ++rounds_;
    Write("round_state", f);
}

void MatchObserver::PollObjects() {
    NetworkManager& nm = world_.Get<NetworkManager>();
    // Ids grow with each spawn and the list is in spawn order: only the tail can be new.
    const std::vector<NetworkObject*> spawned = nm.SpawnedObjects();
    // The old maximum stays fixed during the loop: with 40 seen and ids 38, 41 and 42 in the list,
    // 41 and 42 are tracked and the mark then moves to 42. Objects of no interest also pass the
    // mark and are not examined again.
    uint64_t newest = maxSeenId_;
    for (NetworkObject* o : spawned) {
        if (o->NetworkObjectId() <= maxSeenId_) continue;
        newest = std::max(newest, o->NetworkObjectId());
        Track(*o);
    }
    maxSeenId_ = newest;

    for (auto it = tracked_.begin(); it != tracked_.end();) {
        Tracked& t = it->second;
        GameObject* go = t.object.get();
        // Gone means either destroyed or no longer spawned on the network. Removed reads the
        // entry, so it runs before the erase, and erase already returns the next iterator, hence
        // the continue.
        if (!go || !nm.GetSpawnedObject(it->first)) {
            Removed(it->first, t);
            it = tracked_.erase(it);
            continue;
        }
        // A warm-up character can spawn before its player's nickname has arrived.
        if (t.kind == Kind::Character && t.name.starts_with("client ")) t.name = PlayerName(go);
        // The position is refreshed at each poll so that a last known place remains when the
        // grenade disappears. The detonated flag limits the line to one, both here and in Removed.
        if (t.kind == Kind::Nade) {
            t.position = Where(*go);
            auto* nade = go->GetComponent<items::Nade>();
            if (nade && nade->detonated() && !t.detonated) {
                t.detonated = true;
                Write(
                    "grenade_detonate",
                    EventFields().Str("item", t.name).StrOrNull("player", t.thrower).Vec("pos", t.position));
            }
        }
        ++it;
    }
}

// The first matching kind wins, and an object of no listed kind is left untracked. A character
// must be a player object with health, so other objects that merely have health are passed over.
void MatchObserver::Track(NetworkObject& o) {
    GameObject& go = o.gameObject();
    const uint64_t id = o.NetworkObjectId();
    if (o.IsPlayerObject() && go.GetComponent<character::HealthStateManage>()) {
        TrackCharacter(o, go);
        return;
    }
    if (auto* bomb = go.GetComponent<character::Bomb>()) {
        tracked_[id] = Tracked{Kind::Bomb, &go, {}, {}, 0, Where(go), false};
        platform::Ref<GameObject> ref(&go);
        // Writes the current stage once by hand, because the handler below reports changes from
        // here on and would miss the stage the bomb spawned with.
        Write("bomb_stage", EventFields().Str("stage", EnumName(bomb->stage())).Vec("pos", Where(go)));
        bomb->_stage.onValueChanged.Add(
            [this, ref](character::BombStage, character::BombStage now) {
                GameObject* b = ref.get();
                Write("bomb_stage",
                      EventFields().Str("stage", EnumName(now)).Vec("pos", b ? Where(*b) : common::Vec2{}));
            },
            life_);
        bomb->onExplode.Add(
            [this, ref] {
                GameObject* b = ref.get();
                Write("bomb_explode", EventFields().Vec("pos", b ? Where(*b) : common::Vec2{}));
            },
            life_);
        // The signal carries no player, so the name comes from the latest defuse_start; with none
        // so far it is logged as null.
        bomb->onDefused.Add([this] { Write("defuse_complete", EventFields().StrOrNull("player", defuser_)); },
                            life_);
        return;
    }
    if (go.GetComponent<items::Nade>()) {
        Tracked t{Kind::Nade, &go, {}, {}, 0, Where(go), false};
        // The note made at the throw supplies kind and thrower, and is erased once used. A grenade
        // without a note gets its object's name as the item and a null player.
        if (auto found = thrown_.find(id); found != thrown_.end()) {
            t.name = found->second.first;
            t.thrower = found->second.second;
            thrown_.erase(found);
        } else {
            t.name = go.name;
        }
        tracked_[id] = std::move(t);
        return;
    }
    if (auto* fire = go.GetComponent<items::Fire>()) {
        items::Fire* root = fire->rootFire();
        // A cell counts as its own root until another root with a network object is found. So the
        // first cell, id 52, logs cell 52 and fire 52, and one spread from it, id 57, logs cell 57
        // and fire 52.
        uint64_t rootId = id;
        if (root && root != fire)
            if (NetworkObject* rn = root->networkObject()) rootId = rn->NetworkObjectId();
        tracked_[id] = Tracked{Kind::Fire, &go, {}, {}, rootId, Where(go), false};
        Write("fire_cell", EventFields()
                               .Int("cell", static_cast<int64_t>(id))
                               .Int("fire", static_cast<int64_t>(rootId))
                               .Vec("pos", Where(go)));
    }
}

// Relies on Track having found the health component, which is used here without a null check. The
// name may still be a "client N" placeholder, so the handlers look it up again and fall back on
// the captured one when the character is gone.
void MatchObserver::TrackCharacter(NetworkObject& o, GameObject& go) {
    const uint64_t id = o.NetworkObjectId();
    const std::string name = PlayerName(&go);
    tracked_[id] = Tracked{Kind::Character, &go, name, {}, 0, Where(go), false};
    session::PlayerInfo* record = session::PlayerInfo::GetPlayerInfo(&go);
    auto* health = go.GetComponent<character::HealthStateManage>();
    Write("spawn", EventFields()
                       .Str("player", name)
                       .Int("client", static_cast<int64_t>(o.OwnerClientId()))
                       .Str("side", TeamName(record ? record->teamSide.Value() : common::Team::None))
                       .Vec("pos", Where(go))
                       .Num("rot", go.transform().rotation())
                       .Num("health", health->CurrentHealth())
                       .StrList("loadout", Loadout(go)));

    platform::Ref<GameObject> ref(&go);
    health->onHurtServerSide.Add(
        [this, name, ref](GameObject* attacker, items::ItemTypeRef item, float change) {
            GameObject* victim = ref.get();
            auto* h = victim ? victim->GetComponent<character::HealthStateManage>() : nullptr;
            Write("hurt", EventFields()
                              .Str("victim", victim ? PlayerName(victim) : name)
                              .StrOrNull("attacker", PlayerName(attacker))
                              .Num("damage", -change)
                              .Num("health", h ? h->CurrentHealth() : 0)
                              .StrOrNull("item", KindId(item, attacker)));
        },
        life_);
    health->onDeadServerSide.Add(
        [this, name](GameObject* killed, GameObject* killer, items::ItemTypeRef item, common::Vec2) {
            ++deaths_;
            Write("death", EventFields()
                               .Str("victim", killed ? PlayerName(killed) : name)
                               .StrOrNull("attacker", PlayerName(killer))
                               .StrOrNull("item", KindId(item, killer))
                               .Vec("pos", killed ? Where(*killed) : common::Vec2{}));
        },
        life_);
    if (auto* defusing = go.GetComponentInChildren<character::BombDefusing>(true)) {
        platform::Ref<character::BombDefusing> dref(defusing);
        // Both edges of one flag come through here: true writes the start, false the stop with the
        // time reached and the time needed, both 0 if the component is gone.
        defusing->onIsDefusingChange.Add(
            [this, name, dref, ref](bool, bool now) {
                const std::string who = ref ? PlayerName(ref.get()) : name;
                if (now) {
                    // Kept when defusing stops, so defuse_complete can still name the player
                    // whichever of the two signals fires first.
                    defuser_ = who;
                    Write("defuse_start", EventFields().Str("player", who));
                    return;
                }
                character::BombDefusing* d = dref.get();
                Write("defuse_stop", EventFields()
                                         .Str("player", who)
                                         .Num("done", d ? d->defusedTime() : 0)
                                         .Num("needed", d ? d->defuseTime() : 0));
            },
            life_);
    }
    if (auto* thrower = go.GetComponentInChildren<character::NadeThrow>(true)) {
        platform::Ref<character::NadeThrow> tref(thrower);
        thrower->onThrown.Add(
            [this, tref] {
                character::NadeThrow* t = tref.get();
                if (!t) return;
                const std::string name = PlayerName(&t->gameObject());
                const std::string kind = t->itemTypeId;
                // The grenade has just been spawned: the newest object.
                const auto spawned = world_.Get<NetworkManager>().SpawnedObjects();
                // The list may be empty or end in something other than a grenade; then nade is
                // null, no note is left for the poll, and the force is logged as 0.
                items::Nade* nade =
                    spawned.empty() ? nullptr : spawned.back()->gameObject().GetComponent<items::Nade>();
                if (nade) thrown_[spawned.back()->NetworkObjectId()] = {kind, name};
                Write("grenade_throw", EventFields()
                                           .Str("player", name)
                                           .Str("item", kind)
                                           .Num("force", nade ? nade->force : 0)
                                           .Vec("pos", Where(t->gameObject())));
            },
            life_);
    }
}

// Writes from the stored entry, since the object may be destroyed already; a character that is
// merely despawned can still be asked for its current name.
void MatchObserver::Removed(uint64_t id, Tracked& t) {
    switch (t.kind) {
        case Kind::Character:
            Write("despawn", EventFields()
                                 .Str("player", t.object ? PlayerName(t.object.get()) : t.name)
                                 .Int("object", static_cast<int64_t>(id)));
            break;
        case Kind::Bomb:
            Write("bomb_removed", EventFields().Vec("pos", t.position));
            break;
        case Kind::Nade:
            // A grenade can vanish between two polls before its detonated state was seen; the line
            // is then written here with its last known position.
            if (!t.detonated)
                Write(
                    "grenade_detonate",
                    EventFields().Str("item", t.name).StrOrNull("player", t.thrower).Vec("pos", t.position));
            break;
        case Kind::Fire:
            Write("fire_out", EventFields()
                                  .Int("cell", static_cast<int64_t>(id))
                                  .Int("fire", static_cast<int64_t>(t.fireRoot))
                                  .Vec("pos", t.position));
            break;
    }
}

// Null gives an empty name, which StrOrNull logs as null. A missing record or blank nickname gives
// the owner's id, such as "client 3"; PollObjects looks for that prefix to retry the name, so the
// two must change together.
std::string MatchObserver::PlayerName(const GameObject* character) const {
    if (!character) return {};
    if (session::PlayerInfo* record = session::PlayerInfo::GetPlayerInfo(character))
        if (!record->nickname.Value().str.empty()) return record->nickname.Value().str;
    const auto* no = character->GetComponent<NetworkObject>();
    return no ? "client " + std::to_string(no->OwnerClientId()) : character->name;
}

}  // namespace sim
