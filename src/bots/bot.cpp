/*
 * Builds a bot's client world and runs the brain inside it. CreateBotWorld stores the settings,
 * loads the scene and adds a BotBrain. The brain makes its Mind on its first frame and hands every
 * Update on to it.
 */
#include "bots/bot.h"

#include <unistd.h>

#include "bots/mind.h"
#include "maps/tiled_map_loader.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/transport.h"
#include "session/network_starter.h"

namespace bots {

VELKOR_COMPONENT(BotBrain);

void BotBrain::Describe(platform::TypeBuilder<BotBrain>& t) {
    t.Field("skill", &BotBrain::skill);
}

// Defined here, where Mind is a complete type, as the unique_ptr member needs for deletion.
BotBrain::BotBrain() = default;
BotBrain::~BotBrain() = default;

// The map is loaded by now (the bot world loads its scene before the brain is made), so the
// navigation grid can be built from it.
void BotBrain::Start() {
    if (!mind_) mind_ = std::make_unique<Mind>(*this, skill);
}

void BotBrain::Update() {
    if (!mind_) mind_ = std::make_unique<Mind>(*this, skill);
    mind_->Update();
}

std::unique_ptr<platform::World> CreateBotWorld(BotWorldOptions options) {
    std::filesystem::path prefs = options.prefsPath;
    // The process id and the world's name keep the files of bots running side by side apart, so
    // names must differ within a process.
    if (prefs.empty())
        prefs = std::filesystem::temp_directory_path() / ("velkor-bots-" + std::to_string(::getpid())) /
                options.name / "prefs.json";
    auto world = std::make_unique<platform::World>(platform::WorldOptions{
        .name = options.name, .seed = options.seed, .prefsPath = prefs, .presents = options.presents});
    platform::World::Scope scope(*world);
    world->prefs().SetString("Settings.nickname", options.nickname);
    auto& net = world->Get<platform::NetworkManager>();
    if (options.transport) net.SetTransport(std::move(options.transport));
    // The map is chosen before LoadScene, and the scene loaded before the starter is looked up in
    // it.
    if (!options.map.empty()) maps::ChooseMap(*world, options.map);
    world->LoadScene(options.scene);
    if (auto* starter = world->FindObjectOfType<session::NetworkStarter>())
        starter->networkType = session::NetworkStarter::NetworkType::Client;
    net.SetConnectionData(options.address, options.port);
    auto& brain = world->CreateObject("BotBrain").AddComponent<BotBrain>();
    // Still in time: the Mind that takes the skill is made on the first frame.
    brain.skill = options.skill;
    return world;
}

BotBrain* FindBrain(platform::World& world) {
    platform::World::Scope scope(world);
    return world.FindObjectOfType<BotBrain>();
}

}  // namespace bots
