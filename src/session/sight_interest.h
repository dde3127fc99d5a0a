#pragma once
// The server's rule of who receives which characters' poses. A client gets an enemy's pose only
// while it may see it (a sight line past the map's walls within the view's reach, widened by what
// either may move before the next poses arrive) or hear it (a sound it made lately, within hearing
// distance); a modified client that draws through walls has nothing there to draw. Teammates are
// always sent. A client without a living character may watch any living teammate, so it gets what
// each of them may see; one without a side or without a living teammate gets everything. Smoke is
// not counted: sending is the safe side.
//
// What a hidden enemy holds and does with it (equipping, the inventory's notices, the knife's and
// the grenade's hand animations, its variables: ammunition among them) is held back as well; when
// the enemy comes back into a client's interest the client gets the current state before the pose.
//
// Sounds go to the clients within hearing distance and to no one beyond it, so a sound never places
// an enemy the client could not have heard; a shot's tracer also to those whose view it crosses.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/team.h"
#include "common/vec.h"
#include "platform/net/network_behaviour.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/rpc.h"
#include "session/sight_table.h"

namespace platform {
class NetworkObject;
class World;
}  // namespace platform

namespace session {

class SightInterest : public platform::NetworkInterest {
public:
    explicit SightInterest(platform::World& world) : world_(world) {}

    // The longest a view reaches: name tags along the aim (the visible area is shorter).
    float viewReach = 60;
    // Where the client's mixer lets a sound fade to silence.
    float hearingDistance = 48;
    // What a character may move in the ~200 ms before the next poses arrive, with its body.
    float margin = 1.2f;
    // How long after a sound its maker's pose still goes to those who heard it.
    double soundHold = 0.6;

    // The interest rule of the world's network manager, when it is this one.
    static SightInterest* Of(platform::World& world);

    // Server, before `o` is spawned: a thing in the world (a thrown grenade, a body) whose place tells
    // where someone is or was. Its spawn and poses go to the clients that may see where it is or
    // where they still draw it, that heard it lately, and always to the side of client `sideOf` (its
    // thrower or the dead) as it is now.
    void Follow(platform::NetworkObject& o, uint64_t sideOf);
    // The same, through the world's rule when there is one.
    static void FollowIn(platform::World& world, platform::NetworkObject& o, uint64_t sideOf) {
        if (SightInterest* self = Of(world)) self->Follow(o, sideOf);
    }

    // A sound object made at `at` for client `maker` (a respawn's): followed as above, and placed
    // for those within hearing distance of it too, so that it plays for them and stays silent
    // elsewhere.
    void FollowSound(platform::NetworkObject& o, uint64_t maker, common::Vec2 at);
    static void FollowSoundIn(platform::World& world, platform::NetworkObject& o, uint64_t maker,
                              common::Vec2 at) {
        if (SightInterest* self = Of(world)) self->FollowSound(o, maker, at);
    }

    void BeginTick() override;
    bool Relevant(uint64_t clientId, const platform::NetworkObject& object,
                  const common::Vec2* lastSent) override;

    // A character's spawn carries its place to a client only while that client's own character
    // stands and may see it, or is on its side. Characters spawn many at a time (a round's start)
    // while the old ones are still going, so one without a character of its own (dead, watching,
    // or not yet dealt one) gets the spawn without its place: the first tick of poses after it
    // judges it again, settled, and sends the place where it is Relevant. A followed thing is
    // judged as its poses are.
    bool SpawnPlaceShown(uint64_t clientId, const platform::NetworkObject& object) override {
        if (object.IsPlayerObject()) return CharacterSpawnShown(clientId, object);
        return !FollowedOf(object) || Relevant(clientId, object, nullptr);
    }
    bool BroughtUpToDate(uint64_t clientId, platform::NetworkObject& object) override;

