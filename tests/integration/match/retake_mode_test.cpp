// The retake rounds across a dedicated server and its clients.
#include "match/retake_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "character/bomb.h"
#include "character/gun_fire.h"
#include "character/health_state_manage.h"
#include "character/movement_control.h"
#include "integration/match/match_fixture.h"
#include "items/carried_items.h"
#include "items/item_manage.h"
#include "platform/core/layers.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/rigidbody2d.h"
#include "session/network_notices.h"
#include "session/player_info.h"

using common::Team;
using match::RetakeMode;
using matchtest::Match;
using nettest::Peer;
using platform::GameObject;
using State = RetakeMode::RoundState;

namespace {

// Plays whole retake rounds on a small scene and checks state, sides, loadouts, hints and what
// each client is told. A round moves from WarmUp through CountDown, RoundFreezing and Playing to
// RoundEnd, and the tests reach a state either by running the clock from the third connection or
// by calling InitRound on the server. The helpers read the server's world, while hints come from
// the first client. Characters are looked up again through the clients after a death or a new
// round, since the old pointer then no longer stands for the player.
struct Retake : Match {
    Retake() : Match("templates/match/test/retake_scene.json") {}
    RetakeMode& mode() { return *(*server)->FindObjectOfType<RetakeMode>(); }
    State state() { return mode().roundState(); }
    // The 1000 damage is far above full health, but a killer on the victim's side does nothing
    // during a round, where team damage is multiplied by 0. A null killer gets round that. The
    // direction decides where the body is pushed.
    void Kill(GameObject* victim, GameObject* killer = nullptr, common::Vec2 direction = {1, 0}) {
        ASSERT_NE(victim, nullptr);
        OnServer([&] {
            victim->GetComponent<character::HealthStateManage>()->Hurt(killer, 1000, {0, 0}, direction);
            return 0;
        });
    }
    // Reads the server's record, which is the one the mode deals sides on; a client without a
    // record counts as Team::None.
    Team SideOf(const Peer& c) {
        platform::World::Scope s(server->world());
        auto* record = session::PlayerInfo::GetPlayerInfo(c.clientId());
        return record ? record->teamSide.Value() : Team::None;
    }
    // Follows the order of connection and leaves out clients without a living character, so after
    // a death has been stepped, at(0) is the first survivor. The vector is a copy, so callers can
    // kill characters while looping over it.
    std::vector<GameObject*> Characters(Team team) {
        platform::World::Scope s(server->world());
        std::vector<GameObject*> out;
        for (Peer* c : clients) {
            GameObject* o = CharacterOf(*c);
            if (!o) continue;
            auto* record = session::PlayerInfo::GetPlayerInfo(c->clientId());
            if (record && record->teamSide.Value() == team) out.push_back(o);
        }
        return out;
    }
    // Starts rounds until one has the wanted economy state.
    void RoundWith(RetakeMode::EcoState eco) {
        // InitRound picks the economy itself, so the only way to a wanted one is to start rounds
        // again; the limit keeps a state that never comes from hanging the test.
        for (int i = 0; i < 60; ++i) {
            OnServer([&] {
                mode().InitRound();
                return 0;
            });
            Run(0.1);
            if (mode().ecoState() == eco) return;
        }
        FAIL() << "no round with that economy state";
    }
    // Gives main, second and melee weapon, then the grenades, such as "m4a4 usp ct_knife
    // [hegrenade,]", with "-" for an empty slot. The main weapon comes first so that tests can
    // compare just the start of the string.
    std::string InventoryOf(GameObject* character) {
        platform::World::Scope scope(server->world());
        auto* inv = character->GetComponent<items::ItemManage>();
        auto id = [](const items::ItemManage::ItemPtr& p) {
            return p ? p->ItemType()->typeId : std::string("-");
        };
        std::string s =
            id(inv->mainWeapon()) + " " + id(inv->secondWeapon()) + " " + id(inv->coldWeapon()) + " [";
        for (auto& n : inv->nades()) s += id(n) + ",";
        return s + "]";
    }
};

// Returns the first match only. The -1 for a missing text lies before every real time, so callers
// test for a value above 0.
double TimeOf(const std::vector<matchtest::Hint>& hints, const std::string& text) {
    for (auto& h : hints)
        if (h.text == text) return h.time;
    return -1;
}

}  // namespace

