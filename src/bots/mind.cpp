#include "bots/mind.h"

#include <algorithm>
#include <cmath>

#include "bots/bot.h"
#include "bots/skill.h"
#include "bots/throw_planner.h"
#include "character/bomb.h"
#include "character/bomb_defusing.h"
#include "character/cold_weapon_control.h"
#include "character/gun_fire.h"
#include "character/health_state_manage.h"
#include "character/movement_control.h"
#include "character/nade_throw.h"
#include "character/recoil_simulate.h"
#include "common/tags.h"
#include "items/fire.h"
#include "items/item_manage.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/physics2d.h"
#include "platform/physics/rigidbody2d.h"
#include "presentation/player_binder.h"
#include "presentation/player_controller.h"
#include "presentation/visibility_2d.h"
#include "session/player_info.h"

namespace bots {

using common::Vec2;
using platform::GameObject;

namespace {

// Seconds between looks and decisions; the acting runs every frame.
constexpr double kThinkPeriod = 0.1;
// Shortest time between two path searches.
constexpr double kRepathPeriod = 0.5;
constexpr float kClearance = NavGrid::kBotClearance;
// Range within which the bot may start a defuse (the server searches 1.5 around the character).
constexpr float kDefuseReach = 1.1f;
// Beyond this a gunfight is closed in on; within it the bot stands and fights.
constexpr float kEngageRange = 14;
constexpr float kKnifeReach = 1.3f;
constexpr float kCharacterRadius = 0.25f;

float Wrap(float degrees) {
    return std::remainder(degrees, 360.0f);
}

platform::LayerMask WallMask() {
    return platform::LayerMask::Of(platform::Layers::Walls) |
           platform::LayerMask::Of(platform::Layers::Obstacles);
}

Vec2 Pos(const GameObject& o) {
    return o.transform().position().xy();
}

}  // namespace

Mind::Mind(BotBrain& brain, float skill)
    : brain_(brain),
      world_(brain.world()),
      skill_(common::Clamp01(skill)),
      profile_(AimProfile::FromSkill(skill)),
      random_(brain.world().random().NextU64()),
      throws_(world_, random_, grid_, perception_, inventory_) {
    grid_ = NavGrid::ForBots(world_);
    // Decisions of many bots spread over the think period instead of landing on one frame.
    nextThink_ = random_.Range(0.0f, static_cast<float>(kThinkPeriod));
    presentation::PlayerBinder::OnBoundPlayerChange().Add(
        [this](GameObject* previous, GameObject* current) { OnBound(previous, current); }, brain.life());
}

Mind::~Mind() = default;

GameObject* Mind::OwnCharacter() const {
    auto& net = world_.Get<platform::NetworkManager>();
    if (!net.IsConnectedClient()) return nullptr;
    platform::NetworkObject* o = net.GetPlayerNetworkObject(net.LocalClientId());
    return o ? &o->gameObject() : nullptr;
}

// The inventory notices come right after the character spawns, in the same network update that binds
// the view to it, so the bot listens from the binding on.
void Mind::OnBound(GameObject*, GameObject* current) {
    if (!current) return;
    auto* net = current->GetComponent<platform::NetworkObject>();
    if (!net || !net->IsOwner() || inventoryOf_.get() == current) return;
    auto* inventory = current->GetComponent<items::ItemManage>();
    if (!inventory) return;
    inventoryOf_ = current;
    inventory_.Clear();
    inventory->onItemTypeAddedClientSide.Add([this](items::ItemTypeRef k) { inventory_.Added(k); },
                                             brain_.life());
    inventory->onItemTypeRemovedClientSide.Add([this](items::ItemTypeRef k) { inventory_.Removed(k); },
                                               brain_.life());
    // What comes into the hand is carried too, should a notice have gone unheard.
    inventory->onEquipItemTypeClientSide.Add(
        [this](items::ItemTypeRef k) {
            if (!k) return;
            const bool known =
                k->kind() == items::ItemType::Kind::Gun
                    ? (inventory_.mainWeapon() == k.get() || inventory_.secondWeapon() == k.get())
                : k->kind() == items::ItemType::Kind::ColdWeapon ? inventory_.hasColdWeapon()
                                                                 : true;
            if (!known) inventory_.Added(k);
        },
        brain_.life());
    if (auto* health = current->GetComponent<character::HealthStateManage>())
        health->onHurtClientEffectSide.Add(
            [this, current](Vec2, float angle) {
                // The hurt mark's angle runs from the facing to the shot's direction; the shooter is
                // behind the shot.
                threatDir_ = -common::Rotate(current->transform().up(), angle);
                threatUntil_ = world_.time() + 1.5;
            },
            brain_.life());
}

void Mind::Adopt(GameObject& self) {
    self_ = &self;
    movement_ = self.GetComponent<character::MovementControl>();
    body_ = self.GetComponent<platform::Rigidbody2D>();
    gun_ = self.GetComponent<character::GunFire>();
    recoil_ = self.GetComponent<character::RecoilSimulate>();
    nadeThrow_ = self.GetComponent<character::NadeThrow>();
    knife_ = self.GetComponent<character::ColdWeaponControl>();
    defusing_ = self.GetComponent<character::BombDefusing>();
    health_ = self.GetComponent<character::HealthStateManage>();
    items_ = self.GetComponent<items::ItemManage>();
    if (inventoryOf_.get() != &self) OnBound(nullptr, &self);
    perception_.Forget();
    trigger_.Reset();
    path_.clear();
    hasGoal_ = false;
    hasRoamTarget_ = false;
    holdChosen_ = false;
    engaged_ = false;
    targetId_ = 0;
    fireDown_ = defuseDown_ = squatDown_ = false;
    wantDefuse_ = wantSquat_ = false;
    stuckFrom_ = Pos(self);
    stuckSince_ = world_.time();
    throws_.NewLife(world_.time() + random_.Range(3.0f, 10.0f));
    lastEquip_ = -1e9;
}

void Mind::ReleaseInputs() {
    auto* pc = presentation::PlayerController::Instance();
    if (pc && self_) {
        if (fireDown_) pc->OnFire(false);
        if (defuseDown_) pc->OnDefuse(false);
        pc->OnMove({0, 0});
    }
    if (pc && squatDown_) pc->OnPostureSquat(false);
    fireDown_ = defuseDown_ = squatDown_ = false;
    self_ = nullptr;
    activity_ = Activity::Idle;
}

// A bot has no screen: its world builds no visible area of its own, and the perception builds the
// bound view's when it looks, a few times a second (and only with an enemy in reach).
presentation::Visibility2D* Mind::HoldView() {
    GameObject* bound = presentation::PlayerBinder::BoundPlayer();
    const double now = world_.time();
    // Views come with each binding (and the spectator's fixed point): a look for new ones then, and
    // now and again.
    if (bound != heldFor_.get() || (bound && !heldView_) || now >= nextViewScan_) {
        heldFor_ = bound;
        nextViewScan_ = now + 1;
        heldView_ = bound ? bound->GetComponentInChildren<presentation::Visibility2D>(true) : nullptr;
    }
    return heldView_.get();
}

void Mind::Update() {
    const double now = world_.time();
    auto* pc = presentation::PlayerController::Instance();
    GameObject* self = OwnCharacter();
    const bool think = now >= nextThink_;
    if (think) nextThink_ = now + kThinkPeriod;
    // Dead, spectating or not spawned: hands off the controls (a fire press would switch the view).
    const auto* health = self ? self->GetComponent<character::HealthStateManage>() : nullptr;
    if (!pc || !self || pc->targetPlayer() != self || (health && health->CurrentHealth() <= 0)) {
        if (self_) ReleaseInputs();
        if (think) HoldView();
        return;
    }
    if (self_.get() != self) Adopt(*self);
    if (think) Think(now);
    Act(now, world_.deltaTime());
}

// ------------------------------------------------------------------------------------------ thinking

Mind::Hand Mind::InHand() const {
    if (gun_ && gun_->enabled()) {
        const items::ItemTypeRef& k = items_ ? items_->itemInHandClientType() : nullptr;
        if (k && k->kind() == items::ItemType::Kind::Gun)
            return static_cast<const items::GunType*>(k.get())->isMainWeapon ? Hand::Main : Hand::Second;
        return Hand::Main;
    }
    if (nadeThrow_ && nadeThrow_->enabled()) return Hand::Nade;
    if (knife_ && knife_->enabled()) return Hand::Cold;
    return Hand::None;
}

void Mind::Think(double now) {
    const session::PlayerInfo* me = session::PlayerInfo::ClientInstance();
    side_ = me ? me->teamSide.Value() : common::Team::None;
    perception_.Look(world_, *self_, side_, now, HoldView());
    const Vec2 pos = Pos(*self_);

    // The target: the nearest enemy in sight; a new one starts a new reaction and aim error.
    const Contact* target = perception_.NearestVisible(pos);
    if (target) {
        lastSawEnemy_ = now;
        if (target->networkId != targetId_) {
            targetId_ = target->networkId;
            aimError_.Engage(now, profile_, random_);
            trigger_.Reset();
        }
        engaged_ = now - target->firstSeen >= profile_.reactionTime;
        aimPoint_ = target->position;
        targetDistance_ = common::Distance(pos, target->position);
        friendInLine_ = engaged_ && TeammateInLine(pos, target->position);
    } else {
        targetId_ = 0;
        engaged_ = false;
    }
    const Contact* fight = engaged_ ? target : nullptr;

    // Fire it can see burning (fire cells are spawned on every client).
    fires_.clear();
    for (items::Fire* fire : world_.FindObjectsOfType<items::Fire>())
        if (auto* c = fire->GetComponent<platform::Collider2D>()) {
            const platform::Bounds2D b = c->bounds();
            if (common::Distance(b.center(), pos) < 25) fires_.push_back({b.center(), b.size().x * 0.5f});
        }

    ChooseWeapon(now, fight);
    ChooseGrenade(now, fight);
    ChooseGoal(now, fight);

    // Standing in fire: out of it first, unless a defuse is about to finish.
    const bool almostDefused =
        defusing_ && defusing_->isDefusing() && defusing_->defuseTime() - defusing_->defusedTime() < 1.5f;
    if (now >= escapeUntil_ && !almostDefused)
        for (const auto& [centre, radius] : fires_)
            if (common::Distance(pos, centre) < radius + kCharacterRadius) {
                escape_ = (pos - centre).Normalized();
                if (escape_.SqrLength() < 0.5f) escape_ = common::Rotate({0, 1}, random_.Range(0.0f, 360.0f));
                escapeUntil_ = now + 0.5;
                pathTime_ = -1e9;
                wantDefuse_ = false;
                break;
            }

    // Stuck against a teammate or a corner: a short step aside, then a new path.
    if (hasGoal_ && pathIndex_ < path_.size() && !wantDefuse_) {
        if (common::Distance(pos, stuckFrom_) > 0.4f) {
            stuckFrom_ = pos;
            stuckSince_ = now;
        } else if (now - stuckSince_ > 1.2 && !(movement_ && movement_->freezingMove.Value())) {
            const Vec2 ahead = (path_[std::min(pathIndex_, path_.size() - 1)] - pos).Normalized();
            nudge_ = common::Rotate(ahead, random_.Value() < 0.5f ? 90.0f : -90.0f);
            nudgeUntil_ = now + 0.4;
            stuckSince_ = now;
            pathTime_ = -1e9;
        }
    } else {
        stuckFrom_ = pos;
        stuckSince_ = now;
    }
}

void Mind::ChooseWeapon(double now, const Contact* target) {
    auto* pc = presentation::PlayerController::Instance();
    if (!pc || throws_.busy() || !items_) return;
    const Hand hand = InHand();
    const items::GunType* main = inventory_.mainWeapon();
    const items::GunType* second = inventory_.secondWeapon();
    int32_t magazine = 0, reserve = 0;
    if ((hand == Hand::Main || hand == Hand::Second) && gun_) {
        magazine = gun_->ammoLeft.Value();
        reserve = gun_->backupAmmoLeft.Value();
        inventory_.SeeAmmo(hand == Hand::Main ? main : second, magazine + reserve);
    }
    const auto hasAmmo = [&](const items::GunType* g, Hand h) {
        if (!g) return false;
        if (hand == h) return magazine + reserve > 0;
        return inventory_.KnownAmmo(g) != 0;
    };
    Hand want = Hand::None;
    if (hasAmmo(main, Hand::Main)) {
        want = Hand::Main;
        // An empty magazine in a close fight: the pistol is quicker than a reload.
        if (hand == Hand::Main && magazine == 0 && target && targetDistance_ < 12 &&
            hasAmmo(second, Hand::Second))
            want = Hand::Second;
        // Once drawn in a fight, the pistol stays until the fight is over or it is empty.
        if (hand == Hand::Second && target && gun_ && gun_->ammoLeft.Value() > 0) want = Hand::Second;
    } else if (hasAmmo(second, Hand::Second)) {
        want = Hand::Second;
    } else if (inventory_.hasColdWeapon()) {
        want = Hand::Cold;
    }
    if (want != Hand::None && want != hand && hand != Hand::Nade && now - lastEquip_ > 0.8) {
        lastEquip_ = now;
        if (want == Hand::Main)
            pc->OnEquipMainWeapon();
        else if (want == Hand::Second)
            pc->OnEquipSecondWeapon();
        else
            pc->OnEquipColdWeapon();
        return;
    }
    // A thrown grenade hands back the last weapon; a grenade left in hand goes back for one.
    if (hand == Hand::Nade && now - lastEquip_ > 1.5 && want != Hand::None) {
        lastEquip_ = now;
        if (want == Hand::Main)
            pc->OnEquipMainWeapon();
        else if (want == Hand::Second)
            pc->OnEquipSecondWeapon();
        else
            pc->OnEquipColdWeapon();
        return;
    }
    // Reload when empty, or when low and nobody has been seen for a moment.
    if ((hand == Hand::Main || hand == Hand::Second) && gun_ && reserve > 0 && magazine < gun_->ammoPerClip &&
        now - lastReload_ > 2.5) {
        const bool low = magazine < std::max(1, gun_->ammoPerClip / 3);
        if (magazine == 0 || (low && !target && now - lastSawEnemy_ > 1.5)) {
            lastReload_ = now;
            pc->OnReload();
        }
    }
}

void Mind::ChooseGrenade(double now, const Contact* target) {
    const bool able = nadeThrow_ && !(movement_ && movement_->freezingMove.Value());
    throws_.Choose(now, Pos(*self_), side_, target, able);
}

bool Mind::ThrowAt(NadeRole role, Vec2 target) {
    return throws_.ThrowAt(world_.time(), role, target);
}

void Mind::SetGoal(double now, Vec2 goal) {
    const bool moved = !hasGoal_ || common::Distance(goal, goal_) > 1.0f;
    hasGoal_ = true;
    goal_ = goal;
    if ((moved || path_.empty() || pathIndex_ >= path_.size()) && now - pathTime_ >= kRepathPeriod) {
        pathTime_ = now;
        // Burning cells are walked round while they burn.
        std::vector<Cell> burning;
        for (const auto& [centre, radius] : fires_) {
            const float r = radius + kClearance;
            const Cell lo = grid_.CellOf(centre - Vec2{r, r}), hi = grid_.CellOf(centre + Vec2{r, r});
            for (int y = lo.y; y <= hi.y; ++y)
                for (int x = lo.x; x <= hi.x; ++x)
                    if (grid_.Walkable(Cell{x, y}) && common::Distance(grid_.CenterOf({x, y}), centre) <= r) {
                        grid_.SetBlocked({x, y}, true);
                        burning.push_back({x, y});
                    }
        }
        path_ = grid_.FindPath(Pos(*self_), goal);
        for (Cell c : burning) grid_.SetBlocked(c, false);
        pathIndex_ = 0;
    }
}

void Mind::ChooseGoal(double now, const Contact* target) {
    const Vec2 pos = Pos(*self_);
    GameObject* bombObject = FindBomb(world_);
    auto* bomb = bombObject ? bombObject->GetComponent<character::Bomb>() : nullptr;
    const bool retake =
        bomb && side_ != common::Team::None && bomb->stage() != character::BombStage::Launched;
    wantDefuse_ = false;
    wantSquat_ = false;

    // The defuse goes on under fire only when it is nearly done.
    if (retake && side_ == common::Team::CounterTerrorists && defusing_) {
        const Vec2 b = Pos(*bombObject);
        const bool inReach = common::Distance(pos, b) <= kDefuseReach;
        const bool almost =
            defusing_->isDefusing() && defusing_->defuseTime() - defusing_->defusedTime() < 1.5f;
        if (inReach && bomb->stage() == character::BombStage::Planted && (!target || almost)) {
            wantDefuse_ = true;
            activity_ = Activity::Defusing;
            hasGoal_ = false;
            path_.clear();
            return;
        }
    }

    if (throws_.busy()) activity_ = Activity::Throwing;

    if (target) {
        if (!throws_.busy()) activity_ = Activity::Fighting;
        const bool knife = InHand() == Hand::Cold;
        // Far or out of the knife's reach: close in; in range: stand and fight.
        if (knife || targetDistance_ > kEngageRange) {
            SetGoal(now, target->position);
        } else {
            hasGoal_ = false;
            path_.clear();
            // Squatting steadies long bursts; skilled bots know it.
            wantSquat_ = skill_ > kSkill.squatsAtRange && targetDistance_ > 9 && InHand() != Hand::Cold;
        }
        return;
    }

    if (retake) {
        const Vec2 b = Pos(*bombObject);
        auto* net = bombObject->GetComponent<platform::NetworkObject>();
        const uint64_t id = net ? net->NetworkObjectId() : 1;
        if (side_ == common::Team::CounterTerrorists) {
            // Only one can defuse: while a teammate does, the others stand guard around it.
            if (TeammateDefusing()) {
                if (!holdChosen_ || holdBomb_ != id) {
                    holdBomb_ = id;
                    PickHoldSpot(b);
                    watchDir_ = (holdSpot_ - b).Normalized();
                    if (watchDir_.SqrLength() < 0.5f) watchDir_ = {0, 1};
                }
                if (!throws_.busy()) activity_ = Activity::Holding;
                SetGoal(now, holdSpot_);
                return;
            }
            holdChosen_ = false;
            if (!throws_.busy()) activity_ = Activity::Retaking;
            // The last step to the bomb itself: close enough for the defuse search.
            SetGoal(now, b);
            return;
        }
        if (!holdChosen_ || holdBomb_ != id) {
            holdBomb_ = id;
            PickHoldSpot(b);
        }
        if (!throws_.busy()) activity_ = Activity::Holding;
        if (const Contact* lost = perception_.LastLost();
            lost && now - lost->lastSeen < 2.5 && common::Distance(lost->position, b) < 10) {
            // An attacker ducked out of sight near the site: face where it went.
            watchDir_ = (lost->position - pos).Normalized();
        }
        SetGoal(now, holdSpot_);
        return;
    }

    // Hunting: where an enemy was last seen, else from spawn area to spawn area.
    if (!throws_.busy()) activity_ = Activity::Hunting;
    if (const Contact* lost = perception_.LastLost()) {
        SetGoal(now, lost->position);
        return;
    }
    if (!hasRoamTarget_ || common::Distance(pos, roamTarget_) < 1.5f ||
        (path_.empty() && now - pathTime_ >= kRepathPeriod && hasGoal_)) {
        roamTarget_ = RoamPoint();
        hasRoamTarget_ = true;
    }
    SetGoal(now, roamTarget_);
}

void Mind::PickHoldSpot(Vec2 bomb) {
    holdChosen_ = true;
    holdSpot_ = bomb;
    // A spot a few units off the bomb, walkable and in sight of it.
    for (int i = 0; i < 24; ++i) {
        const float angle = random_.Range(0.0f, 360.0f);
        const float d = random_.Range(2.0f, 5.5f);
        const Vec2 p = bomb + common::Rotate({0, d}, angle);
        if (grid_.Walkable(p) && grid_.Clear(p, bomb) && SightClear(p, bomb)) {
            holdSpot_ = p;
            break;
        }
    }
    // Facing the way the attackers come: along the path towards one of the site's attacker starts.
    watchDir_ = (bomb - holdSpot_).Normalized();
    GameObject* map = world_.FindByName("Map");
    platform::Transform* sites = map ? map->transform().Find("RetakeSpawnPoints") : nullptr;
    platform::Transform* nearest = nullptr;
    float best = 0;
    if (sites)
        for (platform::Transform* site : sites->children()) {
            const float d = common::Distance(site->position().xy(), bomb);
            if (!nearest || d < best) {
                nearest = site;
                best = d;
            }
        }
    platform::Transform* starts = nearest ? nearest->Find("CT") : nullptr;
    if (starts && starts->childCount() > 0) {
        const Vec2 from = starts->GetChild(random_.Range(0, starts->childCount()))->position().xy();
        std::vector<Vec2> way = grid_.FindPath(holdSpot_, from);
        for (const Vec2& p : way)
            if (common::Distance(p, holdSpot_) > 2.5f) {
                watchDir_ = (p - holdSpot_).Normalized();
                break;
            }
    }
    if (watchDir_.SqrLength() < 0.5f) watchDir_ = {0, 1};
}

Vec2 Mind::RoamPoint() {
    const Vec2 pos = Pos(*self_);
    std::vector<Vec2> points;
    if (GameObject* map = world_.FindByName("Map"))
        for (const char* group : {"SpawnPoints", "WarmUpSpawnPoints"})
            if (platform::Transform* t = map->transform().Find(group))
                for (platform::Transform* p : t->children()) points.push_back(p->position().xy());
    std::erase_if(points, [&](Vec2 p) { return common::Distance(p, pos) < 6; });
    if (!points.empty())
        return points[static_cast<size_t>(random_.Range(0, static_cast<int>(points.size())))];
    if (auto p = grid_.WalkableAt(random_.Value())) return *p;
    return pos;
}

// Whether a teammate is defusing (teammates are shown wherever they are, and so is what they do).
bool Mind::TeammateDefusing() const {
    // Only players with a defusing part can be defusing: the kept list of those parts finds them.
    const GameObject* previous = nullptr;
    for (auto* part : world_.FindObjectsOfType<character::BombDefusing>()) {
        GameObject* other = &part->gameObject();
        if (other == previous) continue;
        previous = other;
        if (!other->CompareTag(common::SceneObjectTags::Player)) continue;
        if (other == self_.get()) continue;
        auto* net = other->GetComponent<platform::NetworkObject>();
        auto* d = other->GetComponent<character::BombDefusing>();
        const session::PlayerInfo* info =
            net ? session::PlayerInfo::GetPlayerInfo(net->OwnerClientId()) : nullptr;
        if (d && d->isDefusing() && info && info->teamSide.Value() == side_) return true;
    }
    return false;
}

// Whether a teammate stands between the bot and its target (shots would hit it first).
bool Mind::TeammateInLine(Vec2 from, Vec2 to) const {
    if (side_ == common::Team::None) return false;
    const Vec2 d = to - from;
    const float length = d.Length();
    if (length < 1e-3f) return false;
    platform::RaycastHit2D hits[8];
    const platform::ContactFilter2D filter = platform::ContactFilter2D::ForLayers(
        WallMask() | platform::LayerMask::Of(platform::Layers::Players), false);
    const int n = platform::Physics2D::Raycast(from, d / length, filter, hits, length);
    for (int i = 0; i < n; ++i) {
        platform::Collider2D* c = hits[i].collider.get();
        if (!c) continue;
        GameObject& o = c->gameObject();
        if (&o == self_.get()) continue;
        if (c->layer() != platform::Layers::Players) return false;
        auto* net = o.GetComponent<platform::NetworkObject>();
        const session::PlayerInfo* info =
            net ? session::PlayerInfo::GetPlayerInfo(net->OwnerClientId()) : nullptr;
        return info && info->teamSide.Value() == side_;
    }
    return false;
}

// ------------------------------------------------------------------------------------------- acting

float Mind::Facing() const {
    if (body_) return body_->rotation();
    return self_ ? self_->transform().rotation() : 0.0f;
}

// Where a shot would go now: the facing turned once more by the recoil, as the gun reports it.
float Mind::ShotRotation() const {
    float r = Facing();
    if (recoil_ && gun_) r += recoil_->CurrentAngle() * gun_->crosshairOffset;
    return r;
}

void Mind::Turn(float desiredRotation, float dt) {
    auto* pc = presentation::PlayerController::Instance();
    if (!pc || pc->rotateSensitivity == 0) return;
    const float step = TurnStep(Wrap(desiredRotation - Facing()), profile_.turnSpeed, dt);
    // The controller turns by delta.x * rotateSensitivity degrees, counter-clockwise.
    if (step != 0) pc->OnRotate({step / pc->rotateSensitivity, 0});
}

Vec2 Mind::FollowPath() {
    const Vec2 pos = Pos(*self_);
    while (pathIndex_ < path_.size()) {
        const bool last = pathIndex_ + 1 == path_.size();
        if (common::Distance(pos, path_[pathIndex_]) > (last ? 0.3f : 0.45f)) break;
        ++pathIndex_;
    }
    if (pathIndex_ >= path_.size()) return {};
    const Vec2 to = path_[pathIndex_] - pos;
    // Slows into the last point instead of circling it.
    const float scale = pathIndex_ + 1 == path_.size() ? common::Clamp(to.Length() / 0.8f, 0.3f, 1.0f) : 1.0f;
    return to.Normalized() * scale;
}

void Mind::Act(double now, float dt) {
    auto* pc = presentation::PlayerController::Instance();
    if (!pc) return;
    const Vec2 pos = Pos(*self_);
    const Hand hand = InHand();
    const Vec2 move = ActMove(now, *pc, pos, hand);
    const bool wantFire = ActLook(now, dt, pos, move, hand);
    if (!throws_.busy()) ActTrigger(now, *pc, hand, wantFire);
    ActDefuse(now, *pc);
}

Vec2 Mind::ActMove(double now, presentation::PlayerController& pc, Vec2 pos, Hand hand) {
    Vec2 move = FollowPath();
    if (now < nudgeUntil_) move = nudge_;
    if (Fighting() && hand != Hand::Cold && path_.empty()) {
        // Skilled bots stand still while the trigger is down (moving spoils the aim) and sidestep
        // between bursts; others keep moving as they shoot.
        if (now >= strafeUntil_) {
            const Vec2 across =
                common::Rotate((aimPoint_ - pos).Normalized(), random_.Value() < 0.5f ? 90.0f : -90.0f);
            strafe_ = grid_.Walkable(pos + across * 1.0f) ? across : -across;
            strafeUntil_ = now + random_.Range(0.4f, 1.0f);
        }
        const bool skilled = skill_ >= kSkill.standsToFire;
        const bool still = skilled && (fireDown_ || trigger_.firing());
        move = still || wantSquat_ ? Vec2{} : strafe_ * (skilled ? kSkill.skilledStrafe : 1.0f);
        if (!grid_.Walkable(pos + move.Normalized() * 0.5f)) move = {};
    }
    if (wantDefuse_) move = {};
    if (throws_.standing()) move = {};
    if (now < escapeUntil_) move = escape_;
    const Vec2 up = self_->transform().up(), right = self_->transform().right();
    pc.OnMove({common::Clamp(common::Dot(move, right), -1, 1), common::Clamp(common::Dot(move, up), -1, 1)});

    if (wantSquat_ != squatDown_) {
        squatDown_ = wantSquat_;
        pc.OnPostureSquat(squatDown_);
    }
    return move;
}

bool Mind::ActLook(double now, float dt, Vec2 pos, Vec2 move, Hand hand) {
    bool wantFire = false;
    if (throws_.busy()) {
        ActThrow(now);
    } else if (Fighting()) {
        Vec2 aim = aimPoint_;
        if (const Contact* c = perception_.NearestVisible(pos); c && c->networkId == targetId_)
            aim = c->character ? Pos(*c->character) : c->position;
        const Vec2 to = aim - pos;
        const float bearing = common::UpToRotation(to);
        const float error = aimError_.At(now, profile_);
        const float pull =
            recoil_ && gun_ ? recoil_->CurrentAngle() * gun_->crosshairOffset * profile_.recoilPull : 0;
        Turn(bearing + error - pull, dt);
        const float distance = to.Length();
        const float size = std::atan2(kCharacterRadius, std::max(distance, 0.1f)) * common::kRadToDeg;
        const float off = std::fabs(Wrap(bearing - ShotRotation()));
        if (hand == Hand::Main || hand == Hand::Second) {
            wantFire = gun_ && gun_->ammoLeft.Value() > 0 && off < size + profile_.fireTolerance &&
                       gun_->canFire.Value() && !friendInLine_;
        } else if (hand == Hand::Cold) {
            wantFire = distance < kKnifeReach && off < 30;
        }
    } else if (now < threatUntil_) {
        Turn(common::UpToRotation(threatDir_), dt);
    } else if (activity_ == Activity::Holding && path_.size() <= pathIndex_) {
        // On the spot: watch the way in, sweeping a little.
        const float sweep = std::sin(static_cast<float>(now) * 0.7f + static_cast<float>(holdBomb_)) * 25.0f;
        Turn(common::UpToRotation(watchDir_) + sweep, dt);
    } else if (move.SqrLength() > 0.01f) {
        Turn(common::UpToRotation(move), dt);
    } else if (const Contact* lost = perception_.LastLost()) {
        Turn(common::UpToRotation(lost->position - pos), dt);
    }
    return wantFire;
}

void Mind::ActTrigger(double now, presentation::PlayerController& pc, Hand hand, bool wantFire) {
    bool down = false;
    if (hand == Hand::Main || hand == Hand::Second) {
        if (gun_) {
            const GunTiming timing{gun_->fullAuto, gun_->fireInterval, gun_->continuityFireInterval};
            down = trigger_.Step(now, wantFire, timing,
                                 [&] { return PlanBurst(targetDistance_, skill_, timing, random_); });
        }
    } else if (hand == Hand::Cold) {
        // Strikes: a press, then a release a moment later.
        if (wantFire && !knifeSwing_ && now - knifeSince_ > 0.35) {
            knifeSwing_ = true;
            knifeSince_ = now;
        } else if (knifeSwing_ && now - knifeSince_ > 0.1) {
            knifeSwing_ = false;
        }
        down = knifeSwing_;
    }
    if (down != fireDown_) {
        fireDown_ = down;
        pc.OnFire(down);
    }
}

void Mind::ActDefuse(double now, presentation::PlayerController& pc) {
    if (wantDefuse_ && defusing_) {
        // The server may not have seen the bomb in reach yet; ask again until it defuses.
        if (!defuseDown_ || (!defusing_->isDefusing() && now - defuseSent_ > 0.8)) {
            defuseDown_ = true;
            defuseSent_ = now;
            pc.OnDefuse(true);
        }
    } else if (defuseDown_) {
        defuseDown_ = false;
        pc.OnDefuse(false);
    }
}

void Mind::ActThrow(double now) {
    auto* pc = presentation::PlayerController::Instance();
    auto* nade = nadeThrow_.get();
    if (!pc || !nade) {
        throws_.Drop();
        return;
    }
    if (fireDown_) {
        fireDown_ = false;
        pc->OnFire(false);
    }
    ThrowHands hands{*pc, *nade, [this](float rotation) { Turn(rotation, world_.deltaTime()); },
                     [this] { return Facing(); }};
    switch (throws_.Act(now, Pos(*self_), hands)) {
        case ThrowPlanner::Step::Going:
            break;
        case ThrowPlanner::Step::Released:
        case ThrowPlanner::Step::Done:
            lastEquip_ = now;
            break;
        case ThrowPlanner::Step::Aborted:
            fireDown_ = false;
            lastEquip_ = -1e9;
            break;
    }
}

}  // namespace bots
