// The free-respawn mode across a dedicated server and its clients.
#include "match/players_spawn.h"

#include <gtest/gtest.h>

#include "character/health_state_manage.h"
#include "integration/match/match_fixture.h"
#include "items/item_manage.h"

using match::PlayersSpawn;
using matchtest::Match;
using nettest::Peer;
using platform::GameObject;

namespace {

// Runs the free-respawn mode on a small scene and checks what a death leads to. Kill deals 1000
// damage on the server; the tests then step the simulated clock and watch the mode's list of
// waiting client ids, the characters and the first client's kill feed. An id is in that list from
// the death until the respawn or until the player is found to have left. A client must be
// connected before KillFeedLines is read, because it looks at the first one.
struct Respawn : Match {
    Respawn() : Match("templates/match/test/respawn_scene.json") {}
    PlayersSpawn& mode() { return *(*server)->FindObjectOfType<PlayersSpawn>(); }
    void Kill(GameObject* victim, GameObject* killer) {
        OnServer([&] {
            victim->GetComponent<character::HealthStateManage>()->Hurt(killer, 1000, {0, 0}, {1, 0});
            return 0;
        });
    }
};

}  // namespace

TEST(PlayersSpawn, ADeadPlayerIsBackTwentySecondsLaterWithAFreshLoadout) {
    Respawn m;
    Peer& a = m.Connect();
    Peer& b = m.Connect();
    GameObject* first = m.CharacterOf(b);
    ASSERT_NE(first, nullptr);
    auto* inv = first->GetComponent<items::ItemManage>();
    EXPECT_EQ(inv->coldWeapon()->ItemType()->typeId, "ct_knife");
    EXPECT_EQ(inv->GetNadeCount(), 4);

    const int notices = m.KillFeedLines();
    ASSERT_GE(notices, 0);
    m.Kill(first, nullptr);  // no killer: nobody watched, no notice, still back
    const double t = m.h.now();
    m.Step();
    EXPECT_EQ(m.CharacterOf(b), nullptr);
    ASSERT_EQ(m.mode().respawnClientIds().size(), 1u);
    double back = -1;
    // Runs one second past the expected return, and keeps only the first time a character is seen.
    while (m.h.now() < t + 21) {
        m.Step();
        if (back < 0 && m.CharacterOf(b)) back = m.h.now();
    }
    ASSERT_GT(back, 0);
    // The return can be seen only on a step, so a whole frame is allowed on top of the small
    // margin.
    EXPECT_NEAR(back, t + 20, 0.02 + m.h.frameDt());
    EXPECT_TRUE(m.mode().respawnClientIds().empty());
    EXPECT_EQ(m.CharacterOf(b)->GetComponent<items::ItemManage>()->GetNadeCount(), 4);
    EXPECT_EQ(m.KillFeedLines(), notices);
    EXPECT_NE(m.CharacterOf(a), nullptr);
}

TEST(PlayersSpawn, AKillHealsAndGivesAGrenadeOnlyUpToThree) {
    Respawn m;
    Peer& a = m.Connect();
    Peer& b = m.Connect();
    GameObject* killer = m.CharacterOf(a);
    auto* inv = killer->GetComponent<items::ItemManage>();
    auto* health = killer->GetComponent<character::HealthStateManage>();
    // Throw two away: two left, a kill gives a third; with three, nothing more.
    m.OnServer([&] {
        // RemoveItemInHand acts on whatever is held, so a grenade has to be equipped first; from
        // four grenades the loop runs twice.
        while (inv->GetNadeCount() > 2) {
            inv->EquipItem(inv->nades().front());
            inv->RemoveItemInHand();
        }
        // Leaves 30 health, so the 100 expected after the kill proves a heal of at least 70.
        health->Hurt(nullptr, 70, {0, 0}, {1, 0});
        return 0;
    });
    ASSERT_EQ(inv->GetNadeCount(), 2);
    const int lines = m.KillFeedLines();
    m.Kill(m.CharacterOf(b), killer);
    m.Run(0.2);
    EXPECT_EQ(m.KillFeedLines(), lines + 1);
    EXPECT_EQ(inv->GetNadeCount(), 3);
    EXPECT_FLOAT_EQ(health->CurrentHealth(), 100);

    Peer& c = m.Connect();
    m.Kill(m.CharacterOf(c), killer);
    m.Step();
    EXPECT_EQ(inv->GetNadeCount(), 3);
}

TEST(PlayersSpawn, APendingPlayerWhoLeftIsDropped) {
    Respawn m;
    m.Connect();
    Peer& b = m.Connect();
    m.Kill(m.CharacterOf(b), nullptr);
    m.Step();
    m.Leave(b);
    // Leave has already run half a second, so this passes the twenty-second mark at which the
    // player would have come back.
    m.Run(20);
    EXPECT_TRUE(m.mode().respawnClientIds().empty());
    int characters = 0;
    for (auto* o : m.OnServer([&] { return (*m.server)->FindAllWithTag("Player"); }))
        characters += o->IsAlive();
    EXPECT_EQ(characters, 1);
}
