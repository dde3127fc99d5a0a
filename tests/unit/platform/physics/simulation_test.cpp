#include "physics_test_support.h"

using namespace physics_test;

namespace {

class TriggerLog : public Component {
public:
    std::vector<std::string> lines;
    void OnTriggerEnter2D(Collider2D& other) override {
        lines.push_back("enter " + other.gameObject().name + " " + Layers::Name(other.layer()));
    }
    void OnTriggerExit2D(Collider2D& other) override {
        lines.push_back("exit " + other.gameObject().name + " " + Layers::Name(other.layer()));
    }
};

class SimulationTest : public PhysicsTest {
protected:
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) world.Frame(world.fixedDeltaTime);
    }
    // A replicated character as the server sees it: kinematic, moved through its transform.
    GameObject& Character(const std::string& name, Vec2 pos,
                          RigidbodyType2D type = RigidbodyType2D::Kinematic) {
        GameObject& o = Object(name, pos, 0, Vec3::One(), Layers::Players);
        o.AddComponent<CircleCollider2D>();
        o.AddComponent<Rigidbody2D>().SetBodyType(type);
        return o;
    }
    GameObject& FireCell(const std::string& name, Vec2 pos) {
        GameObject& o = Object(name, pos, 0, Vec3::One(), Layers::Fire);
        o.AddComponent<BoxCollider2D>().SetTrigger(true);
        return o;
    }
};

TEST_F(SimulationTest, KinematicBodyInAStaticTriggerIsNoticedOnBothSides) {
    GameObject& fire = FireCell("fire", {0, 0});
    auto& fireLog = fire.AddComponent<TriggerLog>();
    GameObject& player = Character("player", {5, 0});
    auto& playerLog = player.AddComponent<TriggerLog>();
    Step();
    EXPECT_TRUE(playerLog.lines.empty());

    player.transform().SetPosition(Vec3{0.8f, 0, 0});
    Step(3);
    EXPECT_EQ(playerLog.lines, std::vector<std::string>{"enter fire fire"});
    EXPECT_EQ(fireLog.lines, std::vector<std::string>{"enter player players"});

    player.transform().SetPosition(Vec3{5, 0, 0});
    Step();
    EXPECT_EQ(playerLog.lines, (std::vector<std::string>{"enter fire fire", "exit fire fire"}));
    EXPECT_EQ(fireLog.lines.back(), "exit player players");
}

TEST_F(SimulationTest, BodyMovedByVelocityEntersTriggerAndWritesItsTransform) {
    FireCell("fire", {3, 0});
    GameObject& player = Character("player", {0, 0});
    auto& log = player.AddComponent<TriggerLog>();
    auto* body = player.GetComponent<Rigidbody2D>();
    body->SetVelocity({1, 0});
    body->SetAngularVelocity(90);
    Step(50);  // one second
    EXPECT_NEAR(player.transform().position().x, 1, 1e-4f);
    EXPECT_NEAR(player.transform().rotation(), 90, 1e-3f);
    EXPECT_TRUE(log.lines.empty());
    Step(60);  // its edge passes the cell's at 2.5
    EXPECT_EQ(log.lines, std::vector<std::string>{"enter fire fire"});
}

TEST_F(SimulationTest, TriggerDestroyedWhileInsideSendsTheExit) {
    GameObject& fire = FireCell("fire", {0, 0});
    GameObject& player = Character("player", {0, 0});
    auto& log = player.AddComponent<TriggerLog>();
    Step();
    ASSERT_EQ(log.lines.size(), 1u);
    world.Destroy(&fire);
    Step();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"enter fire fire", "exit fire fire"}));
    Step();
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(SimulationTest, PairsTheMatrixOrTheBodyRulesOutGetNoNotice) {
    // A floor region (the floor layer meets nothing) and a fire cell, both static, and two bodies.
    GameObject& floor = Object("floor", {0, 0}, 0, {4, 4, 1}, Layers::Floor);
    floor.AddComponent<BoxCollider2D>().SetTrigger(true);
    GameObject& fire = FireCell("static", {0, 0});
    GameObject& a = Character("a", {-0.6f, 0}, RigidbodyType2D::Dynamic);
    GameObject& b = Character("b", {0.6f, 0}, RigidbodyType2D::Kinematic);
    auto& fireLog = fire.AddComponent<TriggerLog>();
    auto& floorLog = floor.AddComponent<TriggerLog>();
    auto& aLog = a.AddComponent<TriggerLog>();
    b.AddComponent<TriggerLog>();
    Step();
    EXPECT_EQ(fireLog.lines, (std::vector<std::string>{"enter a players", "enter b players"}));
    EXPECT_EQ(aLog.lines, std::vector<std::string>{"enter static fire"});
    EXPECT_TRUE(floorLog.lines.empty());

    Physics2D::IgnoreLayerCollision(Layers::Players, Layers::Fire);
    Step();
    EXPECT_EQ(aLog.lines.back(), "exit static fire");
}