TEST(RetakeMode, TheThirdConnectionCountsDownThenTheFrozenRoundStartsWithHints) {
    Retake m;
    m.Connect();
    m.Connect();
    EXPECT_EQ(m.state(), State::WarmUp);
    EXPECT_NE(m.CharacterOf(*m.clients[0]), nullptr) << "warm-up characters at once";
    m.Connect();
    const double start = m.h.now();
    EXPECT_EQ(m.state(), State::CountDown);
    // Connect has already run 0.2 seconds of the countdown, so about 9.7 have passed here and the
    // state must not have changed yet.
    m.Run(9.5);
    EXPECT_EQ(m.state(), State::CountDown);
    // Once a second from 10 down; which second is skipped or repeated depends on where the ticks fall
    // against the halves (rounded to even).
    std::vector<int> counts;
    // The hints also hold other lines, so only those that begin with the countdown text are
    // parsed; rfind with position 0 matches at the start or not at all.
    for (auto& h : m.hints)
        if (h.text.rfind("热身倒计时：", 0) == 0)
            counts.push_back(std::stoi(h.text.substr(std::string("热身倒计时：").size())));
    ASSERT_GE(counts.size(), 8u);
    EXPECT_EQ(counts.front(), 10);
    EXPECT_LE(counts.back(), 1);
    // Read from the back the numbers must not fall, which means that shown in order they never
    // rise; a repeated second is still accepted.
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend()));
    m.Run(1.0);
    EXPECT_EQ(m.state(), State::RoundFreezing);
    // The round picks one of two sites, so either line may be the one shown; its time marks the
    // start of the freeze for the checks below.
    const double freeze =
        TimeOf(m.stays, "本局包点:A") > 0 ? TimeOf(m.stays, "本局包点:A") : TimeOf(m.stays, "本局包点:B");
    ASSERT_GT(freeze, 0) << "site line";
    // The start was noted about 0.2 seconds after the countdown began, so the difference comes out
    // near 9.8 and the tolerance has to cover that.
    EXPECT_NEAR(freeze - start, 10, 0.3);

    // Frozen, counted: three players give two counter-terrorists and one terrorist.
    EXPECT_EQ(m.mode().CounterTerroristsCount(), 2);
    EXPECT_EQ(m.mode().TerroristCount(), 1);
    for (Peer* c : m.clients) {
        GameObject* o = m.CharacterOf(*c);
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->GetComponent<character::MovementControl>()->freezingMove.Value());
        EXPECT_FALSE(o->GetComponent<character::GunFire>()->canFire.Value());
        EXPECT_EQ(o->GetComponent<character::HealthStateManage>()->sameTeamDamageCoefficient, 0);
    }
    ASSERT_NE(m.mode().bomb(), nullptr);
    EXPECT_EQ(m.mode().bomb()->stage(), character::Bomb::Stage::Start);

    // Brings the total to about 16 seconds after the third connection, one past the end of the
    // freeze at 15.
    m.Run(5.5);
    EXPECT_EQ(m.state(), State::Playing);
    std::vector<std::string> freezeHints;
    for (auto& h : m.hints)
        if (h.time > freeze) freezeHints.push_back(h.text);
    // The whole list is compared, so an extra, missing or reordered hint during the freeze fails.
    // The lines come two, three, four and five seconds into it.
    EXPECT_EQ(freezeHints, (std::vector<std::string>{"回合开始倒计时：3", "回合开始倒计时：2",
                                                     "回合开始倒计时：1", "回合开始！"}));
    EXPECT_NEAR(TimeOf(m.hints, "回合开始倒计时：3") - freeze, 2, 0.2);
    EXPECT_NEAR(TimeOf(m.hints, "回合开始！") - freeze, 5, 0.2);
    EXPECT_EQ(m.stays.back().text, "2 CT Vs 1 T");
    EXPECT_EQ(m.mode().bomb()->stage(), character::Bomb::Stage::Planted);
    for (Peer* c : m.clients) {
        GameObject* o = m.CharacterOf(*c);
        EXPECT_FALSE(o->GetComponent<character::MovementControl>()->freezingMove.Value());
        EXPECT_TRUE(o->GetComponent<character::GunFire>()->canFire.Value());
    }
}

