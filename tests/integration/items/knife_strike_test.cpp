// Knife strikes across a server and two clients: damage by strike and standing, walls, air, both
// blows landing in one frame, the request rules and the rewind to what the attacker saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/cold_weapon_control.h"
#include "character/health_state_manage.h"
#include "common/vec.h"
#include "integration/harness/harness.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/net/network_object.h"
#include "platform/physics/collider2d.h"

using character::ColdWeaponControl;
using character::HealthStateManage;
using common::Vec2;
using nettest::Harness;
using nettest::Peer;
using platform::GameObject;

namespace {

constexpr const char* kCharacter = "templates/test/knife_character.json";
constexpr const char* kKnifeInHand = "templates/test/knife_in_hand.json";

// The names of the sound objects a peer made under a character, in the order they appeared.
class Ear {
public:
    // Bound to one peer and one character id; nothing is heard until Listen is called, so it has
    // to be called after each step in which a sound might appear.
    Ear(Peer& peer, uint64_t characterId) : peer_(peer), id_(characterId) {}
    void Listen() {
        // The character may not have reached this peer yet, or may be gone; then there is nothing
        // to hear.
        auto* o = peer_.Find(id_);
        if (!o) return;
        for (platform::Transform* child : o->transform().children()) {
            GameObject& g = child->gameObject();
            // A name that begins with Knife marks a sound object, except for the held knife
            // itself, which hangs under the same character.
            if (g.name.rfind("Knife", 0) != 0 || g.name == "KnifeInHand") continue;
            bool known = false;
            // Objects are told apart by identity, not by name, so two sounds with the same name
            // count as two while one object seen over many frames counts once.
            for (auto& r : seen_) known = known || r.get() == &g;
            if (!known) {
                seen_.emplace_back(&g);
                heard.push_back(g.name);
            }
        }
    }
    std::vector<std::string> heard;

private:
    Peer& peer_;
    uint64_t id_;
    // Refs instead of raw pointers: a Ref goes empty when its object is destroyed, so a later
    // object at the same address is not mistaken for one already heard.
    std::vector<platform::Ref<GameObject>> seen_;
};

class Knife : public ::testing::Test {
protected:
    // Takes the options so that a derived fixture can change the network conditions. They have to
    // be given here, as h is built before the peers that start from it.
    explicit Knife(Harness::Options options = {}) : h(options) {}

    Harness h;
    Peer& server = h.StartServer();
    Peer& a = h.ConnectClient("a");
    Peer& b = h.ConnectClient("b");

    // The lag compensation object is spawned before a test makes its characters, so it is there
    // for the first blow that has to be judged against earlier positions.
    void SetUp() override {
        GameObject& lag = server->Instantiate("templates/test/melee_lag_compensation.json");
        lag.GetComponent<platform::NetworkObject>()->Spawn();
    }

    // A character with a knife in hand on every peer, as the knife kind's Equip leaves it.
    ColdWeaponControl& Spawn(uint64_t owner, Vec2 position, float rotation) {
        GameObject& g = server->Instantiate(kCharacter, {position.x, position.y, 0}, rotation);
        auto* net = g.GetComponent<platform::NetworkObject>();
        net->SpawnWithOwnership(owner);
        const uint64_t id = net->NetworkObjectId();
        // The clients' copies are needed below, where each peer gets its own knife object, so the
        // spawn has to arrive on both first.
        EXPECT_TRUE(h.RunUntil([&] { return a.Find(id) && b.Find(id); }));
        for (Peer* p : h.peers()) {
            platform::World::Scope scope(p->world());
            auto* knife = p->Find<ColdWeaponControl>(id);
            // The in-hand object is made locally on each peer and is not spawned over the network.
            // Each peer therefore has its own animator, and tests can read the animation state per
            // peer.
            GameObject& inHand = p->world().Instantiate(kKnifeInHand, {position.x, position.y, 0}, rotation,
                                                        &knife->transform());
            knife->Enable();
            knife->animator = inHand.GetComponent<platform::Animator>();
        }
        // This is the server's component. The helpers take it only for its network id when they
        // need another peer's copy.
        return *g.GetComponent<ColdWeaponControl>();
    }

