// Defusing across a server and its clients: who can start, the reach and the stop distance, the
// defuse time, the freeze and its release, the launch and the despawn cutting a defuse short.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

#include "bomb_support.h"
#include "character/cold_weapon_control.h"
#include "character/gun_fire.h"
#include "character/movement_control.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics2d.h"

using namespace bombtest;
using character::ColdWeaponControl;
using character::GunFire;
using character::MovementControl;
using platform::GameObject;

namespace {

// Two counter-terrorists and a terrorist, each with a character, and a bomb at the origin.
class Defusing : public ::testing::Test {
protected:
    // The round comes first because the peers and the bomb below are taken from it as it is
    // constructed.
    Round r{3};
    Peer& a = r.client(0);
    Peer& b = r.client(1);
    Peer& t = r.client(2);
    Bomb& bomb = r.SpawnBomb();

    void SetUp() override {
        r.SetTeam(a, Team::CounterTerrorists);
        r.SetTeam(b, Team::CounterTerrorists);
        r.SetTeam(t, Team::Terrorist);
    }

    BombDefusing& Spawn(Peer& owner, Vec2 at) {
        return *r.SpawnCharacter(&owner, at).GetComponent<BombDefusing>();
    }
    // Runs on the owner's copy, so the server acts on it only after some frames. Follow it with
    // `Deliver` before checking the result.
    void Press(Peer& owner, const BombDefusing& c) { r.Call(owner, c, &BombDefusing::StartDefuseServerRpc); }
    void Release(Peer& owner, const BombDefusing& c) { r.Call(owner, c, &BombDefusing::StopDefuseServerRpc); }
    // A few frames: enough for a request and its answer to travel.
    void Deliver() { r.h.Advance(0.1); }

    // Whether the character may act, as the server has it.
    static bool Free(const BombDefusing& c) {
        return !c.GetComponent<MovementControl>()->freezingMove.Value() &&
               c.GetComponent<GunFire>()->canFire.Value() && c.GetComponent<ColdWeaponControl>()->canAttack;
    }
    static bool Frozen(const BombDefusing& c) {
        return c.GetComponent<MovementControl>()->freezingMove.Value() &&
               !c.GetComponent<GunFire>()->canFire.Value() && !c.GetComponent<ColdWeaponControl>()->canAttack;
    }
};

}  // namespace

TEST_F(Defusing, StartsWithinReachAndSurvivesAPushUpToHalfAUnitBeyondIt) {
    // Reach is 1.55 from the bomb's centre, so 1.4 is inside and 1.6 outside.
    BombDefusing& near = Spawn(a, {1.4f, 0});
    BombDefusing& far = Spawn(b, {0, 1.6f});
    std::vector<bool> canDefuseOnOwner;
    Round::On(a, near).onCanDefuseChange.Add([&](bool, bool now) { canDefuseOnOwner.push_back(now); });
    // Gives the search time to run, so the false below is its answer and not just the initial
    // value.
    r.h.Advance(0.2);
    EXPECT_FALSE(near.canDefuse()) << "an unplanted bomb cannot be defused";

    bomb.Plant();
    Deliver();
    EXPECT_TRUE(near.canDefuse());
    EXPECT_FALSE(far.canDefuse());
    // Exactly one change has reached the owner: nothing was reported while the bomb was unplanted,
    // and the value did not flicker.
    EXPECT_EQ(canDefuseOnOwner, std::vector<bool>{true});
    EXPECT_TRUE(Round::On(a, near).canDefuse());

    // The server refuses the request from out of reach, and the refusal must not leave the
    // character frozen.
    Press(b, far);
    Deliver();
    EXPECT_FALSE(far.isDefusing());
    EXPECT_TRUE(Free(far));

    Press(a, near);
    Deliver();
    EXPECT_TRUE(near.isDefusing());
    EXPECT_TRUE(bomb.isDefusing);
    EXPECT_TRUE(Frozen(near));
    EXPECT_EQ(near.defuseTime(), bomb.defuseTime);
    // The defuse shows on the other clients too, the terrorist's included, with one sound object
    // on each.
    for (Peer* p : {&a, &b, &t}) {
        SCOPED_TRACE(p->name());
        EXPECT_TRUE(Round::On(*p, near).isDefusing());
        EXPECT_TRUE(Round::On(*p, near).GetComponent<MovementControl>()->freezingMove.Value());
        EXPECT_EQ(Round::Count(*p, "BombDefuseSound"), 1);
    }

    // Both places are too far to start from, yet a running defuse goes on, up to and including
    // 2.0. At 2.1 it stops.
    for (float x : {1.9f, 2.0f}) {
        r.MoveOnOwner(a, near, {x, 0});
        Deliver();
        EXPECT_TRUE(near.isDefusing()) << "at " << x;
    }
    r.MoveOnOwner(a, near, {2.1f, 0});
    Deliver();
    EXPECT_FALSE(near.isDefusing());
    EXPECT_FALSE(bomb.isDefusing);
    EXPECT_TRUE(Free(near));
    EXPECT_EQ(bomb.stage(), Bomb::Stage::Planted);
}