TEST(RetakeMode, SidesByPlayerCountAtTheBombSite) {
    Retake m;
    m.OnServer([&] {
        // A minimum that is never reached keeps connections from starting a countdown, so the
        // rounds come only from the InitRound calls here.
        m.mode().minStartPlayerCount = 100;
        return 0;
    });
    // Indexed by n - 1: half the players rounded up are counter-terrorists, except that a lone
    // player is a terrorist. Five players give 3 against 2, four give 2 against 2.
    const int expectedCt[] = {0, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    for (int n = 1; n <= 10; ++n) {
        m.Connect();
        m.OnServer([&] {
            m.mode().InitRound();
            return 0;
        });
        m.Run(0.3);
        SCOPED_TRACE(n);
        EXPECT_EQ(m.mode().CounterTerroristsCount(), expectedCt[n - 1]);
        EXPECT_EQ(m.mode().TerroristCount(), n - expectedCt[n - 1]);
        EXPECT_EQ(static_cast<int>(m.Characters(Team::CounterTerrorists).size()), expectedCt[n - 1]);
        EXPECT_EQ(static_cast<int>(m.Characters(Team::Terrorist).size()), n - expectedCt[n - 1]);
        // Nobody shares a point, and one terrorist stands next to the bomb.
        std::set<std::pair<float, float>> spots;
        bool besideBomb = false;
        for (Peer* c : m.clients) {
            auto p = m.CharacterOf(*c)->transform().position();
            // The set merges equal positions, so its size equals n only when every character
            // stands on a point of its own.
            spots.insert({p.x, p.y});
            const common::Vec2 b = m.mode().bombSitePosition();
            // Any character may be the one at the bomb, so one match within the tolerance is
            // enough.
            besideBomb |= std::abs(p.x - b.x) < 1e-4 && std::abs(p.y - b.y) < 1e-4;
        }
        EXPECT_EQ(static_cast<int>(spots.size()), n);
        EXPECT_TRUE(besideBomb);
    }
    EXPECT_EQ(m.server->log().Count("ran out of points"), 0);
}

TEST(RetakeMode, LoadoutsByEconomyWithPreferredWeaponsAndTheirFallbacks) {
    Retake m;
    m.OnServer([&] {
        m.mode().minStartPlayerCount = 100;
        return 0;
    });
    Peer& a = m.Connect();
    Peer& b = m.Connect();
    // a prefers a pistol as main weapon (not a main weapon), b a grenade (not a gun).
    for (auto [peer, id] : {std::pair{&a, "deagle"}, std::pair{&b, "hegrenade"}}) {
        // A player's preferences are written on its own copy of the record, so its world has to be
        // current for ClientInstance to find it.
        platform::World::Scope s(peer->world());
        auto* record = session::PlayerInfo::ClientInstance();
        ASSERT_NE(record, nullptr);
        // Both sides get the same preference because sides are dealt again each round and the test
        // can't know which one will count.
        record->ctMainWeapon.SetValue(session::NetworkString{id});
        record->tMainWeapon.SetValue(session::NetworkString{id});
    }
    // Gives the preferences time to reach the server before a loadout is built from them.
    m.Run(0.3);

    m.RoundWith(RetakeMode::EcoState::Pistol);
    for (Peer* c : {&a, &b}) {
        GameObject* o = m.CharacterOf(*c);
        // Read after the round has been dealt; a side from an earlier round could name the wrong
        // pistol.
        const bool ct = m.SideOf(*c) == Team::CounterTerrorists;
        auto* inv = o->GetComponent<items::ItemManage>();
        EXPECT_EQ(inv->mainWeapon(), nullptr) << m.InventoryOf(o);
        EXPECT_EQ(inv->secondWeapon()->ItemType()->typeId, ct ? "usp" : "glock");
        EXPECT_EQ(inv->coldWeapon()->ItemType()->typeId, "ct_knife");
        EXPECT_LE(inv->nades().size(), 1u);
    }

    m.RoundWith(RetakeMode::EcoState::FullBuy);
    // Looked up after RoundWith, which may have gone through many rounds, each with characters of
    // its own.
    GameObject* oa = m.CharacterOf(a);
    GameObject* ob = m.CharacterOf(b);
    const bool bCt = m.SideOf(b) == Team::CounterTerrorists;
    // The pistol preference went to the second-weapon slot and the side's pistol replaced it.
    EXPECT_EQ(oa->GetComponent<items::ItemManage>()->mainWeapon(), nullptr) << m.InventoryOf(oa);
    // A grenade can't fill the main slot, so b falls back to its side's rifle; four letters are
    // compared because both names have four.
    EXPECT_EQ(m.InventoryOf(ob).substr(0, 4), bCt ? "m4a4" : "ak47") << m.InventoryOf(ob);
    const size_t nb = ob->GetComponent<items::ItemManage>()->nades().size();
    EXPECT_TRUE(nb >= 2 && nb <= 3) << m.InventoryOf(ob);

    m.RoundWith(RetakeMode::EcoState::ForceBuy);
    // The fallback here is the same for both sides, so no side is looked up.
    EXPECT_EQ(m.InventoryOf(m.CharacterOf(b)).substr(0, 3), "mp7");
}

TEST(RetakeMode, RoundEndsOnlyWhenCounterTerroristsAreGoneAndBodiesArePushed) {
    Retake m;
    for (int i = 0; i < 3; ++i) m.Connect();
    m.Run(16);
    ASSERT_EQ(m.state(), State::Playing);
    m.Kill(m.Characters(Team::Terrorist).at(0));
    m.Run(0.5);
    EXPECT_EQ(m.state(), State::Playing) << "all terrorists dead does not end the round";
    EXPECT_EQ(m.mode().TerroristCount(), 0);
    EXPECT_EQ(m.stays.back().text, "2 CT Vs 0 T");

    auto cts = m.Characters(Team::CounterTerrorists);
    ASSERT_EQ(cts.size(), 2u);
    // Kept from the living character so the body can be compared with the skin its player wore.
    const auto sprite = cts[0]->GetComponent<platform::SpriteRenderer>()->sprite;
    // Both are on one side, so the damage is 1000 times 0 and health stays at 100. The next call
    // repeats the hit without a killer and does kill.
    m.Kill(cts[0], cts[1], {0, 1});
    m.Step();
    EXPECT_FLOAT_EQ(cts[0]->GetComponent<character::HealthStateManage>()->CurrentHealth(), 100)
        << "no damage between teammates";
    m.Kill(cts[0], nullptr, {0, 1});
    m.Step();
    auto bodies = m.OnServer([&] { return (*m.server)->FindAllWithTag("Body"); });
    // One body is from the terrorist killed earlier and one from this kill, found in that order.
    ASSERT_EQ(bodies.size(), 2u);
    GameObject* body = bodies.back();
    EXPECT_EQ(bodies.front()->name, "TDiedBody");
    EXPECT_EQ(body->name, "CtDiedBody");
    EXPECT_EQ(body->GetComponent<platform::SpriteRenderer>()->sprite, sprite);
    m.Run(0.1);
    // The hit pointed straight up, so the body must move along y and hardly at all along x.
    const common::Vec2 v = body->GetComponent<platform::Rigidbody2D>()->velocity();
    EXPECT_GT(v.y, 0.1f);
    EXPECT_NEAR(v.x, 0, 1e-3);
    EXPECT_EQ(m.state(), State::Playing);

    // The first counter-terrorist is already gone from the list, so at(0) is the last one, whose
    // death ends the round.
    m.Kill(m.Characters(Team::CounterTerrorists).at(0));
    m.Run(0.5);
    EXPECT_EQ(m.state(), State::RoundEnd);
    EXPECT_TRUE(m.SawHint("恐怖分子获得胜利！"));
    EXPECT_EQ(m.mode().bomb()->stage(), character::Bomb::Stage::Start) << "the timer was stopped";
    // With the half second above, this is longer than the pause at the end of a round but shorter
    // than pause and freeze together.
    m.Run(5);
    EXPECT_EQ(m.state(), State::RoundFreezing);
    EXPECT_TRUE(m.OnServer([&] { return (*m.server)->FindAllWithTag("Body"); }).empty()) << "cleaned up";
}

TEST(RetakeMode, ANewcomerDuringTheFreezeWaitsAndOneLeavingDuringRoundEndStillGetsARound) {
    Retake m;
    for (int i = 0; i < 3; ++i) m.Connect();
    // About 11 seconds after the third connection the round is inside its freeze, which lasts from
    // 10 to 15.
    m.Run(11);
    ASSERT_EQ(m.state(), State::RoundFreezing);
    Peer& late = m.Connect();
    EXPECT_EQ(m.CharacterOf(late), nullptr);
    // The newcomer is counted as a player at once, though it gets no character until the next
    // round is dealt.
    EXPECT_EQ(m.mode().playerCount(), 4);
    m.Run(5);
    ASSERT_EQ(m.state(), State::Playing);
    EXPECT_EQ(m.CharacterOf(late), nullptr);
    for (GameObject* ct : m.Characters(Team::CounterTerrorists)) m.Kill(ct);
    m.Run(0.5);
    ASSERT_EQ(m.state(), State::RoundEnd);
    // Each Leave runs half a second, so both happen within the pause. They take four players down
    // to two, below the three that a countdown needs.
    m.Leave(*m.clients[0]);
    m.Leave(*m.clients[1]);
    EXPECT_EQ(m.mode().playerCount(), 2);
    m.Run(5);
    EXPECT_EQ(m.state(), State::RoundFreezing) << "the decision was taken when the round ended";
    EXPECT_NE(m.CharacterOf(late), nullptr);
    // Two players remain and both are dealt into the new round, the one who waited among them.
    EXPECT_EQ(m.mode().CounterTerroristsCount() + m.mode().TerroristCount(), 2);
}

TEST(RetakeMode, AWarmUpDecidedAtRoundEndStaysUntilTheNextConnection) {
    Retake m;
    for (int i = 0; i < 3; ++i) m.Connect();
    m.Run(16);
    ASSERT_EQ(m.state(), State::Playing);
    // A counter-terrorist leaves: two left, the round goes on.
    Peer* ctPeer = nullptr;
    for (Peer* c : m.clients)
        if (m.SideOf(*c) == Team::CounterTerrorists) ctPeer = c;
    // The peer stays in the clients list after leaving, which is why the loop further down asks
    // connected() first.
    m.Leave(*ctPeer);
    EXPECT_EQ(m.mode().CounterTerroristsCount(), 1);
    EXPECT_EQ(m.state(), State::Playing);
    for (GameObject* ct : m.Characters(Team::CounterTerrorists)) m.Kill(ct);
    m.Run(0.5);
    ASSERT_EQ(m.state(), State::RoundEnd);
    // Only two players were present when the round ended, so warm-up was already chosen; this
    // third one comes too late to change it.
    m.Connect();  // back at the minimum during the pause
    m.Run(5);
    EXPECT_EQ(m.state(), State::WarmUp);
    EXPECT_TRUE(m.SawHint("游戏将在凑齐3名玩家后开启"));
    // Longer than the ten-second countdown, so one that had started would show here as a later
    // state.
    m.Run(12);
    EXPECT_EQ(m.state(), State::WarmUp) << "no countdown without a new connection";
    for (Peer* c : m.clients)
        if (c->connected()) {
            EXPECT_NE(m.CharacterOf(*c), nullptr);
        }
    // Enough players were already present; it is the act of connecting that makes the mode check
    // the count and start.
    m.Connect();
    EXPECT_EQ(m.state(), State::CountDown);
}

TEST(RetakeMode, ARoundWithNobodyLeftGoesBackToWarmUp) {
    Retake m;
    for (int i = 0; i < 3; ++i) m.Connect();
    m.Run(16);
    ASSERT_EQ(m.state(), State::Playing);
    for (GameObject* ct : m.Characters(Team::CounterTerrorists)) m.Kill(ct);
    m.Run(0.5);
    ASSERT_EQ(m.state(), State::RoundEnd);
    // A new round was chosen with three players present, but nobody is left to deal into it when
    // the pause ends, so the mode returns to warm-up. With two left, as in the newcomer test, the
    // round is still played.
    for (Peer* c : m.clients) m.Leave(*c);
    m.Run(5);
    EXPECT_EQ(m.state(), State::WarmUp);
    EXPECT_EQ(m.mode().playerCount(), 0);
}

TEST(RetakeMode, WarmUpKillsRewardTheKillerAndRespawnAtOnce) {
    Retake m;
    Peer& a = m.Connect();
    Peer& b = m.Connect();
    GameObject* killer = m.CharacterOf(a);
    auto* inv = killer->GetComponent<items::ItemManage>();
    auto* health = killer->GetComponent<character::HealthStateManage>();
    EXPECT_EQ(health->sameTeamDamageCoefficient, 1);
    // Warm-up weapons vary: the main weapon is in hand if there is one, otherwise the second one.
    EXPECT_EQ(inv->mainWeapon() ? inv->mainWeapon() : inv->secondWeapon(), inv->ItemInHand())
        << m.InventoryOf(killer);
    EXPECT_EQ(inv->coldWeapon()->ItemType()->typeId, "pickaxe");
    auto* gun = dynamic_cast<items::carried::Gun*>(inv->ItemInHand().get());
    ASSERT_NE(gun, nullptr);
    m.OnServer([&] {
        // Health goes from 100 to 40 and the gun to a single round with no reserve, so whatever is
        // there after the kill came from the reward.
        health->Hurt(nullptr, 60, {0, 0}, {1, 0});
        gun->SetAmmoLeft(1);
        gun->SetBackupAmmoLeft(0);
        return 0;
    });
    EXPECT_FLOAT_EQ(health->CurrentHealth(), 40);
    GameObject* victim = m.CharacterOf(b);
    m.Kill(victim, killer);
    m.Step();
    // The reward is 50 health: 40 becomes 90 here, and further down 90 - 60 + 50 gives 80.
    EXPECT_FLOAT_EQ(health->CurrentHealth(), 90);
    EXPECT_EQ(gun->AmmoLeft(), gun->GunType().ammoPerClip);
    EXPECT_NE(m.CharacterOf(b), nullptr);
    EXPECT_NE(m.CharacterOf(b), victim) << "a fresh character at once";
    EXPECT_NE(m.OnServer([&] { return (*m.server)->FindByName("RespawnSound"); }), nullptr);

    // With the melee weapon in hand only the health comes back.
    m.OnServer([&] {
        // The ammunition goes to the gun in hand, so putting it away must leave the single round
        // set below untouched.
        inv->EquipItem(inv->coldWeapon());
        health->Hurt(nullptr, 60, {0, 0}, {1, 0});
        gun->SetAmmoLeft(1);
        return 0;
    });
    m.Kill(m.CharacterOf(b), killer);
    m.Step();
    EXPECT_FLOAT_EQ(health->CurrentHealth(), 80);
    EXPECT_EQ(gun->AmmoLeft(), 1);
    // Warm-up characters belong to no side's count, so kills there can't end a round.
    EXPECT_EQ(m.mode().CounterTerroristsCount() + m.mode().TerroristCount(), 0);
}

TEST(RetakeMode, AMissingBindInWarmUpPointsTheCameraAtTheOrigin) {
    Retake m;
    Peer& a = m.Connect();
    m.OnServer([&] {
        // Raises the server's event directly, in place of a client that really lacks a binding;
        // the run below carries the answer to that client.
        session::NetworkHelper::Instance()->onClientMissingBind.Raise(a.clientId());
        return 0;
    });
    m.Run(0.3);
    // Instance depends on the current world, and the camera in question is the client's own.
    platform::World::Scope s(a.world());
    auto* control = session::ClientCameraControl::Instance();
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->visibilityPoint(), nullptr);
    const auto p = control->visibilityPoint()->transform().position();
    EXPECT_NEAR(p.x, 0, 1e-5);
    EXPECT_NEAR(p.y, 0, 1e-5);
}