    static platform::Animator& AnimatorOn(Peer& p, const ColdWeaponControl& c) {
        return *p.Find<ColdWeaponControl>(c.NetworkObjectId())->animator;
    }

    // The owning client presses (or releases) a knife button, sending its reading of the server clock.
    void Press(Peer& owner, const ColdWeaponControl& c, bool hard, bool state) {
        platform::World::Scope scope(owner.world());
        auto* knife = owner.Find<ColdWeaponControl>(c.NetworkObjectId());
        // Taken at the press, not on arrival. With latency the request reaches the server later,
        // and this time tells it which moment the attacker was acting on.
        const auto clientTime = static_cast<float>(owner.net().ServerTime());
        if (hard)
            knife->HardAttackServerRpc(state, clientTime);
        else
            knife->AttackServerRpc(state, clientTime);
    }

    // Steps whole frames until the time is reached, so it may run slightly over. The ears listen
    // after each frame because a sound object may be short-lived and would be missed by a single
    // look at the end.
    void Run(double seconds, std::vector<Ear*> ears = {}) {
        const double end = h.now() + seconds;
        while (h.now() < end) {
            h.Step();
            for (Ear* e : ears) e->Listen();
        }
    }

    // One blow: the button held long enough for one strike to land, then let go.
    void Strike(Peer& owner, const ColdWeaponControl& c, bool hard, std::vector<Ear*> ears = {}) {
        // The hold differs by strike: 0.45 s for the hard one, 0.25 s for the normal one. Holding
        // much longer could let a second blow land and double the damage. The 0.8 s after the
        // release lets the swing run out before results are read.
        Press(owner, c, hard, true);
        Run(hard ? 0.45 : 0.25, ears);
        Press(owner, c, hard, false);
        Run(0.8, ears);
    }

    static float HealthOn(Peer& p, const ColdWeaponControl& c) {
        return p.Find<HealthStateManage>(c.NetworkObjectId())->CurrentHealth();
    }
};

TEST_F(Knife, DamageDependsOnTheStrikeAndOnStandingBehindTheTarget) {
    // Rotation 0 makes the target face away from the attacker, 180 towards it. A normal blow deals
    // 40 from behind and 20 otherwise, a hard one 100 and 40. The limit is 45 degrees off the back
    // and belongs to the back: 45 still gives 40, while 50 gives 20.
    struct Case {
        const char* what;
        bool hard;
        float targetRotation;  // the attacker faces up from below the target
        float damage;
        const char* sound;
    } cases[] = {
        {"normal, from behind", false, 0, 40, "KnifeHitPlayer"},
        {"normal, from the side", false, -90, 20, "KnifeHitPlayer"},
        {"normal, exactly 45 degrees off the back", false, 45, 40, "KnifeHitPlayer"},
        {"normal, 50 degrees off the back", false, -50, 20, "KnifeHitPlayer"},
        {"hard, from the front", true, 180, 40, "KnifeHardHitPlayer"},
        {"hard, from behind", true, 0, 100, "KnifeHardHitPlayer"},
    };
    float x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The characters of earlier cases stay in the world, so each case gets its own spot 10
        // units further on, out of reach of the others.
        x += 10;
        ColdWeaponControl& attacker = Spawn(a.clientId(), {x, 0}, 0);
        ColdWeaponControl& target = Spawn(b.clientId(), {x, 0.8f}, c.targetRotation);
        std::vector<std::pair<GameObject*, platform::GameObject*>> deaths;
        std::vector<bool> deathHadItem;
        // Listens on the server's copy and notes whether a kind of item was passed, since for the
        // knife it is expected to be null.
        target.GetComponent<HealthStateManage>()->onDeadServerSide.Add(
            [&](GameObject* killed, GameObject* killer, items::ItemTypeRef item, Vec2) {
                deaths.push_back({killed, killer});
                deathHadItem.push_back(item != nullptr);
            });
        Ear onA(a, attacker.NetworkObjectId()), onB(b, attacker.NetworkObjectId());

        Strike(a, attacker, c.hard, {&onA, &onB});

        // Health is compared on the server and both clients, so this checks the damage and its
        // replication together. The hard blow from behind brings it to 100 - 100 = 0.
        for (Peer* p : h.peers()) EXPECT_FLOAT_EQ(HealthOn(*p, target), 100 - c.damage) << p->name();
        EXPECT_FLOAT_EQ(HealthOn(server, attacker), 100);
        // One entry means one blow: a second strike during the hold would add another sound. The
        // onlooker has to hear the same as the attacker.
        EXPECT_EQ(onA.heard, std::vector<std::string>{c.sound});
        EXPECT_EQ(onB.heard, std::vector<std::string>{c.sound});
        if (c.damage >= 100) {
            // The knife names no item kind; listeners take the one in the killer's hand.
            ASSERT_EQ(deaths.size(), 1u);
            EXPECT_EQ(deaths[0].second, &attacker.gameObject());
            EXPECT_FALSE(deathHadItem[0]);
        }
    }
}