TEST_F(SimulationTest, FewOrManyTriggersGiveTheSameNoticesAtTheEdgeOfTouching) {
    // Solid bodies are checked against a handful of triggers directly and against many through the
    // broad phase: both must find shapes that touch within the tolerance, boxes apart or not.
    for (int cells : {1, 40}) {
        SCOPED_TRACE(cells);
        for (GameObject* o : world.objects()) world.Destroy(o);
        Step();
        std::vector<GameObject*> fire;
        for (int i = 0; i < cells; ++i)
            fire.push_back(&FireCell("fire" + std::to_string(i), {2.0f * i, i ? 10.0f : 0}));
        GameObject& pool = Object("pool", {0, -10}, 0, Vec3::One(), Layers::Fire);
        pool.AddComponent<CircleCollider2D>().SetTrigger(true);
        GameObject& walker = Character("walker", {5, 0});
        auto& log = walker.AddComponent<TriggerLog>();
        auto at = [&](Vec2 p) {
            walker.transform().SetPosition(Vec3(p));
            Step();
        };
        at({1.0f, 0});  // on the cell's edge
        at({1.001f, 0});
        at({0.9f, 0});
        fire[0]->layer = Layers::Floor;  // meets nothing now
        Step();
        fire[0]->layer = Layers::Fire;
        Step();
        at({1.000005f, -10});  // two circles apart by less than the tolerance: their boxes do not meet
        EXPECT_EQ(log.lines,
                  (std::vector<std::string>{"enter fire0 fire", "exit fire0 fire", "enter fire0 fire",
                                            "exit fire0 floor", "enter fire0 fire", "exit fire0 fire",
                                            "enter pool fire"}));
    }
}

TEST_F(SimulationTest, ChildColliderNoticesReachTheBodysObjectToo) {
    GameObject& player = Object("player", {5, 0}, 0, Vec3::One(), Layers::Players);
    player.AddComponent<Rigidbody2D>().SetBodyType(RigidbodyType2D::Kinematic);
    auto& rootLog = player.AddComponent<TriggerLog>();
    GameObject& feet = Object("feet", {0, -1}, 0, Vec3::One(), Layers::Players, &player.transform());
    feet.AddComponent<CircleCollider2D>().SetTrigger(true);
    auto& feetLog = feet.AddComponent<TriggerLog>();
    Box("crate", {0, -1}, {1, 1}, 0, Vec3::One(), Layers::Obstacles);
    Step();
    EXPECT_TRUE(rootLog.lines.empty());
    player.transform().SetPosition(Vec3{0, 0, 0});
    Step();
    EXPECT_EQ(feetLog.lines, std::vector<std::string>{"enter crate obstacles"});
    EXPECT_EQ(rootLog.lines, std::vector<std::string>{"enter crate obstacles"});
    EXPECT_EQ(feet.GetComponent<Collider2D>()->attachedRigidbody(), player.GetComponent<Rigidbody2D>());
}

TEST_F(SimulationTest, DynamicBodyIsStoppedByAWallAndMassAndDragApply) {
    Box("wall", {3, 0}, {1, 10}, 0, Vec3::One(), Layers::Walls);
    GameObject& player = Character("player", {0, 0}, RigidbodyType2D::Dynamic);
    auto* body = player.GetComponent<Rigidbody2D>();
    body->SetFreezeRotation(true);
    body->SetVelocity({5, 0});
    Step(50);
    EXPECT_NEAR(player.transform().position().x, 2.0f, 0.02f);  // radius 0.5 against the face at 2.5
    EXPECT_EQ(player.transform().rotation(), 0);

    GameObject& crate = Character("crate", {0, 10}, RigidbodyType2D::Dynamic);
    auto* crateBody = crate.GetComponent<Rigidbody2D>();
    crateBody->SetMass(2);
    crateBody->AddForce({4, 0}, ForceMode2D::Impulse);  // 2 units/s for mass 2
    EXPECT_NEAR(crateBody->velocity().x, 2, 1e-5f);
    crateBody->SetDrag(1);
    Step(10);
    EXPECT_LT(crateBody->velocity().x, 2 * 0.9f);
}