TEST_F(Defusing, CompletesOnTheFirstFixedStepAtTheDefuseTimeAndTheBombNeverExplodes) {
    BombDefusing& ct = Spawn(a, {0, -1});
    // Longer than the 5 s defuse, so the defuse wins, and short enough to wait out afterwards.
    bomb.countDownTime = 8;
    int defused = 0, exploded = 0;
    double startedAt = -1, defusedAt = -1, lastProgress = -1;
    ct.onIsDefusingChange.Add([&](bool, bool now) {
        if (now) startedAt = r.server->world().time();
    });
    // Recording ends once the bomb is defused, so a later change of the progress cannot overwrite
    // the last value before completion.
    ct.onDefusedTimeChange.Add([&](float, float now) {
        if (defusedAt < 0) lastProgress = now;
    });
    bomb.onDefused.Add([&] {
        ++defused;
        defusedAt = r.server->world().time();
    });
    bomb.onExplode.Add([&] { ++exploded; });
    bomb.Plant();
    Deliver();
    Press(a, ct);
    // The limit of 7 s ends before the 8 s count does, so a defuse that is too slow fails here and
    // not through a launch.
    ASSERT_TRUE(r.h.RunUntil([&] { return defused > 0; }, 7));

    const double step = r.server->world().fixedDeltaTime;
    EXPECT_GE(defusedAt - startedAt, 5 - 1e-5);
    // Together with the line above this allows a single fixed step: the first at which 5 s have
    // passed. The tolerance is for the progress being summed in floats.
    EXPECT_LT(defusedAt - step - startedAt, 5 - 1e-5) << "a step earlier had not reached 5 s";
    EXPECT_NEAR(lastProgress, defusedAt - startedAt, 1e-4);
    EXPECT_EQ(bomb.stage(), Bomb::Stage::Start);
    EXPECT_FALSE(ct.isDefusing());
    EXPECT_FALSE(bomb.isDefusing);
    EXPECT_TRUE(Free(ct));
    // The search has to run once more before it notices that the stage changed.
    r.h.Step();
    EXPECT_FALSE(ct.canDefuse()) << "the bomb is no longer planted";
    Deliver();
    for (Peer* p : {&a, &b, &t}) {
        SCOPED_TRACE(p->name());
        EXPECT_EQ(Round::Count(*p, "BombDefusedSound"), 1);
        EXPECT_FALSE(Round::On(*p, ct).GetComponent<MovementControl>()->freezingMove.Value());
        EXPECT_FALSE(Round::On(*p, ct).canDefuse());
    }

    // More than 10 s have now passed since planting. The old count would have launched at 8 s and
    // exploded at 9 s, so a timer left running would show.
    r.h.Advance(5);
    EXPECT_EQ(exploded, 0);
    EXPECT_EQ(defused, 1);
    EXPECT_EQ(bomb.stage(), Bomb::Stage::Start);

    // Planted again, it counts from the beginning.
    int launched = 0;
    bomb.onLaunched.Add([&] { ++launched; });
    bomb.Plant();
    // At 7.5 s a fresh count of 8 s is still running, and at 8.5 s it has ended. Time left over
    // from the first planting would launch it too early.
    r.h.Advance(7.5);
    EXPECT_EQ(launched, 0);
    r.h.Advance(1);
    EXPECT_EQ(launched, 1);
}

