#pragma once
// The decisions of one bot: what to do (hold the site, retake it, defuse, hunt), where to walk, whom
// to shoot, which item to hold and when to throw a grenade; and the acting on them, every frame,
// through the player controller's plain entry points only.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bots/aim_model.h"
#include "bots/inventory.h"
#include "bots/nav_grid.h"
#include "bots/perception.h"
#include "bots/throw_planner.h"
#include "bots/trigger.h"
#include "common/random.h"
#include "common/team.h"
#include "common/vec.h"
#include "platform/core/object.h"

namespace platform {
class GameObject;
class World;
class Rigidbody2D;
}  // namespace platform
namespace character {
class Bomb;
class BombDefusing;
class ColdWeaponControl;
class GunFire;
class HealthStateManage;
class MovementControl;
class NadeThrow;
class RecoilSimulate;
}  // namespace character
namespace items {
class ItemManage;
}
namespace presentation {
class PlayerController;
class Visibility2D;
}  // namespace presentation

namespace bots {

class BotBrain;

// What the bot is doing, for tests and logs.
enum class Activity { Idle, Hunting, Holding, Retaking, Defusing, Fighting, Throwing };

class Mind {
public:
    Mind(BotBrain& brain, float skill);
    ~Mind();

    // One frame of the bot's world: looks and decides a few times a second, acts every frame.
    void Update();

    // Throws a carried grenade of that role at `target` as soon as it can (tests and tools); false
    // when it carries none or a throw is already under way.
    bool ThrowAt(NadeRole role, common::Vec2 target);

    Activity activity() const { return activity_; }
    const NavGrid& grid() const { return grid_; }
    const Perception& perception() const { return perception_; }
    const Inventory& inventory() const { return inventory_; }
    int grenadesThrown() const { return throws_.thrown(); }

private:
    enum class Hand { None, Main, Second, Cold, Nade };

    platform::GameObject* OwnCharacter() const;
    void Adopt(platform::GameObject& self);
    void OnBound(platform::GameObject* previous, platform::GameObject* current);
    void ReleaseInputs();
    presentation::Visibility2D* HoldView();

    void Think(double now);
    void ChooseWeapon(double now, const Contact* target);
    void ChooseGrenade(double now, const Contact* target);
    void ChooseGoal(double now, const Contact* target);
    void PickHoldSpot(common::Vec2 bomb);
    common::Vec2 RoamPoint();
    void SetGoal(double now, common::Vec2 goal);
    bool TeammateInLine(common::Vec2 from, common::Vec2 to) const;
    bool TeammateDefusing() const;

    // One frame of acting: walking, looking (and throwing), the trigger, the defuse, in that order.
    void Act(double now, float dt);
    common::Vec2 ActMove(double now, presentation::PlayerController& pc, common::Vec2 pos, Hand hand);
    // Returns whether the bot wants to fire.
    bool ActLook(double now, float dt, common::Vec2 pos, common::Vec2 move, Hand hand);
    void ActTrigger(double now, presentation::PlayerController& pc, Hand hand, bool wantFire);
    void ActDefuse(double now, presentation::PlayerController& pc);
    void ActThrow(double now);
    bool Fighting() const { return engaged_ && targetId_ != 0; }
    common::Vec2 FollowPath();
    void Turn(float desiredRotation, float dt);
    float Facing() const;
    float ShotRotation() const;
    Hand InHand() const;

    BotBrain& brain_;
    platform::World& world_;
    float skill_;
    AimProfile profile_;
    common::Random random_;
    NavGrid grid_;
    Perception perception_;
    Inventory inventory_;
    Trigger trigger_;
    AimError aimError_;

    platform::Ref<platform::GameObject> self_;
    platform::Ref<character::MovementControl> movement_;
    platform::Ref<platform::Rigidbody2D> body_;
    platform::Ref<character::GunFire> gun_;
    platform::Ref<character::RecoilSimulate> recoil_;
    platform::Ref<character::NadeThrow> nadeThrow_;
    platform::Ref<character::ColdWeaponControl> knife_;
    platform::Ref<character::BombDefusing> defusing_;
    platform::Ref<character::HealthStateManage> health_;
    platform::Ref<items::ItemManage> items_;
    platform::Ref<platform::GameObject> inventoryOf_;
    platform::Ref<platform::GameObject> heldFor_;
    platform::Ref<presentation::Visibility2D> heldView_;
    double nextViewScan_ = 0;

    Activity activity_ = Activity::Idle;
    common::Team side_ = common::Team::None;
    double nextThink_ = 0;

    // Where it walks.
    bool hasGoal_ = false;
    common::Vec2 goal_;
    std::vector<common::Vec2> path_;
    size_t pathIndex_ = 0;
    double pathTime_ = -1e9;
    common::Vec2 stuckFrom_;
    double stuckSince_ = 0;
    common::Vec2 nudge_;
    double nudgeUntil_ = 0;
    common::Vec2 roamTarget_;
    // Fire cells near the bot (centre, radius), and the way out of the one it stands in.
    std::vector<std::pair<common::Vec2, float>> fires_;
    common::Vec2 escape_;
    double escapeUntil_ = -1e9;
    bool hasRoamTarget_ = false;

    // The site it defends.
    bool holdChosen_ = false;
    uint64_t holdBomb_ = 0;
    common::Vec2 holdSpot_;
    common::Vec2 watchDir_{0, 1};

    // Fighting.
    uint64_t targetId_ = 0;
    bool engaged_ = false;
    common::Vec2 aimPoint_;
    float targetDistance_ = 0;
    bool friendInLine_ = false;
    common::Vec2 strafe_;
    double strafeUntil_ = 0;
    double lastSawEnemy_ = -1e9;
    common::Vec2 threatDir_;
    double threatUntil_ = -1e9;
    bool knifeSwing_ = false;
    double knifeSince_ = 0;

    // Inputs as last given.
    bool fireDown_ = false;
    bool defuseDown_ = false;
    bool squatDown_ = false;
    double defuseSent_ = -1e9;
    bool wantDefuse_ = false;
    bool wantSquat_ = false;
    double lastEquip_ = -1e9;
    double lastReload_ = -1e9;

    // Grenades: after the parts it looks at, which it refers to.
    ThrowPlanner throws_;
};

}  // namespace bots