TEST_F(SimulationTest, RotationAndPositionWritesMoveBodyAndTransformAtOnce) {
    GameObject& player = Character("player", {0, 0}, RigidbodyType2D::Dynamic);
    auto* body = player.GetComponent<Rigidbody2D>();
    body->SetRotation(body->rotation() + 30);
    body->SetRotation(body->rotation() + 15);
    EXPECT_EQ(player.transform().rotation(), 45);
    body->SetPosition({2, 3});
    ExpectNear(player.transform().position().xy(), {2, 3});
    EXPECT_TRUE(Physics2D::OverlapPoint({2, 3.4f}));
    Step();
    EXPECT_EQ(player.transform().rotation(), 45);

    // A kinematic body sent somewhere lands there exactly after one step.
    GameObject& k = Character("k", {0, 10});
    auto* kb = k.GetComponent<Rigidbody2D>();
    kb->MovePosition({1, 10});
    Step();
    ExpectNear(k.transform().position().xy(), {1, 10}, 1e-6f);
    EXPECT_EQ(kb->velocity(), (Vec2{0, 0}));
}

TEST_F(SimulationTest, CollidersFollowRigidbodiesAddedAndRemovedLater) {
    GameObject& o = Object("thing", {0, 0});
    auto& c = o.AddComponent<CircleCollider2D>();
    Physics2D::SyncTransforms();
    EXPECT_EQ(c.attachedRigidbody(), nullptr);
    EXPECT_EQ(scene().bodyCount(), 1);  // its own static body

    auto& rb = o.AddComponent<Rigidbody2D>();
    rb.SetVelocity({1, 0});
    Step(50);
    EXPECT_EQ(c.attachedRigidbody(), &rb);
    EXPECT_EQ(scene().bodyCount(), 1);
    EXPECT_NEAR(Physics2D::Raycast({-5, 0}, {1, 0}).distance, 5.5f, 1e-3f);

    rb.SetEnabled(false);  // out of the simulation, with its colliders
    EXPECT_FALSE(Physics2D::Raycast({-5, 0}, {1, 0}));
    world.Destroy(&rb);
    Step();
    EXPECT_TRUE(Physics2D::Raycast({-5, 0}, {1, 0}));  // static again
    EXPECT_TRUE(c.IsSimulated());
    EXPECT_EQ(c.attachedRigidbody(), nullptr);
}

TEST_F(SimulationTest, BodiesFollowEveryLinkOfTheirChainThroughReparentingAndRemovals) {
    // A wall under a moving container, a body under a parent that is later removed, and a child
    // collider whose offset from its body changes: each move must reach the next query.
    GameObject& walls = Object("walls", {0, 0});
    Object("wall", {5, 0}, 0, Vec3::One(), 0, &walls.transform()).AddComponent<BoxCollider2D>();
    GameObject& old = Object("old", {0, 0});
    GameObject& other = Object("other", {0, 0});
    GameObject& body = Object("body", {0, 10}, 0, Vec3::One(), 0, &old.transform());
    body.AddComponent<Rigidbody2D>().SetBodyType(RigidbodyType2D::Kinematic);
    GameObject& arm = Object("arm", {0, 0}, 0, Vec3::One(), 0, &body.transform());
    arm.AddComponent<CircleCollider2D>().SetRadius(0.5f);
    Step();
    auto firstHit = [](Vec2 from) {
        RaycastHit2D h = Physics2D::Raycast(from, {1, 0});
        return h ? h.collider->gameObject().name : std::string("-");
    };
    EXPECT_EQ(firstHit({0, 0}), "wall");

    walls.transform().SetPosition(Vec3{0, 20, 0});
    EXPECT_EQ(firstHit({0, 0}), "-");
    EXPECT_EQ(firstHit({0, 20}), "wall");

    body.transform().SetParent(&other.transform());
    world.Destroy(&old);
    Step(2);
    other.transform().SetPosition(Vec3{0, -10, 0});
    EXPECT_EQ(firstHit({-5, 0}), "arm");

    arm.transform().SetLocalPosition(Vec3{0, 3, 0});
    EXPECT_EQ(firstHit({-5, 0}), "-");
    EXPECT_EQ(firstHit({-5, 3}), "arm");
    // Moved by a step, then by its transform again.
    body.GetComponent<Rigidbody2D>()->MovePosition({0, 5});
    Step();
    EXPECT_EQ(firstHit({-5, 8}), "arm");
    body.transform().SetPosition(Vec3{0, 0, 0});
    EXPECT_EQ(firstHit({-5, 3}), "arm");
}