TEST_F(Defusing, ReleasingTheButtonDropsTheProgressAndAPressStartsFromZero) {
    BombDefusing& ct = Spawn(a, {1, 0});
    int defused = 0;
    double startedAt = -1, defusedAt = -1;
    // Overwritten by each new start, so after the second press it holds the second start.
    ct.onIsDefusingChange.Add([&](bool, bool now) {
        if (now) startedAt = r.server->world().time();
    });
    bomb.onDefused.Add([&] {
        ++defused;
        defusedAt = r.server->world().time();
    });
    bomb.Plant();
    Deliver();
    Press(a, ct);
    // Stops with about 0.12 s to go, so kept progress would complete almost at once after the next
    // press.
    ASSERT_TRUE(r.h.RunUntil([&] { return ct.defusedTime() >= 4.88f; }, 6));
    Release(a, ct);
    Deliver();
    ASSERT_FALSE(ct.isDefusing());
    EXPECT_EQ(defused, 0);
    // The release takes a few frames to arrive and progress goes on meanwhile, hence a range
    // around 4.9 and not the value waited for.
    EXPECT_NEAR(ct.defusedTime(), 4.9f, 0.05f) << "the last progress stays after a stop";
    EXPECT_NEAR(Round::On(a, ct).defusedTime(), ct.defusedTime(), 1e-6);
    EXPECT_TRUE(Free(ct));

    Press(a, ct);
    Deliver();
    ASSERT_TRUE(ct.isDefusing());
    // About 0.1 s has passed since the press. Had it resumed, the value would be near 5.
    EXPECT_LT(ct.defusedTime(), 0.2f);
    const double secondStart = startedAt;
    ASSERT_TRUE(r.h.RunUntil([&] { return defused > 0; }, 7));
    // The full 5 s count from the second start, although nearly as much had been done before.
    EXPECT_GE(defusedAt - secondStart, 5 - 1e-5);
    EXPECT_LT(defusedAt - secondStart, 5.05);
}

TEST_F(Defusing, ASecondDefuserAndATerroristGetNothing) {
    BombDefusing& first = Spawn(a, {1, 0});
    BombDefusing& second = Spawn(b, {-1, 0});
    BombDefusing& terrorist = Spawn(t, {0, 1});
    int defused = 0;
    bomb.onDefused.Add([&] { ++defused; });
    bomb.Plant();
    Deliver();
    // The search does not ask the side; the button (and the server) do.
    EXPECT_TRUE(terrorist.canDefuse());
    // The terrorist is in reach of a planted bomb nobody is defusing, so only the side can be the
    // reason for the refusal.
    Press(t, terrorist);
    Deliver();
    EXPECT_FALSE(terrorist.isDefusing());
    EXPECT_FALSE(bomb.isDefusing);
    EXPECT_TRUE(Free(terrorist));

    Press(a, first);
    Deliver();
    ASSERT_TRUE(first.isDefusing());
    // Sent while the first defuse runs. The release matters as well: it comes from someone who is
    // not defusing and must not stop the one who is.
    Press(b, second);
    Press(t, terrorist);
    Release(t, terrorist);
    Deliver();
    EXPECT_FALSE(second.isDefusing());
    EXPECT_TRUE(Free(second));
    EXPECT_FALSE(terrorist.isDefusing());
    EXPECT_TRUE(first.isDefusing()) << "nobody else's button touches the running defuse";

    ASSERT_TRUE(r.h.RunUntil([&] { return defused > 0; }, 6));
    EXPECT_EQ(defused, 1);
    // An accepted start takes the bomb's defuse time, so zero shows that no start happened.
    EXPECT_EQ(second.defuseTime(), 0) << "the refused defuser never started";
}

TEST_F(Defusing, ReleaseFreesTheCharacterWhateverItWasBefore) {
    BombDefusing& ct = Spawn(a, {1, 0});
    // Frozen as at the start of a round.
    ct.GetComponent<MovementControl>()->freezingMove.SetValue(true);
    // All three locks are set by hand on the server, so the later release has an earlier freeze to
    // clear.
    ct.GetComponent<GunFire>()->canFire.SetValue(false);
    ct.GetComponent<ColdWeaponControl>()->canAttack = false;
    // Turning is none of defusing's business.
    ct.GetComponent<MovementControl>()->freezingRot.SetValue(true);
    bomb.Plant();
    Deliver();
    Press(a, ct);
    Deliver();
    // A character that is already frozen can still start a defuse.
    ASSERT_TRUE(ct.isDefusing());
    Release(a, ct);
    Deliver();
    // The release sets the character free and does not put back the state from before the defuse.
    EXPECT_TRUE(Free(ct));
    EXPECT_TRUE(ct.GetComponent<MovementControl>()->freezingRot.Value());
    EXPECT_TRUE(Round::On(a, ct).GetComponent<GunFire>()->canFire.Value());
}