TEST_F(Knife, AWallInTheWayOrNothingInReachHurtsNobody) {
    // The target has its back to the attacker in both cases, so a blow that got through would cost
    // it 40. At 0.8 it is within reach, and only the wall protects it; at 1.3 it is too far away.
    struct Case {
        const char* what;
        bool wall;
        float targetDistance;
        const char* sound;
    } cases[] = {
        {"a wall between attacker and target", true, 0.8f, "KnifeHitWall"},
        {"the target just beyond reach", false, 1.3f, "KnifeHitAir"},
    };
    float x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 10;
        ColdWeaponControl& attacker = Spawn(a.clientId(), {x, 0}, 0);
        ColdWeaponControl& target = Spawn(b.clientId(), {x, c.targetDistance}, 0);
        if (c.wall) {
            platform::World::Scope scope(server.world());
            // Made on the server alone, where the blow is judged; the clients only learn the
            // result through the sound.
            GameObject& wall = server->CreateObject("Wall");
            wall.layer = platform::Layers::Walls;
            // The wall is 0.1 thick around y = 0.45, so it fills 0.4 to 0.5, between the attacker
            // at 0 and the target at 0.8.
            wall.transform().SetPosition(Vec2{x, 0.45f});
            wall.AddComponent<platform::BoxCollider2D>().SetSize({2, 0.1f});
        }
        Ear onA(a, attacker.NetworkObjectId()), onB(b, attacker.NetworkObjectId());

        Strike(a, attacker, false, {&onA, &onB});

        EXPECT_FLOAT_EQ(HealthOn(server, target), 100);
        EXPECT_EQ(onA.heard, std::vector<std::string>{c.sound});
        EXPECT_EQ(onB.heard, std::vector<std::string>{c.sound});
    }
}

TEST_F(Knife, BothBlowsLandingInOneFrameAreDealtNormalFirst) {
    ColdWeaponControl& attacker = Spawn(a.clientId(), {0, 0}, 0);
    // Facing the attacker, so the front values apply: 20 for the normal blow and 40 for the hard
    // one. The two amounts differ, which lets the recorded order show which was dealt first.
    ColdWeaponControl& target = Spawn(b.clientId(), {0, 0.8f}, 180);
    std::vector<float> hurts;
    target.GetComponent<HealthStateManage>()->onHurt.Add(
        [&](HealthStateManage*, float d) { hurts.push_back(d); });
    Ear onA(a, attacker.NetworkObjectId());

    // As the animation data would, both at once.
    attacker.animator->SetBool("Attacked", true);
    attacker.animator->SetBool("HardAttacked", true);
    Run(0.3, {&onA});

    // onHurt reports the change in health, so damage is negative.
    EXPECT_EQ(hurts, (std::vector<float>{-20, -40}));
    // Both flags have to be cleared once handled; a flag left set would deal its blow again on a
    // later frame, and the list above would be longer.
    EXPECT_FALSE(attacker.animator->GetBool("Attacked"));
    EXPECT_FALSE(attacker.animator->GetBool("HardAttacked"));
    EXPECT_EQ(onA.heard, (std::vector<std::string>{"KnifeHitPlayer", "KnifeHardHitPlayer"}));
}

