// The server's position history and the rewind that judges a hit test at the attacker's time.
#include "character/lag_compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integration/harness/harness.h"
#include "platform/core/layers.h"
#include "platform/physics/physics2d.h"

using character::LagCompensation;
using common::Vec2;
using common::Vec3;
using nettest::Harness;
using nettest::Peer;
using platform::GameObject;
using platform::NetworkObject;
using platform::World;

namespace {

constexpr const char* kCharacter = "templates/test/lag_character.json";

Harness::Options OneFixedStepPerFrame() {
    Harness::Options o;
    o.frameDt = 0.02;
    return o;
}

class LagCompensationTest : public ::testing::Test {
protected:
    Harness h{OneFixedStepPerFrame()};
    Peer& server = h.StartServer();

    LagCompensation& Facility() {
        GameObject& g = server->Instantiate("templates/test/lag_compensation.json");
        g.GetComponent<NetworkObject>()->Spawn();
        return *g.GetComponent<LagCompensation>();
    }
    GameObject& Character(Vec2 at = {}) {
        GameObject& g = server->Instantiate(kCharacter, {at.x, at.y, 0});
        g.GetComponent<NetworkObject>()->Spawn();
        return g;
    }
    // One fixed step with each character placed first (x = value, y = its row).
    void StepAt(const std::vector<GameObject*>& characters, float x) {
        for (size_t i = 0; i < characters.size(); ++i)
            characters[i]->transform().SetPosition(Vec3(x, static_cast<float>(i) * 10, 0));
        h.Step();
    }
    // The character's collider is found at `p` by the physics queries.
    bool FoundAt(GameObject& c, Vec2 p) {
        World::Scope s(server.world());
        platform::Collider2D* hit =
            platform::Physics2D::OverlapPoint(p, platform::LayerMask::Of(platform::Layers::Players));
        return hit && &hit->gameObject() == &c;
    }
    float Ago(double lag) { return static_cast<float>(server.net().ServerTime() - lag); }
};

TEST_F(LagCompensationTest, ObjectsRegisterOnTheServerWhileSpawned) {
    Peer& client = h.ConnectClient();
    LagCompensation& facility = Facility();
    GameObject& c = Character();
    const uint64_t id = c.GetComponent<NetworkObject>()->NetworkObjectId();
    ASSERT_TRUE(h.RunUntil([&] { return client.Find(id) != nullptr; }));
    EXPECT_TRUE(facility.IsTracked(c.transform()));
    {
        World::Scope s(client.world());
        ASSERT_NE(LagCompensation::Instance(), nullptr);  // known on every peer
        EXPECT_EQ(LagCompensation::Instance()->trackedCount(), 0u);
    }
    {
        World::Scope s(server.world());
        EXPECT_EQ(LagCompensation::Instance(), &facility);
    }
    c.GetComponent<NetworkObject>()->Despawn();
    EXPECT_EQ(facility.trackedCount(), 0u);
}

TEST(LagCompensationMissing, WithoutAFacilityNothingRegisters) {
    Harness h;
    Peer& server = h.StartServer();
    GameObject& g = server->Instantiate(kCharacter);
    g.GetComponent<NetworkObject>()->Spawn();
    h.Advance(0.1);
    World::Scope s(server.world());
    EXPECT_EQ(LagCompensation::Instance(), nullptr);
    g.GetComponent<NetworkObject>()->Despawn();
    EXPECT_EQ(server.log().Count(platform::LogLevel::Warning, ""), 0);
}

TEST_F(LagCompensationTest, TheHistoryHoldsTheLastStepsUpToTheBound) {
    LagCompensation& facility = Facility();
    GameObject& c = Character();
    for (int k = 1; k <= 30; ++k) StepAt({&c}, static_cast<float>(k));
    std::vector<Vec3> history = facility.PositionData(c.transform());
    ASSERT_EQ(history.size(), 18u);
    EXPECT_EQ(history.front().x, 13);
    EXPECT_EQ(history.back().x, 30);

    facility.maxLagUpdate = 17.5f;  // the next whole number up
    StepAt({&c}, 31);
    EXPECT_EQ(facility.PositionData(c.transform()).size(), 18u);
    facility.maxLagUpdate = 5;  // a lower bound takes effect at the next step
    StepAt({&c}, 32);
    history = facility.PositionData(c.transform());
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(history.front().x, 28);

    facility.ClearPositionData(c.transform());
    EXPECT_TRUE(facility.PositionData(c.transform()).empty());
    facility.AddLagCompensationTransform(c.transform());  // already registered: nothing changes
    EXPECT_EQ(facility.trackedCount(), 1u);
}

TEST_F(LagCompensationTest, TheRewindTakesTheEntryOfTheLagAndRestoresTheObject) {
    LagCompensation& facility = Facility();
    GameObject& c = Character();
    for (int k = 1; k <= 30; ++k) StepAt({&c}, static_cast<float>(k));
    // Moved since the last fixed step: the newest entry is not where it stands now.
    c.transform().SetPosition(Vec3(100, 0, 0.25f));

    struct Case {
        double lag;
        float expectedX;
    } cases[] = {
        {0.005, 30},              // less than a step
        {-0.005, 30},             // slightly ahead of the server
        {-0.05, 30},              // a step or more ahead: still the newest
        {0.11, 25},               // five steps back
        {0.31, 15},   {1.0, 13},  // longer than the history: the oldest
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "lag " << k.lag);
        float seenX = -1;
        bool found = false, foundNow = true;
        facility.RunInBacktrack(
            [&] {
                seenX = c.transform().position().x;
                found = FoundAt(c, {k.expectedX, 0});
                foundNow = FoundAt(c, {100, 0});
            },
            Ago(k.lag));
        EXPECT_EQ(seenX, k.expectedX);
        EXPECT_TRUE(found) << "the physics queries see the rewound collider";
        EXPECT_FALSE(foundNow);
        EXPECT_EQ(c.transform().position(), Vec3(100, 0, 0.25f));
        EXPECT_TRUE(FoundAt(c, {100, 0}));
    }
}