TEST(RetakeMode, ALoneTerroristPlaysUntilTheBombExplodesAndADefuseIsACounterTerroristWin) {
    Retake m;
    m.OnServer([&] {
        // A single connection is now enough for a countdown, and a lone player is always dealt as
        // a terrorist.
        m.mode().minStartPlayerCount = 1;
        return 0;
    });
    Peer& a = m.Connect();
    m.Run(16);
    ASSERT_EQ(m.state(), State::Playing) << "no counter-terrorist does not end a frozen round";
    EXPECT_EQ(m.SideOf(a), Team::Terrorist);
    EXPECT_EQ(m.stays.back().text, "0 CT Vs 1 T");
    // The bomb was planted when play began, a little before this point, so its full time plus the
    // delay and half a second is sure to pass the explosion.
    m.Run(m.mode().bomb()->countDownTime + m.mode().bomb()->launchDelay + 0.5);
    EXPECT_EQ(m.state(), State::RoundEnd);
    EXPECT_TRUE(m.SawHint("恐怖分子获得胜利！"));

    // Covers the pause after the first round and the freeze of the second, again with one player.
    m.Run(16);
    ASSERT_EQ(m.state(), State::Playing);
    m.OnServer([&] {
        m.mode().bomb()->Defused();
        return 0;
    });
    m.Run(0.3);
    EXPECT_EQ(m.state(), State::RoundEnd);
    EXPECT_TRUE(m.SawHint("反恐精英获得胜利！"));
}

