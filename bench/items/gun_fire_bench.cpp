// The server's cost of one accepted shot (FireServerRpc): checks, scatter, the rewind of every tracked
// character with the damage ray inside it, the hit walk, the damage and the tracer RPC.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "character/gun_fire.h"
#include "character/health_state_manage.h"
#include "character/lag_compensation.h"
#include "items/carried_items.h"
#include "items/item_manage.h"
#include "items/item_type_loader.h"
#include "platform/core/assets.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/sim_transport.h"
#include "platform/physics/collider2d.h"

using common::Vec2;
using platform::GameObject;
using platform::World;

namespace {

// A dedicated server with the lag compensation facility (or none), `characters` tracked characters
// (the shooter at the origin facing up, the others spread in front of it) and a few walls.
class Scene {
public:
    Scene(int characters, bool lagCompensation, bool targetInLine)
        : world_(platform::WorldOptions{
              .name = "bench", .seed = 1, .prefsPath = "/nonexistent/velkor-bench.json"}) {
        platform::Assets::SetRoot(VELKOR_SOURCE_DIR "/assets");
        World::Scope s(world_);
        auto transport = std::make_unique<platform::SimTransport>(network_);
        transport->connectionData.port = 7001;
        auto& net = world_.Get<platform::NetworkManager>();
        net.SetTransport(std::move(transport));
        net.StartServer();
        world_.CreateObject("ItemTypeLoader").AddComponent<items::ItemTypeLoader>();
        if (lagCompensation) {
            GameObject& lc = world_.Instantiate("templates/test/lag_compensation.json");
            lc.GetComponent<platform::NetworkObject>()->Spawn();
        }
        for (int i = 0; i < 4; ++i) {
            GameObject& wall = world_.CreateObject("Wall");
            wall.layer = platform::Layers::Walls;
            wall.transform().SetPosition(Vec2(-30.0f + 20 * i, 40));
            wall.AddComponent<platform::BoxCollider2D>().SetSize({8, 1});
        }
        for (int i = 0; i < characters; ++i) {
            // The first target stands in the line of fire (or just beside it); the rest around.
            const Vec2 at =
                i == 0   ? Vec2(0, 0)
                : i == 1 ? Vec2(targetInLine ? 0.0f : 3.0f, 12)
                         : Vec2(-13.5f + 3 * static_cast<float>(i), 6.0f + static_cast<float>(i % 3) * 5);
            GameObject& c = world_.Instantiate("templates/test/gun_character.json", {at.x, at.y, 0});
            c.GetComponent<platform::NetworkObject>()->SpawnWithOwnership(0);
            auto* health = c.GetComponent<character::HealthStateManage>();
            health->maxHealth = 1e30f;
            health->Heal(1e30f);
            if (i == 0) shooter_ = &c;
            if (i == 1) health->onHurt.Add([this](character::HealthStateManage*, float) { ++hits_; });
        }
        auto* loader = world_.Singleton<items::ItemTypeLoader>();
        gun_ = std::dynamic_pointer_cast<items::carried::Gun>(
            items::carried::Item::Create(loader->ItemTypeDictionary.at("ak47")));
        shooter_->GetComponent<items::ItemManage>()->AddItem(gun_);
        fire_ = shooter_->GetComponent<character::GunFire>();
        fire_->fireInterval = 0;
        gun_->SetAmmoLeft(1 << 30);
        gun_->ResetGunFireState(gun_.get());
        world_.Advance(1.0);  // the histories fill
    }

    void Shoot() {
        World::Scope s(world_);
        fire_->FireServerRpc(Vec2(0, 0), Vec2(0, 1), static_cast<float>(world_.time() - 0.2));
    }
    World& world() { return world_; }
    int64_t hits() const { return hits_; }
    character::GunFire& fire() { return *fire_; }

private:
    platform::SimNetwork network_;
    World world_;
    GameObject* shooter_ = nullptr;
    character::GunFire* fire_ = nullptr;
    std::shared_ptr<items::carried::Gun> gun_;
    int64_t hits_ = 0;
};

void BM_FireServerRpc(benchmark::State& state) {
    const bool lagCompensation = state.range(0) != 0;
    const bool inLine = state.range(1) != 0;
    Scene scene(10, lagCompensation, inLine);
    int64_t fired = 0;
    scene.fire().Fired.Add([&] { ++fired; });
    int n = 0;
    for (auto _ : state) {
        scene.Shoot();
        // The queued RPCs and variable changes go out now and then, as a frame would send them.
        if (++n % 64 == 0) {
            state.PauseTiming();
            scene.world().Frame(0);
            state.ResumeTiming();
        }
    }
    if (fired != state.iterations()) state.SkipWithError("a shot was refused");
    if ((scene.hits() == fired) != inLine)
        state.SkipWithError("the shots did not meet the target as arranged");
    state.SetLabel(std::string(lagCompensation ? "rewind" : "no rewind") + (inLine ? ", hit" : ", miss"));
}

}  // namespace

// 10 tracked characters; {lag compensation, a target in the line of fire}.
BENCHMARK(BM_FireServerRpc)->Args({1, 1})->Args({1, 0})->Args({0, 1})->Args({0, 0});