TEST_F(SimulationTest, LayerChangeLetsABodyThroughAfterOtherCollidersLeave) {
    std::vector<GameObject*> crates;
    for (int i = 0; i < 3; ++i)
        crates.push_back(&Box("crate" + std::to_string(i), {-10.0f - 3 * i, 0}, {1, 1}).gameObject());
    GameObject& wall = Box("wall", {3, 0}, {1, 10}, 0, Vec3::One(), Layers::Walls).gameObject();
    GameObject& player = Character("player", {0, 0}, RigidbodyType2D::Dynamic);
    auto* body = player.GetComponent<Rigidbody2D>();
    body->SetFreezeRotation(true);
    auto push = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            body->SetVelocity({5, 0});
            Step();
        }
    };
    push(25);
    EXPECT_NEAR(player.transform().position().x, 2.0f, 0.02f);
    // Removing colliders attached before it changes where the scene keeps the others' layers.
    world.Destroy(crates[0]);
    crates[1]->GetComponent<Collider2D>()->SetEnabled(false);
    push(2);
    EXPECT_NEAR(player.transform().position().x, 2.0f, 0.02f);
    wall.layer = Layers::Floor;  // meets nothing: the standing contact goes
    push(20);
    EXPECT_GT(player.transform().position().x, 3.5f);
}

TEST_F(SimulationTest, AWorldAtRestStillFollowsMovesAndWakesForNewBodies) {
    // Only kinematic bodies standing still: steps have nothing to move until something changes.
    GameObject& a = Character("a", {0, 0});
    GameObject& b = Character("b", {10, 0});
    Step(5);
    for (int i = 1; i <= 20; ++i) {
        a.transform().SetPosition(Vec3{0, static_cast<float>(i), 0});
        Step();
    }
    EXPECT_EQ(Physics2D::Raycast({-5, 20}, {1, 0}).collider->gameObject().name, "a");
    EXPECT_FALSE(Physics2D::Raycast({-5, 0}, {1, 0}, 8));

    // A kinematic body given a velocity moves at once; stopped, it stays.
    b.GetComponent<Rigidbody2D>()->SetVelocity({0, 5});
    Step(10);
    EXPECT_NEAR(b.transform().position().y, 1, 1e-4f);
    b.GetComponent<Rigidbody2D>()->SetVelocity({0, 0});
    Step(10);
    EXPECT_NEAR(b.transform().position().y, 1, 1e-4f);

    // A dynamic body thrown at a body that stood through the quiet steps is stopped by it.
    GameObject& ball = Character("ball", {0, 15}, RigidbodyType2D::Dynamic);
    ball.GetComponent<Rigidbody2D>()->SetVelocity({0, 5});
    Step(50);
    EXPECT_NEAR(ball.transform().position().y, 19, 0.05f);  // the radii touch at 20 - 1
}

TEST_F(SimulationTest, AStillKinematicBodyAmongMovingOnesAnswersWhereItStands) {
    // A dynamic body keeps every step taken while the kinematic one stands still through them.
    GameObject& drifter = Character("drifter", {0, -20}, RigidbodyType2D::Dynamic);
    drifter.GetComponent<Rigidbody2D>()->SetVelocity({1, 0});
    GameObject& k = Character("k", {0, 0});
    GameObject& fire = FireCell("fire", {6, 0});
    auto& fireLog = fire.AddComponent<TriggerLog>();
    Step(10);

    // Moved only through its transform, it is found at once where it went.
    k.transform().SetPosition(Vec3{6, 0, 0});
    Step();
    EXPECT_EQ(fireLog.lines, std::vector<std::string>{"enter k players"});
    RaycastHit2D hit = Physics2D::Raycast({6, 5}, {0, -1}, 10, LayerMask::Of(Layers::Players));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.collider->gameObject().name, "k");
    k.transform().SetPosition(Vec3{0, 0, 0});
    Step();
    EXPECT_EQ(fireLog.lines.back(), "exit k players");

    // A dynamic body thrown at it is stopped at the touching distance, and leaves it where it was.
    GameObject& ball = Character("ball", {0, 5}, RigidbodyType2D::Dynamic);
    ball.GetComponent<Rigidbody2D>()->SetVelocity({0, -5});
    Step(50);
    EXPECT_NEAR(ball.transform().position().y, 1, 0.05f);
    EXPECT_EQ(k.transform().position().xy(), (Vec2{0, 0}));

    // Sent somewhere, or given a velocity, it moves as an awake one does.
    auto* body = k.GetComponent<Rigidbody2D>();
    body->MovePosition({-3, 0});
    Step();
    ExpectNear(k.transform().position().xy(), {-3, 0}, 1e-6f);
    Step(10);
    body->SetVelocity({0, -5});
    Step(10);
    ExpectNear(k.transform().position().xy(), {-3, -1}, 1e-4f);

    // Put down over a dynamic body that stands still, it pushes that body out of the way.
    body->SetVelocity({0, 0});
    GameObject& rock = Character("rock", {-10, 0}, RigidbodyType2D::Dynamic);
    Step(10);
    k.transform().SetPosition(Vec3{-10.5f, 0, 0});
    Step(10);
    EXPECT_GT(rock.transform().position().x, -9.6f);
}

}  // namespace
