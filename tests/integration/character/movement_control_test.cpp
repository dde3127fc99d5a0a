// Owner-driven movement: the velocity's approach to the stick's target, turning, the freeze flags,
// and calls from peers that do not own the character.
#include <cmath>
#include <limits>
#include <vector>

#include "movement_support.h"

using namespace character;
using namespace movetest;
using common::Vec2;
using nettest::Harness;
using nettest::Peer;
using platform::Rigidbody2D;
using platform::World;

namespace {

// One frame of exactly one fixed step.
void Step(Peer& p) {
    // The tests below count steps and predict a velocity for each one. A longer or shorter frame
    // could run several fixed steps, or none, and those predictions would no longer line up.
    p->Frame(p->fixedDeltaTime);
}

// Replays the approach rule in plain arithmetic beside the simulated body and compares the two
// after every step, so a drift shows at the step where it begins.
TEST_F(MovementTest, FromRestTheVelocityClosesTwoPercentPerStepThenSnapsToTheTarget) {
    Harness h;
    Peer& host = h.StartHost();
    auto& o = Spawn(host);
    auto* m = o.GetComponent<MovementControl>();
    auto* body = o.GetComponent<Rigidbody2D>();
    World::Scope s(host.world());
    m->Move({0, 1});

    float expected = 0;
    int steps = 0;
    // Comparing floats with != is fine here because the snap assigns exactly 3. The bound of 1000
    // ends the loop if the rule ever stops reaching the target.
    while (expected != 3 && steps < 1000) {
        const float diff = 3 - expected;
        // From rest the first step gives 0 + 3 * 0.02 = 0.06 and the second 0.06 + 2.94 * 0.02 =
        // 0.1188. Once the gap is 0.1 or less, the next step lands on 3.
        expected = std::fabs(diff) <= 0.1f ? 3 : expected + diff * 0.02f;
        Step(host);
        ++steps;
        ASSERT_NEAR(body->velocity().y, expected, 1e-4) << "step " << steps;
        ASSERT_EQ(body->velocity().x, 0) << "step " << steps;
    }
    EXPECT_EQ(body->velocity().y, 3.0f);  // snapped, not approached for ever
    // The gap after n steps is 3 * 0.98^n: about 0.1007 after 168 and 0.0987 after 169, so step
    // 170 is the one that snaps.
    EXPECT_EQ(steps, 170);

    // Releasing the stick glides to a stop the same way.
    m->Move({0, 0});
    Step(host);
    EXPECT_NEAR(body->velocity().y, 3 - 3 * 0.02f, 1e-5);
}

// Expected velocity is 3 * coefficient * (1 + offset) times the input, turned by the facing. At
// -45 degrees up is (0.707, 0.707), so input (0, -1) gives -2.121 on both axes.
TEST_F(MovementTest, SpeedFollowsTheInputLengthTheFactorsAndTheFacing) {
    struct Case {
        float facing;
        Vec2 input;
        float coefficient, offset;
        Vec2 velocity;
    };
    const Case cases[] = {
        {0, {0.6f, 0.8f}, 1, 0, {1.8f, 2.4f}},        // a diagonal of length 1: full speed
        {0, {0.3f, 0.4f}, 1, 0, {0.9f, 1.2f}},        // length 0.5: half speed, not normalised
        {90, {0, 1}, 1, 0, {-3, 0}},                  // forward is the facing
        {90, {1, 0}, 1, 0, {0, 3}},                   // right of a character facing left is up
        {0, {0, 1}, 0.8f, -0.25f, {0, 1.8f}},         // 3 * 0.8 * (1 - 0.25)
        {-45, {0, -1}, 1, 0, {-2.12132f, -2.12132f}}  // backwards
    };
    Harness h;
    Peer& host = h.StartHost();
    World::Scope s(host.world());
    for (const Case& c : cases) {
        // Each case needs a fresh character because Rotate adds to the current rotation, and
        // leftover velocity or factors would leak into the next case.
        auto& o = Spawn(host);
        auto* m = o.GetComponent<MovementControl>();
        auto* body = o.GetComponent<Rigidbody2D>();
        m->movingStateChangeSpeed = 1 / host->fixedDeltaTime;  // the whole difference in one step
        m->speedCoefficient = c.coefficient;
        m->currentSpeedOffsetPercentage = c.offset;
        m->Rotate(c.facing);
        m->Move(c.input);
        Step(host);
        EXPECT_NEAR(body->velocity().x, c.velocity.x, 1e-4)
            << c.facing << " " << c.input.x << "," << c.input.y;
        EXPECT_NEAR(body->velocity().y, c.velocity.y, 1e-4)
            << c.facing << " " << c.input.x << "," << c.input.y;
        // The velocity is already at its target, so these extra steps give the speed calculator a
        // steady motion to report.
        for (int i = 0; i < 5; ++i) Step(host);
        EXPECT_NEAR(o.GetComponent<MoveSpeedCalculator>()->speed, c.velocity.Length(), 1e-3);
        host->Destroy(&o.gameObject());
        Step(host);
    }
}

TEST_F(MovementTest, RotateTurnsCounterClockwiseWithinOneTurnUnlessRotationIsFrozen) {
    Harness h;
    Peer& host = h.StartHost();
    auto& o = Spawn(host);
    auto* m = o.GetComponent<MovementControl>();
    World::Scope s(host.world());
    m->Rotate(30);
    EXPECT_FLOAT_EQ(o.transform().rotation(), 30);
    m->Rotate(350);
    // 30 + 350 = 380, which wraps to 20.
    EXPECT_NEAR(o.transform().rotation(), 20, 1e-4);
    EXPECT_NEAR(o.transform().up().x, -std::sin(20 * common::kDegToRad), 1e-5);

    m->freezingRot.SetValue(true);
    m->Rotate(10);
    EXPECT_NEAR(o.transform().rotation(), 20, 1e-4);
    m->freezingRot.SetValue(false);
    m->Rotate(-40);
    // The turn of 10 refused while frozen is dropped, not saved up: 20 - 40 = -20, where a
    // deferred turn would have given -10.
    EXPECT_NEAR(o.transform().rotation(), -20, 1e-4);
}

TEST_F(MovementTest, NonFiniteAndOutOfRangeInputIsRefusedOrBounded) {
    Harness h;
    Peer& host = h.StartHost();
    auto& o = Spawn(host);
    auto* m = o.GetComponent<MovementControl>();
    World::Scope s(host.world());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Non-zero values go in first, so the checks can tell a refused call that keeps the old state
    // from one that resets it to zero.
    m->Move({0.5f, 0.5f});
    m->Rotate(15);
    m->Move({nan, 0});
    m->Move({0, -inf});
    m->Rotate(nan);
    m->Rotate(inf);
    EXPECT_EQ(m->_moveInput, (Vec2{0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(o.transform().rotation(), 15);
    // Two Move calls were refused, yet the warning is expected once.
    EXPECT_EQ(host.log().Count(platform::LogLevel::Warning,
                               "MovementControl.Move on \"Mover\": the value is not finite"),
              1);
    // The controls deliver each axis in [-1, 1]; more would be a faster character.
    m->Move({5, -7});
    // Each axis is clamped by itself, so the result has length 1.41 and is not scaled back to 1.
    EXPECT_EQ(m->_moveInput, (Vec2{1, -1}));
}

TEST_F(MovementTest, OnlyTheOwnerMovesAndTurnsTheCharacter) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient("owner");
    Peer& other = h.ConnectClient("other");
    auto& o = Spawn(server, owner.clientId());
    h.Advance(0.1);
    const uint64_t id = o.NetworkObjectId();
    for (Peer* p : {&server, &other}) {
        // Every peer has its own world, so its scope is opened around the direct calls and closed
        // before the harness advances all peers.
        World::Scope s(p->world());
        auto* m = p->Find<MovementControl>(id);
        ASSERT_NE(m, nullptr) << p->name();
        m->Move({0, 1});
        m->Rotate(45);
    }
    {
        World::Scope s(owner.world());
        owner.Find<MovementControl>(id)->Move({1, 0});
    }
    h.Advance(1);
    for (Peer* p : {&server, &other}) {
        // Checked after a second of running, so this also shows that the owner's input does not
        // appear on the other copies.
        EXPECT_EQ(p->Find<MovementControl>(id)->_moveInput, (Vec2{})) << p->name();
        EXPECT_EQ(p->Find<MovementControl>(id)->transform().rotation(), 0) << p->name();
    }
    auto* mine = owner.Find<MovementControl>(id);
    EXPECT_EQ(mine->_moveInput, (Vec2{1, 0}));
    EXPECT_GT(mine->transform().position().x, 0.5f);
    // The turns of 45 tried on the server and the other client never reach the owner's copy.
    EXPECT_EQ(mine->transform().rotation(), 0);
}

TEST_F(MovementTest, FreezingStopsTheOwnerAsSoonAsTheFlagArrivesAndReleaseResumesFromTheKeptInput) {
    Harness h({.conditions = {.latency = 0.05}});
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient();
    auto& o = Spawn(server, owner.clientId());
    h.Advance(0.2);
    const uint64_t id = o.NetworkObjectId();
    auto* mine = owner.Find<MovementControl>(id);
    auto* body = owner.Find<Rigidbody2D>(id);
    {
        World::Scope s(owner.world());
        mine->Move({0, 1});
    }
    // Five seconds is well past the 170 steps needed to snap, which is why the next check can ask
    // for exactly 3.
    h.Advance(5);
    ASSERT_EQ(body->velocity().y, 3);

    {
        World::Scope s(server.world());
        o.GetComponent<MovementControl>()->freezingMove.SetValue(true);
    }
    // No drag, no glide: without the stop on arrival the body would keep its 3 units per second.
    ASSERT_TRUE(h.RunUntil([&] { return mine->freezingMove.Value(); }));
    // Checked as soon as the owner sees the flag, with no further frames in which the body could
    // slow down gradually.
    EXPECT_EQ(body->velocity(), (Vec2{}));
    const auto frozenAt = mine->transform().position();
    h.Advance(1);
    EXPECT_EQ(mine->transform().position(), frozenAt);

    {
        World::Scope s(server.world());
        o.GetComponent<MovementControl>()->freezingMove.SetValue(false);
    }
    ASSERT_TRUE(h.RunUntil([&] { return !mine->freezingMove.Value(); }));
    h.Advance(0.5);
    EXPECT_GT(body->velocity().y, 0);  // the input it kept, without a new Move
    EXPECT_GT(mine->transform().position().y, frozenAt.y);
}

}  // namespace