TEST_F(Defusing, TheLaunchStopsADefuseAndTheBombExplodes) {
    BombDefusing& ct = Spawn(a, {1, 0});
    // Shorter than the 5 s defuse, so the launch has to come first.
    bomb.countDownTime = 3;
    int defused = 0, exploded = 0;
    bomb.onDefused.Add([&] { ++defused; });
    bomb.onExplode.Add([&] { ++exploded; });
    bomb.Plant();
    Deliver();
    Press(a, ct);
    Deliver();
    ASSERT_TRUE(ct.isDefusing());
    ASSERT_TRUE(r.h.RunUntil([&] { return bomb.stage() == Bomb::Stage::Launched; }, 4));
    // Checked without `Deliver`: by the end of the frame in which the bomb launches, the server
    // has already stopped the defuse and freed the character.
    EXPECT_FALSE(ct.isDefusing());
    EXPECT_FALSE(bomb.isDefusing);
    EXPECT_TRUE(Free(ct));
    // Pressed within the second between launch and explosion, while the bomb still exists.
    Press(a, ct);
    Deliver();
    EXPECT_FALSE(ct.isDefusing()) << "a launched bomb cannot be defused";
    ASSERT_TRUE(r.h.RunUntil([&] { return exploded > 0; }, 2));
    EXPECT_EQ(defused, 0);
    // The server has removed the bomb by now, so only the defuser's copies are looked at from here
    // on.
    Deliver();
    EXPECT_FALSE(Round::On(a, ct).isDefusing());
    EXPECT_FALSE(Round::On(a, ct).GetComponent<MovementControl>()->freezingMove.Value());
}

TEST_F(Defusing, ADespawnedDefuserLeavesTheBombToTheNext) {
    BombDefusing& gone = Spawn(a, {1, 0});
    BombDefusing& next = Spawn(b, {-1, 0});
    bomb.Plant();
    Deliver();
    Press(a, gone);
    Deliver();
    ASSERT_TRUE(bomb.isDefusing);
    {
        // Destroying needs the server's world to be current. `gone` must not be used after this
        // block.
        World::Scope scope(r.server->world());
        (*r.server)->Destroy(&gone.gameObject());
    }
    Deliver();
    // The mark on the bomb has to be cleared with its defuser, or the next press would be refused
    // as a second defuser's.
    EXPECT_FALSE(bomb.isDefusing);
    Press(b, next);
    Deliver();
    EXPECT_TRUE(next.isDefusing());
}

// The search leaves its physics query out when no planted bomb is near; its answer must still be the
// query's, also for a bomb moved or planted since the last physics update (within the same step):
// both sides of the edge of reach, straight and diagonal, planted or not.
TEST_F(Defusing, TheSearchAnswersAsTheQueryForABombMovedOrPlantedWithinTheStep) {
    BombDefusing& c = Spawn(a, {5, 0});
    // Held for the whole test, which runs no frames: the bomb is moved and the search called by
    // hand, so no physics update comes in between.
    World::Scope scope(r.server->world());
    // What the overlap query itself finds, asked of the physics directly.
    auto queryFindsPlanted = [&] {
        // Room for one collider, so the query's answer rests on the first hit alone. An unplanted
        // bomb can be that hit, which is why the stage is checked after it.
        std::array<platform::Ref<platform::Collider2D>, 1> found;
        if (platform::Physics2D::OverlapCircle(c.transform().position().xy(), c.defuseDistance,
                                               c.bombContactFilter, std::span(found)) == 0)
            return false;
        const Bomb* hit = found[0]->gameObject().GetComponent<Bomb>();
        return hit && hit->stage() == Bomb::Stage::Planted;
    };
    // The bomb's collider reaches 0.05 past its centre: reach is 1.55 from it.
    struct Case {
        const char* what;
        Vec2 bombAt;
        bool planted;
        bool canDefuse;
    };
    // The straight cases leave 1.54 and 1.56 to the character, on either side of 1.55. The
    // diagonals are about 1.49 and 1.63 away. In the outer one both offsets, 1.1 and 1.2, are
    // below the reach, so testing each axis alone would wrongly accept it. The order counts, as
    // the stage carries over from case to case.
    const Case cases[] = {
        {"not planted, on the character", {5, 0}, false, false},
        {"planted, far", {1, 0}, true, false},
        {"planted, just inside reach", {3.46f, 0}, true, true},
        {"planted, just outside reach", {3.44f, 0}, true, false},
        {"planted, diagonal inside", {6, 1.1f}, true, true},
        {"planted, diagonal outside", {6.1f, 1.2f}, true, false},
        {"planted, on the character", {5, 0}, true, true},
        {"stopped again, on the character", {5, 0}, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Depth 1 is where `SpawnBomb` puts the bomb, and it must not count towards the distance.
        bomb.transform().SetPosition({k.bombAt.x, k.bombAt.y, 1});
        if (k.planted && bomb.stage() != Bomb::Stage::Planted) bomb.Plant();
        if (!k.planted) bomb.StopTimer();
        // Called directly so that the search runs right after the move, within the same step.
        c.FixedUpdate();
        EXPECT_EQ(c.canDefuse(), k.canDefuse);
        EXPECT_EQ(c.targetBomb(), k.canDefuse ? &bomb : nullptr);
        // The query is asked after the search and must agree with it in each case, so a shortcut
        // that drops a bomb in reach shows up here.
        EXPECT_EQ(queryFindsPlanted(), k.canDefuse);
    }
}