    // A sound the character `maker` makes at `at`: the clients within hearing distance of it, the
    // maker's owner, and, with `alsoSeeing`, those that may see it (a shot's tracer is seen as well
    // as heard). They receive the maker's pose for a while after, so the sound plays where it was
    // made, and what they missed of it first (the sound may be the gun in its hand).
    std::vector<uint64_t> Audience(platform::NetworkObject& maker, common::Vec2 at, bool alsoSeeing = false);
    // A sound made away from any character (a grenade, a blast, a fire, the bomb): those within
    // hearing distance of `at`, `maker` (its thrower or the like, 0: none), and with `alsoSeeing`
    // those that may see the spot.
    std::vector<uint64_t> Hearers(uint64_t maker, common::Vec2 at, bool alsoSeeing = false);
    // Those told that the character `victim` was hurt at `at` (the hit's sound, blood and mark, the
    // health change): its owner, the owner of `attacker` (may be null), its teammates (and so those
    // watching them), and the clients that hear the hit or may see the victim or the spot. Everyone
    // learns of a kill anyway; where a hidden enemy was hit is what this keeps.
    std::vector<uint64_t> Witnesses(const platform::NetworkObject& victim,
                                    const platform::NetworkObject* attacker, common::Vec2 at);

    // The clients outside `audience` whose view reach around any of their eyes the path `from` ->
    // `to` crosses, each with where the path enters it (what it is shown starts there: it is not
    // told where the shot came from).
    std::vector<std::pair<uint64_t, common::Vec2>> ViewsCrossed(common::Vec2 from, common::Vec2 to,
                                                                const std::vector<uint64_t>& audience);

    // Sends a call that tells what the character of `b` holds or does with it to every client it is
    // not hidden from; those it is hidden from get the state when it comes back (see resend). Without
    // this rule it goes to everyone.
    template <typename Rpc, typename... A>
    static void SendToInterested(platform::NetworkBehaviour& b, Rpc& rpc, const A&... args) {
        SendWithheld(b, true, rpc, args...);
    }
    // The same for a notice the client keeps nothing of (an item added or removed): nothing is resent.
    template <typename Rpc, typename... A>
    static void SendNoticeToInterested(platform::NetworkBehaviour& b, Rpc& rpc, const A&... args) {
        SendWithheld(b, false, rpc, args...);
    }
    // `clientId` was not told something of what the player object `o` holds.
    void Missed(const platform::NetworkObject& o, uint64_t clientId) {
        missed_[o.NetworkObjectId()].insert(clientId);
    }
    // Sends a sound of the character of `b` made at `at` to its Audience; to everyone without
    // this rule.
    template <typename Rpc, typename... A>
    static void SendToAudience(platform::NetworkBehaviour& b, Rpc& rpc, common::Vec2 at, bool alsoSeeing,
                               const A&... args) {
        if (SightInterest* self = Of(b.world()))
            SendTo(rpc, self->Audience(*b.networkObject(), at, alsoSeeing), args...);
        else
            rpc(args...);
    }
    // Sends a sound made at `at` away from any character to its Hearers; to everyone without this rule.
    template <typename Rpc, typename... A>
    static void SendToHearers(platform::NetworkBehaviour& b, Rpc& rpc, uint64_t maker, common::Vec2 at,
                              bool alsoSeeing, const A&... args) {
        if (SightInterest* self = Of(b.world())) {
            std::vector<uint64_t> to = self->Hearers(maker, at, alsoSeeing);
            if (b.networkObject()) self->HeardFrom(*b.networkObject(), to);
            SendTo(rpc, std::move(to), args...);
        } else {
            rpc(args...);
        }
    }
    // Sends a call that shows the character of `b` being hurt at `at` to its Witnesses; to everyone
    // without this rule.
    template <typename Rpc, typename... A>
    static void SendToWitnesses(platform::NetworkBehaviour& b, Rpc& rpc,
                                const platform::NetworkObject* attacker, common::Vec2 at, const A&... args) {
        SightInterest* self = Of(b.world());
        if (self && b.networkObject())
            SendTo(rpc, self->Witnesses(*b.networkObject(), attacker, at), args...);
        else
            rpc(args...);
    }
    // Server, set by the inventory: sends `clientId` the state of what the character `object` holds,
    // after it missed some of it.
    static std::function<void(platform::NetworkObject& object, uint64_t clientId)>& resend();