TEST(RetakeMode, WithTwoPlayersEitherOneCarriesTheBomb) {
    Retake m;
    m.OnServer([&] {
        m.mode().minStartPlayerCount = 100;
        return 0;
    });
    Peer& a = m.Connect();
    m.Connect();
    int aTerrorist = 0;
    const int rounds = 40;
    for (int i = 0; i < rounds; ++i) {
        m.OnServer([&] {
            m.mode().InitRound();
            return 0;
        });
        m.Run(0.05);
        EXPECT_EQ(m.mode().CounterTerroristsCount(), 1);
        aTerrorist += m.SideOf(a) == Team::Terrorist;
    }
    // Even odds over 40 rounds give 20 on average with a standard deviation of about 3.2, so the
    // accepted 9 to 31 fails by chance only rarely, while a fixed choice gives 0 or 40.
    EXPECT_GT(aTerrorist, 8);
    EXPECT_LT(aTerrorist, 32);
}

TEST(RetakeMode, AGroupThatRunsOutOfPointsReusesOneOfItsPointsWithAWarning) {
    Retake m;
    m.OnServer([&] {
        m.mode().minStartPlayerCount = 100;
        return 0;
    });
    Peer& a = m.Connect();
    auto* site = m.OnServer([&] { return m.mode().retakeSpawnPoints->transform().GetChild(0); });
    const auto group = RetakeMode::GetSpawnPoints(site->Find("T"));
    std::vector<platform::Transform*> none;
    // The empty list stands for the points still free and the full group for those to reuse, so
    // the shortage happens on the first character.
    GameObject* o =
        m.OnServer([&] { return m.mode().SpawnRetakeCharacter(a.clientId(), Team::Terrorist, none, group); });
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(m.server->log().Count("ran out of points"), 1);
    const auto p = o->transform().position();
    // The reused point is not fixed, so a match with any point of the group is accepted.
    EXPECT_TRUE(std::any_of(group.begin(), group.end(), [&](platform::Transform* t) {
        return std::abs(t->position().x - p.x) < 1e-5 && std::abs(t->position().y - p.y) < 1e-5;
    }));
    EXPECT_EQ(m.mode().TerroristCount(), 1);
}

