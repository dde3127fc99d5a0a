/*
 * Decides on the server which clients are sent a character, a followed thing or a sound. Refresh
 * gathers, once per world time, a viewer per client: its side and the eye points it may look from.
 * The questions then weigh side, hearing and sight against those viewers; Sees asks the wall table
 * first, then its stored answers, and casts lines last. A sound leaves a time mark that keeps its
 * source relevant to hearers for `soundHold`. Calls withheld from a client are noted in `missed_`,
 * and BroughtUpToDate uses that note to have the state sent again.
 */
#include "session/sight_interest.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

#include "platform/core/game_object.h"
#include "platform/core/layers.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/net/network_object.h"
#include "platform/physics/physics_scene.h"
#include "session/player_info.h"

namespace session {

using common::Vec2;

namespace {

// Adds the time until it goes out of scope to `total`, when asked to.
class Busy {
public:
    // A null `total_` means untimed, and the clock is then not read at all. The methods that open
    // a Busy do not call one another; nesting two would count the same time twice.
    Busy(double& total, bool timed) : total_(timed ? &total : nullptr) {
        if (total_) start_ = std::chrono::steady_clock::now();
    }
    ~Busy() {
        if (total_)
            *total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    double* total_;
    std::chrono::steady_clock::time_point start_;
};

Vec2 PositionOf(const platform::NetworkObject& o) {
    return o.transform().position().xy();
}

}  // namespace

SightInterest* SightInterest::Of(platform::World& world) {
    auto* nm = world.Find<platform::NetworkManager>();
    // Null on a client, without a network manager, or under another interest rule; the static
    // senders then fall back to sending to everyone.
    return nm && nm->IsServer() ? dynamic_cast<SightInterest*>(nm->interest()) : nullptr;
}

common::Team SightInterest::TeamOf(uint64_t clientId) const {
    const PlayerInfo* info = PlayerInfo::GetPlayerInfo(clientId);
    // A client without player info has no side. The side tests exclude Team::None, so two clients
    // without a side do not count as teammates.
    return info ? info->teamSide.Value() : common::Team::None;
}

void SightInterest::Refresh() {
    const double now = world_.time();
    // The exact comparison is meant: within one tick the time is the same value, and the viewers
    // built first serve the later questions.
    if (now == refreshedAt_) return;
    refreshedAt_ = now;
    viewers_.clear();
    auto& nm = world_.Get<platform::NetworkManager>();
    // Where each client's living character stands.
    std::vector<std::pair<common::Team, Vec2>> living;
    for (const platform::NetworkClient& c : nm.ConnectedClientsList()) {
        Viewer v;
        v.team = TeamOf(c.clientId);
        const platform::NetworkObject* character = c.playerObject.get();
        if (character && character->IsSpawned()) {
            v.eyes.push_back(PositionOf(*character));
            living.emplace_back(v.team, v.eyes.back());
        }
        viewers_.emplace_back(c.clientId, std::move(v));
    }
    // A second pass, because `living` must hold all the characters first. A dead client with two
    // living teammates gets their two positions as eyes; one with no side or no living teammate
    // ends with none and is marked `all`.
    for (auto& [id, v] : viewers_) {
        if (!v.eyes.empty()) continue;
        // Watching: any living teammate may be the one it watches.
        for (auto& [team, at] : living)
            if (v.team != common::Team::None && team == v.team) v.eyes.push_back(at);
        v.all = v.eyes.empty();
    }
    // Drops sound marks that have run out, so that Relevant need only find a mark, not compare its
    // time.
    for (auto it = heardUntil_.begin(); it != heardUntil_.end();)
        it = it->second < now ? heardUntil_.erase(it) : std::next(it);
    for (auto it = missed_.begin(); it != missed_.end();)
        it = nm.GetSpawnedObject(it->first) ? std::next(it) : missed_.erase(it);
    // An entry whose Ref no longer leads to its key belongs to an object that is gone.
    for (auto it = followed_.begin(); it != followed_.end();)
        it = it->second.object.get() == it->first ? std::next(it) : followed_.erase(it);
}

void SightInterest::Follow(platform::NetworkObject& o, uint64_t sideOf) {
    // The entry may be a leftover of an earlier object at the same address, so its fields are
    // overwritten and its hearers cleared. The side is stored, not looked up later: it stays as it
    // was at this moment.
    Followed& f = followed_[&o];
    f.object = &o;
    f.team = TeamOf(sideOf);
    f.heardUntil.clear();
}

void SightInterest::FollowSound(platform::NetworkObject& o, uint64_t maker, Vec2 at) {
    // Follow has to come first: it clears the hearers, and HeardFrom ignores a thing that is not
    // followed.
    Follow(o, maker);
    HeardFrom(o, Hearers(maker, at));
}

SightInterest::Followed* SightInterest::FollowedOf(const platform::NetworkObject& o) {
    auto it = followed_.find(&o);
    if (it == followed_.end()) return nullptr;
    // Another object may have taken the place of one gone since.
    if (it->second.object.get() != &o) {
        followed_.erase(it);
        return nullptr;
    }
    return &it->second;
}

void SightInterest::HeardFrom(const platform::NetworkObject& o, const std::vector<uint64_t>& hearers) {
    Followed* f = FollowedOf(o);
    if (!f) return;
    // With a `soundHold` of 0.6, a sound at time 10 keeps the thing relevant to these hearers
    // until 10.6; a further sound moves that on.
    const double until = world_.time() + soundHold;
    for (uint64_t id : hearers) f->heardUntil[id] = until;
}

bool SightInterest::RelevantFollowed(uint64_t clientId, const Viewer& v, Followed& f,
                                     const platform::NetworkObject& o, const Vec2* lastSent) {
    if (v.all || o.OwnerClientId() == clientId) return true;
    if (f.team != common::Team::None && f.team == v.team) return true;
    // Unlike a character's mark, this one is per client and asks for no distance now: whoever
    // heard the thing keeps getting it until the time runs out, even after moving away.
    if (auto it = f.heardUntil.find(clientId); it != f.heardUntil.end()) {
        if (it->second >= world_.time()) return true;
        f.heardUntil.erase(it);
    }
    const Vec2 at = PositionOf(o);
    for (Vec2 eye : v.eyes)
        if (Sees(eye, at) || (lastSent && Sees(eye, *lastSent))) return true;
    return false;
}

const SightInterest::Viewer* SightInterest::ViewerOf(uint64_t clientId) const {
    // The pointer returned goes into `viewers_`, so it is good only until Refresh next rebuilds
    // that list.
    for (auto& [id, v] : viewers_)
        if (id == clientId) return &v;
    return nullptr;
}

void SightInterest::BeginTick() {
    Busy busy(busySeconds, timeCost);
    // Forces a rebuild even if a question earlier at this same world time already made the
    // viewers, so the tick starts from current positions.
    refreshedAt_ = -1;
    Refresh();
}

bool SightInterest::Sees(Vec2 eye, Vec2 target) {
    const Vec2 d = target - eye;
    const float length = d.Length();
    // Both ends may move by `margin`, hence twice: 60 + 2 * 1.2 gives a limit of 62.4.
    if (length > viewReach + 2 * margin) return false;
    // Ends this close count as seen without a cast. This also takes out a length of zero, by which
    // `margin` would be divided below.
    if (length <= 2 * margin) return true;
    // Asking the table first also forgets the answers cast below once the walls change.
    SightTable& table = Table();
    switch (table.Ask(eye, target)) {
        case SightTable::Answer::Never:
            ++tableAnswers;
            return false;
        case SightTable::Answer::Always:
            ++tableAnswers;
            return true;
        case SightTable::Answer::Maybe:
            break;
    }
    // By their bits: exactly the same ends (NaN included) give exactly the same casts.
    const SightKey key{std::bit_cast<uint32_t>(eye.x), std::bit_cast<uint32_t>(eye.y),
                       std::bit_cast<uint32_t>(target.x), std::bit_cast<uint32_t>(target.y)};
    uint64_t h = 0;
    for (uint32_t bits : key) h = (h ^ bits) * 0x100000001B3ull;
    if (sight_.empty()) sight_.resize(kSightSlots);
    // The high half is folded in because the mask keeps just the low 12 bits of the hash. The mask
    // works as a remainder only while kSightSlots is a power of two.
    SightSlot& slot = sight_[(h ^ (h >> 32)) & (kSightSlots - 1)];
    // Different lines can share a slot, so the whole key is compared; an answer of 0 marks a slot
    // as empty or cleared.
    if (slot.answer != 0 && slot.key == key) return slot.answer == 2;
    // Either end may be up to `margin` aside by the time the client draws it: the centre line and
    // the lines between the sides of both ends.
    const Vec2 side = Vec2{-d.y, d.x} * (margin / length);
    const Vec2 ends[5][2] = {{eye, target},
                             {eye + side, target + side},
                             {eye - side, target - side},
                             {eye + side, target - side},
                             {eye - side, target + side}};
    auto& physics = world_.Get<platform::PhysicsScene>();
    const auto walls = platform::LayerMask::Of(platform::Layers::Walls);
    bool seen = false;
    for (auto& e : ends) {
        // A line through the inside of a wall piece: its cast would hit that wall.
        if (table.SurelyBlocked(e[0], e[1])) {
            ++linesBlocked;
            continue;
        }
        ++raysCast;
        // One open line is enough to count as seen, so the rest are not cast; a hidden target
        // costs all five.
        if (!physics.Linecast(e[0], e[1], walls)) {
            seen = true;
            break;
        }
    }
    // A character standing still is asked about with the same coordinates tick after tick.
    slot = {key, static_cast<uint8_t>(seen ? 2 : 1)};
    return seen;
}

SightTable& SightInterest::Table() {
    const double now = world_.time();
    // The walls are compared once per world time; a change made later in the same tick is noticed
    // at the next one.
    if (now == tableCheckedAt_) return table_;
    tableCheckedAt_ = now;
    // `viewReach` is not among these, since Sees tests the distance before it reaches the table or
    // the stored answers.
    const std::array<float, 2> params{tableCell, margin};
    if (tableBuilt_ && params == tableFor_ && table_.Fits(world_)) return table_;
    table_ = tableCell > 0 ? SightTable::ForWorld(world_, tableCell, margin) : SightTable{};
    // The stored answers were cast against the former walls and margin, so they must go together
    // with the table.
    for (SightSlot& slot : sight_) slot.answer = 0;
    tableBuilt_ = true;
    tableFor_ = params;
    ++tableBuilds;
    return table_;
}

bool SightInterest::Hears(const Viewer& v, Vec2 at) const {
    if (v.all) return true;
    for (Vec2 eye : v.eyes)
        if (common::Distance(eye, at) <= hearingDistance) return true;
    return false;
}

bool SightInterest::Relevant(uint64_t clientId, const platform::NetworkObject& object, const Vec2* lastSent) {
    Followed* followed = object.IsPlayerObject() ? nullptr : FollowedOf(object);
    // Objects that are neither characters nor followed things are outside this rule and go to
    // everyone.
    if (!object.IsPlayerObject() && !followed) return true;
    Busy busy(busySeconds, timeCost);
    Refresh();
    const Viewer* v = ViewerOf(clientId);
    // A client not among the viewers is sent everything rather than left without.
    if (!v || v->all) return true;
    if (followed) return RelevantFollowed(clientId, *v, *followed, object, lastSent);
    const uint64_t owner = object.OwnerClientId();
    if (owner == clientId) return true;
    const common::Team team = TeamOf(owner);
    if (team != common::Team::None && team == v->team) return true;
    const Vec2 at = PositionOf(object);
    // The mark says the character made a sound lately; the client must also be within hearing
    // distance of where it stands now. One that walks into range while the mark lasts gets the
    // pose too.
    if (auto it = heardUntil_.find(owner); it != heardUntil_.end() && Hears(*v, at)) return true;
    for (Vec2 eye : v->eyes) {
        if (Sees(eye, at)) return true;
        // Where the client still draws it must not come into its sight stale either.
        if (lastSent && Sees(eye, *lastSent)) return true;
    }
    return false;
}

bool SightInterest::CharacterSpawnShown(uint64_t clientId, const platform::NetworkObject& character) {
    Busy busy(busySeconds, timeCost);
    // Judged from what stands now, not from this tick's viewers: the spawns of a round come between.
    const platform::NetworkClient* c = world_.Get<platform::NetworkManager>().GetConnectedClient(clientId);
    const platform::NetworkObject* own = c ? c->playerObject.get() : nullptr;
    // A character queued for destruction can still be spawned; its place must not serve as an eye
    // for the new round's spawns.
    if (!own || !own->IsSpawned() || own->gameObject().isDestroyQueued()) return false;
    // Its side as dealt now: a round deals the sides one by one, each just before its character.
    const common::Team side = TeamOf(clientId);
    if (side != common::Team::None && side == TeamOf(character.OwnerClientId())) return true;
    return Sees(PositionOf(*own), PositionOf(character));
}

std::vector<uint64_t> SightInterest::Hearers(uint64_t maker, Vec2 at, bool alsoSeeing) {
    Busy busy(busySeconds, timeCost);
    Refresh();
    std::vector<uint64_t> out;
    for (auto& [id, v] : viewers_) {
        // A `maker` of 0 stands for nobody, so a client whose id is 0 is not let in as maker and
        // has to hear or see the spot.
        bool in = (maker != 0 && id == maker) || Hears(v, at);
        if (!in && alsoSeeing)
            for (Vec2 eye : v.eyes) in = in || Sees(eye, at);
        if (in) out.push_back(id);
    }
    return out;
}

std::vector<uint64_t> SightInterest::Audience(platform::NetworkObject& maker, Vec2 at, bool alsoSeeing) {
    const uint64_t owner = maker.OwnerClientId();
    std::vector<uint64_t> out = Hearers(owner, at, alsoSeeing);
    // Relevant reads this mark, so the maker's poses follow the sound to those near it.
    heardUntil_[owner] = world_.time() + soundHold;
    auto& nm = world_.Get<platform::NetworkManager>();
    for (uint64_t id : out)
        if (nm.Hides(maker, id)) nm.BringUpToDate(maker, id);
    return out;
}

std::vector<uint64_t> SightInterest::Witnesses(const platform::NetworkObject& victim,
                                               const platform::NetworkObject* attacker, Vec2 at) {
    Busy busy(busySeconds, timeCost);
    Refresh();
    const uint64_t owner = victim.OwnerClientId();
    const common::Team team = TeamOf(owner);
    const Vec2 body = PositionOf(victim);
    std::vector<uint64_t> out;
    for (auto& [id, v] : viewers_) {
        bool in = id == owner || (attacker && id == attacker->OwnerClientId()) ||
                  (team != common::Team::None && v.team == team) || Hears(v, at);
        // The body and the spot of the hit can lie on different sides of a corner; seeing either
        // is enough.
        for (Vec2 eye : v.eyes) in = in || Sees(eye, body) || Sees(eye, at);
        if (in) out.push_back(id);
    }
    return out;
}

std::vector<std::pair<uint64_t, Vec2>> SightInterest::ViewsCrossed(Vec2 from, Vec2 to,
                                                                   const std::vector<uint64_t>& audience) {
    Busy busy(busySeconds, timeCost);
    Refresh();
    std::vector<std::pair<uint64_t, Vec2>> out;
    const Vec2 d = to - from;
    const float length = d.Length();
    // A path without length has no direction, and the division below needs one.
    if (length <= 0) return out;
    const Vec2 u = d * (1 / length);
    const float reach = viewReach + margin;
    for (auto& [id, v] : viewers_) {
        // Clients in `audience` are left out, and so are those marked `all`, who have no eyes to
        // measure from.
        if (v.all || std::find(audience.begin(), audience.end(), id) != audience.end()) continue;
        // The earliest point of the path inside any eye's reach.
        float first = length + 1;
        // Treats each eye's reach as a circle and finds where the path enters it; walls are not
        // asked about. For a path from (0, 0) to (100, 0), an eye at (80, 0) and a reach of 61.2,
        // `along` is 80, `half` is 61.2 and the path enters at 18.8.
        for (Vec2 eye : v.eyes) {
            const Vec2 m = eye - from;
            const float along = m.x * u.x + m.y * u.y;
            const float aside2 = m.x * m.x + m.y * m.y - along * along;
            if (aside2 > reach * reach) continue;
            const float half = std::sqrt(std::max(0.0f, reach * reach - aside2));
            const float enter = std::max(0.0f, along - half);
            // Fails for a circle wholly behind the start, where `along + half` is negative, and
            // for one beyond the end, where `enter` exceeds `length`.
            if (enter <= std::min(length, along + half)) first = std::min(first, enter);
        }
        // `first` began at `length + 1`, so it is still too large if no circle was crossed.
        if (first <= length) out.emplace_back(id, from + u * first);
    }
    return out;
}

// The result and `to` are read together: true with an empty `to` means hidden from all, and the
// caller then sends nothing; false means a plain call to everyone will do.
bool SightInterest::Withhold(const platform::NetworkObject& o, bool noteMissed, std::vector<uint64_t>& to) {
    auto& nm = world_.Get<platform::NetworkManager>();
    bool any = false;
    for (const platform::NetworkClient& c : nm.ConnectedClientsList()) {
        if (!nm.Hides(o, c.clientId)) {
            to.push_back(c.clientId);
            continue;
        }
        if (noteMissed) Missed(o, c.clientId);
        any = true;
    }
    return any;
}

bool SightInterest::BroughtUpToDate(uint64_t clientId, platform::NetworkObject& object) {
    auto it = missed_.find(object.NetworkObjectId());
    // The note is erased before the hook runs, so one resend answers any number of missed calls,
    // and a miss noted during the hook is kept for the next time.
    if (it == missed_.end() || it->second.erase(clientId) == 0) return false;
    if (it->second.empty()) missed_.erase(it);
    if (!resend()) return false;
    resend()(object, clientId);
    return true;
}

std::function<void(platform::NetworkObject&, uint64_t)>& SightInterest::resend() {
    // One hook for the whole process, made on first use, so it can be set before any SightInterest
    // exists.
    static std::function<void(platform::NetworkObject&, uint64_t)> hook;
    return hook;
}

}  // namespace session
