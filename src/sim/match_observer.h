#pragma once
// Watches one world of a simulated match and writes what happens there to the event log. On the
// server it follows the connections, the round state, the characters (spawns, hurts, deaths,
// defusing, throws), the bomb, the grenades and the fire cells; on a bot it follows its own
// connection and the notices it receives (hints, round sounds, kill notices). It only listens to
// the game's events and reads its state; it never changes anything.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/vec.h"
#include "platform/core/object.h"
#include "platform/core/world.h"

namespace platform {
class GameObject;
class NetworkManager;
class NetworkObject;
}  // namespace platform
namespace match {
class RetakeMode;
}
namespace character {
class Bomb;
}
namespace items {
class Nade;
class Fire;
}  // namespace items

namespace sim {

class EventLog;
class EventFields;

class MatchObserver : public platform::WorldSystem {
public:
    // The server clock the events are stamped with (seconds).
    using Clock = std::function<double()>;

    explicit MatchObserver(platform::World& world) : world_(world) {}
    ~MatchObserver() override;
    MatchObserver(const MatchObserver&) = delete;
    MatchObserver& operator=(const MatchObserver&) = delete;

    // Starts watching; call once the world's scene is loaded, before its first frame. `peer` names
    // the world in the log ("server" or the bot's name).
    void Attach(EventLog& log, std::string peer, bool server, Clock clock);

    void FixedStep() override { Poll(); }
    void NetworkSend() override { Poll(); }

    // Rounds that ended (retake) and deaths seen so far (server).
    int rounds() const { return rounds_; }
    int deaths() const { return deaths_; }

private:
    enum class Kind { Character, Bomb, Nade, Fire };
    struct Tracked {
        Kind kind;
        platform::Ref<platform::GameObject> object;
        std::string name;        // characters: the player's name; grenades: the kind's id
        std::string thrower;     // grenades
        uint64_t fireRoot = 0;   // fire cells: the root cell's object id
        common::Vec2 position;   // where it was last seen
        bool detonated = false;  // grenades: the detonation is logged
    };

    void Write(const char* event, const EventFields& fields);
    void AttachServer();
    void AttachBot();
    void Poll();
    void PollRoundState();
    void PollObjects();
    void Track(platform::NetworkObject& o);
    void TrackCharacter(platform::NetworkObject& o, platform::GameObject& go);
    void Removed(uint64_t id, Tracked& t);
    // The player's name for a character (its record's nickname, else "client N"); empty for none.
    std::string PlayerName(const platform::GameObject* character) const;

    platform::World& world_;
    EventLog* log_ = nullptr;
    std::string peer_;
    bool server_ = false;
    Clock clock_;
    platform::LifeToken life_ = std::make_shared<platform::Life>();
    platform::Ref<match::RetakeMode> retake_;
    int lastRoundState_ = -1;
    uint64_t maxSeenId_ = 0;
    std::map<uint64_t, Tracked> tracked_;
    // Grenade object id → (kind id, thrower), noted at the throw before the poll sees the grenade.
    std::map<uint64_t, std::pair<std::string, std::string>> thrown_;
    std::string defuser_;
    int rounds_ = 0;
    int deaths_ = 0;
};

}  // namespace sim