TEST(RetakeMode, ARoundStartTellsNobodyWhereAnEnemyItCannotSeeAppears) {
    Retake m;
    m.OnServer([&] {
        m.mode().minStartPlayerCount = 100;
        // A wall between the counter-terrorists' points and the terrorists' and the bomb's, at both
        // sites, on the server only: only its sight lines count.
        auto& wall = (*m.server)->CreateObject("Wall");
        wall.layer = platform::Layers::Walls;
        wall.transform().SetPosition(common::Vec2{15, -2});
        wall.AddComponent<platform::BoxCollider2D>().SetSize({60, 0.2f});
        return 0;
    });
    // Four players make two against two, so each viewer has one mate and two enemies to check.
    for (int i = 0; i < 4; ++i) m.Connect();
    // Two rounds: the first from warm-up, the second with the last round's characters still there
    // as the sides are dealt again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        m.OnServer([&] {
            m.mode().InitRound();
            return 0;
        });
        m.Run(0.5);
        for (Peer* viewer : m.clients)
            for (Peer* owner : m.clients) {
                if (owner == viewer) continue;
                GameObject* onServer = m.CharacterOf(*owner);
                ASSERT_NE(onServer, nullptr);
                // A network object has the same id on every peer, so the server's id finds the
                // viewer's copy. The copy must exist even for a hidden enemy; only its place is
                // held back.
                platform::NetworkObject* copy =
                    viewer->Find(onServer->GetComponent<platform::NetworkObject>()->NetworkObjectId());
                ASSERT_NE(copy, nullptr);
                const bool mates = m.SideOf(*viewer) == m.SideOf(*owner);
                const auto at = onServer->transform().position();
                const auto drawn = copy->transform().position();
                EXPECT_EQ(copy->gameObject().activeSelf(), mates)
                    << viewer->clientId() << " sees " << owner->clientId();
                // Not told its place (the made-up one may happen to be the same: the bomb's point A).
                EXPECT_EQ(viewer->net().PoseWithheld(*copy), !mates);
                if (mates) {
                    // Mates are compared with a tolerance because the client's copy need not match
                    // the server's position exactly.
                    EXPECT_LT(std::hypot(at.x - drawn.x, at.y - drawn.y), 0.05f);
                }
            }
    }
}