    // Cost figures since the start: seconds spent deciding (counted only with `timeCost`: reading
    // the clock around every decision costs a server more than some decisions), sight lines cast,
    // sight questions the map's table answered without casting, lines it found through a wall
    // piece without casting, and the times it was made afresh.
    bool timeCost = false;
    double busySeconds = 0;
    uint64_t raysCast = 0;
    uint64_t tableAnswers = 0;
    uint64_t linesBlocked = 0;
    uint64_t tableBuilds = 0;
    // Cell size of the map's sight table (0: no table, every question is cast).
    float tableCell = 0.5f;
    const SightTable& table() const { return table_; }

private:
    template <typename Rpc, typename... A>
    static void SendWithheld(platform::NetworkBehaviour& b, bool resendLater, Rpc& rpc, const A&... args) {
        SightInterest* self = Of(b.world());
        std::vector<uint64_t> to;
        if (!self || !self->Withhold(*b.networkObject(), resendLater, to)) {
            rpc(args...);
            return;
        }
        if (!to.empty()) rpc(args..., platform::ClientRpcParams{std::move(to)});
    }
    // An empty target list would mean everyone: nobody then gets it.
    template <typename Rpc, typename... A>
    static void SendTo(Rpc& rpc, std::vector<uint64_t> to, const A&... args) {
        if (!to.empty()) rpc(args..., platform::ClientRpcParams{std::move(to)});
    }

    struct Viewer {
        common::Team team = common::Team::None;
        bool all = false;
        std::vector<common::Vec2> eyes;
    };
    void Refresh();
    const Viewer* ViewerOf(uint64_t clientId) const;
    common::Team TeamOf(uint64_t clientId) const;
    bool Sees(common::Vec2 eye, common::Vec2 target);
    // The map's sight table, built again when the walls or the rule's distances change.
    SightTable& Table();
    struct Followed {
        platform::Ref<platform::NetworkObject> object;
        common::Team team = common::Team::None;
        // Client id -> until when it heard the thing last.
        std::unordered_map<uint64_t, double> heardUntil;
    };
    Followed* FollowedOf(const platform::NetworkObject& o);
    // A sound of a followed thing went to `hearers`: its pose goes to them for a while.
    void HeardFrom(const platform::NetworkObject& o, const std::vector<uint64_t>& hearers);
    bool RelevantFollowed(uint64_t clientId, const Viewer& v, Followed& f, const platform::NetworkObject& o,
                          const common::Vec2* lastSent);
    bool Hears(const Viewer& v, common::Vec2 at) const;
    bool CharacterSpawnShown(uint64_t clientId, const platform::NetworkObject& character);
    // The clients `o` is not hidden from into `to`; the others are noted as having missed something
    // when `noteMissed`. False when it is hidden from nobody (the call goes to everyone as it would).
    bool Withhold(const platform::NetworkObject& o, bool noteMissed, std::vector<uint64_t>& to);

    platform::World& world_;
    std::vector<std::pair<uint64_t, Viewer>> viewers_;
    // Sight lines cast while the walls stay as they were, by the bits of their ends; a slot per
    // hash, the newest answer taking it (no allocation, one memory access a question).
    using SightKey = std::array<uint32_t, 4>;
    struct SightSlot {
        SightKey key{};
        uint8_t answer = 0;  // 0: none, 1: hidden, 2: seen
    };
    static constexpr size_t kSightSlots = 4096;
    std::vector<SightSlot> sight_;
    SightTable table_;
    bool tableBuilt_ = false;
    double tableCheckedAt_ = -1;
    std::array<float, 2> tableFor_{};  // cell and margin it was made with
    // Client id -> until when the last sound of its character keeps it in its hearers' interest.
    std::unordered_map<uint64_t, double> heardUntil_;
    // Player object id -> the clients that missed a call of what it holds.
    std::map<uint64_t, std::set<uint64_t>> missed_;
    // Followed things by their object (a spawn asks before the object has its id).
    std::unordered_map<const platform::NetworkObject*, Followed> followed_;
    double refreshedAt_ = -1;
};

}  // namespace session