TEST_F(LagCompensationTest, EveryTrackedObjectIsRewoundAndPutBackExactlyWhateverTheActionDoes) {
    LagCompensation& facility = Facility();
    GameObject& attacker = Character();
    GameObject& victim = Character();
    GameObject& leaving = Character();
    for (int k = 1; k <= 10; ++k)
        StepAt({&attacker, &victim, &leaving}, 0.1f * static_cast<float>(k) + 0.037f);
    GameObject& newcomer = Character({-7.3f, 2.9f});  // registered now: no history yet
    const std::vector<GameObject*> all{&attacker, &victim, &leaving, &newcomer};
    std::vector<Vec3> before;
    for (GameObject* g : all) {
        g->transform().SetPosition(g->transform().position() + Vec3(0.3f, 0.01f, 0));
        before.push_back(g->transform().position());
    }

    std::vector<Vec3> during;
    facility.RunInBacktrack(
        [&] {
            for (GameObject* g : all) during.push_back(g->transform().position());
            // The hit test's consequences may move, despawn or register objects.
            for (GameObject* g : all) g->transform().SetPosition(Vec3(55, 55, 1));
            leaving.GetComponent<NetworkObject>()->Despawn();
        },
        Ago(0.045));  // two steps back
    const float x8 = 0.1f * 8 + 0.037f;
    EXPECT_EQ(during[0], Vec3(x8, 0, 0));  // the attacker is rewound too
    EXPECT_EQ(during[1], Vec3(x8, 10, 0));
    EXPECT_EQ(during[2], Vec3(x8, 20, 0));
    EXPECT_EQ(during[3], before[3]);  // nothing to rewind to
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->transform().position(), before[i]) << i;
    EXPECT_FALSE(facility.IsTracked(leaving.transform()));
    EXPECT_EQ(facility.trackedCount(), 3u);
}

}  // namespace
