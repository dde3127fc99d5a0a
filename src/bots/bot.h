#pragma once
// Headless bots: client worlds running the game's own client scene, whose brain reads only what its
// own view shows and plays through the same plain entry points of PlayerController a person's
// controls use.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace platform {
class World;
class Transport;
}  // namespace platform

namespace bots {

class Mind;

// The brain of one bot, on an object of its client world. Skill 0..1 sets reaction time, aim error
// and recoil control.
class BotBrain : public platform::Component {
public:
    float skill = 0.5f;

    BotBrain();
    ~BotBrain() override;

    void Start() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<BotBrain>& t);

    // The decisions behind it (null before its first frame); for tests and figures.
    const Mind* mind() const { return mind_.get(); }
    Mind* mind() { return mind_.get(); }

private:
    std::unique_ptr<Mind> mind_;
};

struct BotWorldOptions {
    // The world's name (logs) and the nickname stored in its own preferences ("Bot 1").
    std::string name = "bot";
    std::string nickname = "Bot";
    // The client scene of the mode the server runs.
    std::string scene = "scenes/retake.json";
    // The map the server plays (maps::ChooseMap); empty: the scene's own.
    std::string map;
    float skill = 0.5f;
    uint64_t seed = 1;
    // Empty: a file under the temporary folder named after the world.
    std::filesystem::path prefsPath;
    std::string address = "127.0.0.1";
    uint16_t port = 5555;
    // When set, the world talks through it instead of UDP (the match simulator's network).
    std::unique_ptr<platform::Transport> transport;
    // Whether someone reads this world's HUD (velkor-bot's -print echo of the kill feed); a bot alone
    // needs nothing drawn.
    bool presents = false;
};

// A client world with the scene loaded, the nickname stored, a BotBrain attached and the network
// set to connect when its first frame runs. It presents nothing (no screen, no speaker) unless
// `options.presents` says someone reads it. Throws platform::LoadError when the scene does not load.
std::unique_ptr<platform::World> CreateBotWorld(BotWorldOptions options);

// The brain of a bot world (null when it has none).
BotBrain* FindBrain(platform::World& world);

}  // namespace bots