TEST_F(Knife, RequestsNeedAKnifeInHandAndPermissionToAttackButLookingDoesNot) {
    ColdWeaponControl& attacker = Spawn(a.clientId(), {0, 0}, 0);
    auto attackOn = [&](Peer& p) { return AnimatorOn(p, attacker).GetBool("Attack"); };

    // Set only on the server's copy. The client still sends its request, so this tests the
    // server's refusal and not a check on the client.
    attacker.canAttack = false;
    Press(a, attacker, false, true);
    Run(0.1);
    // The refusal holds on each peer: the owner does not start the swing on its own ahead of the
    // server's answer.
    for (Peer* p : h.peers()) EXPECT_FALSE(attackOn(*p)) << p->name();

    // The flourish is not an attack.
    {
        platform::World::Scope scope(a.world());
        a.Find<ColdWeaponControl>(attacker.NetworkObjectId())->LookAtServerRpc();
    }
    // Permission to attack is still withdrawn at this point, so reaching the state shows that the
    // look request does not depend on it.
    EXPECT_TRUE(h.RunUntil([&] { return AnimatorOn(b, attacker).IsInState("LookAt"); }, 1));
    EXPECT_TRUE(AnimatorOn(server, attacker).IsInState("LookAt"));

    attacker.canAttack = true;
    Press(a, attacker, false, true);
    // The button state is mirrored to both clients, the owner included, and the release below has
    // to travel the same way or the swing would go on there.
    EXPECT_TRUE(h.RunUntil([&] { return attackOn(b) && attackOn(a); }, 1));
    EXPECT_TRUE(attackOn(server));
    Press(a, attacker, false, false);
    EXPECT_TRUE(h.RunUntil([&] { return !attackOn(b) && !attackOn(a); }, 1));
    EXPECT_FALSE(attackOn(server));

    // Put away: the server ignores the buttons.
    for (Peer* p : h.peers()) {
        platform::World::Scope scope(p->world());
        p->Find<ColdWeaponControl>(attacker.NetworkObjectId())->Disable();
    }
    // canAttack is still true here, so the disabled component is the only reason left for the
    // server to ignore the press.
    Press(a, attacker, true, true);
    Run(0.2);
    for (Peer* p : h.peers()) EXPECT_FALSE(AnimatorOn(*p, attacker).GetBool("HardAttack")) << p->name();
}

class KnifeOverLag : public Knife {
protected:
    // Static because it runs before the base class is constructed: its result is the argument of
    // the base constructor, which builds the harness.
    static Harness::Options Lagged() {
        Harness::Options o;
        o.conditions.latency = 0.1;
        return o;
    }
    KnifeOverLag() : Knife(Lagged()) {}
};

TEST_F(KnifeOverLag, TheBlowIsJudgedWhereTheAttackerSawTheTarget) {
    struct Case {
        const char* what;
        // How long before the press (negative) or after the request reached the server the target leaves.
        double leaves;
        float damage;
    } cases[] = {
        {"the target leaves after the attacker acted", 0.05, 20},
        {"the target had left long before", -1.0, 0},
    };
    float x = 0;
    for (const Case& c : cases) {
        // Twice the usual spacing, because a target moves 5 units to the side and must not end up
        // near the next case's pair.
        SCOPED_TRACE(c.what);
        x += 20;
        ColdWeaponControl& attacker = Spawn(a.clientId(), {x, 0}, 0);
        // Facing the attacker: a blow from the front wherever the target stands now.
        ColdWeaponControl& target = Spawn(b.clientId(), {x, 0.8f}, 180);
        // Moves the server's copy at once, so the blow finds nobody at the target's present
        // position. Damage can then only come from looking at where it stood earlier.
        auto leave = [&] { target.transform().SetPosition(Vec2{x + 5, 0.8f}); };
        if (c.leaves < 0) {
            leave();
            Run(-c.leaves);
        }
        Press(a, attacker, false, true);
        // Waits until the request has crossed the lagged link, so that the delay in the case
        // counts from its arrival. At 0.05 s after that the swing has begun but the blow has not
        // landed yet.
        ASSERT_TRUE(h.RunUntil([&] { return attacker.animator->GetBool("Attack"); }, 1));
        if (c.leaves >= 0) {
            Run(c.leaves);
            leave();
        }
        Run(0.2);
        Press(a, attacker, false, false);
        Run(0.8);
        // In the first case the target stood in front of the attacker at the time sent with the
        // press, so it loses the frontal 20 despite having left. In the second it had been gone
        // for a second by then, and looking back finds no one.
        EXPECT_FLOAT_EQ(HealthOn(server, target), 100 - c.damage);
    }
}

}  // namespace
