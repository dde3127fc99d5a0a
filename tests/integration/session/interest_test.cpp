// Who receives an enemy's pose: nobody behind a wall from it, a client the moment it steps into
// sight (drawn where it is, not slid from where it was), teammates always, a dead player what its
// living teammates may see; a sound reaches those within hearing distance and no one beyond; a hit
// on a hidden enemy tells nobody who could neither see nor hear it where it was hit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "character/gun_fire.h"
#include "character/health_state_manage.h"
#include "common/curve.h"
#include "integration/harness/harness.h"
#include "integration/presentation/session_game.h"
#include "items/nade.h"
#include "platform/core/game_object.h"
#include "platform/core/layers.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/physics_scene.h"
#include "presentation/player_binder.h"
#include "session/sight_interest.h"

using common::Team;
using common::Vec2;
using nettest::Peer;
using platform::World;

namespace {

struct Match : presentationtest::WalledSessionGame {
    std::map<Peer*, uint64_t> characterOf;

    Match() : WalledSessionGame(4) {}
    void Spawn(Peer& owner, Vec2 at, const char* path = "templates/test/interest_character.json") {
        World::Scope s(server->world());
        auto& o = (*server)->Instantiate(path);
        o.transform().SetPosition(at);
        auto* no = o.GetComponent<platform::NetworkObject>();
        no->SpawnAsPlayerObject(owner.clientId());
        characterOf[&owner] = no->NetworkObjectId();
    }
    // Where `viewer` draws the character of `owner`.
    Vec2 Seen(Peer& viewer, Peer& owner) {
        return viewer.Find(characterOf.at(&owner))->transform().position().xy();
    }
    // Whether `viewer` was told where the character of `owner` is (one spawned out of its sight is
    // kept inactive at a made-up place until its first pose).
    bool Placed(Peer& viewer, Peer& owner) {
        return viewer.Find(characterOf.at(&owner))->gameObject().activeSelf() &&
               !viewer->Get<platform::NetworkManager>().PoseWithheld(*viewer.Find(characterOf.at(&owner)));
    }
    platform::Transform& Own(Peer& owner) { return owner.Find(characterOf.at(&owner))->transform(); }
    Vec2 OnServer(Peer& owner) { return server->Find(characterOf.at(&owner))->transform().position().xy(); }
};

}  // namespace

TEST(SightInterest, WallsHideEnemiesFromTheSideAndItsWatchersTeammatesSeeAllAndSightDrawsAtOnce) {
    Match m;
    Peer &a = *m.clients[0], &b = *m.clients[1], &watcher = *m.clients[2], &mate = *m.clients[3];
    m.SetTeam(a, Team::Terrorist);
    m.SetTeam(watcher, Team::Terrorist);  // dead: no character, watches a
    m.SetTeam(b, Team::CounterTerrorists);
    m.SetTeam(mate, Team::CounterTerrorists);
    m.Spawn(a, {-3, 0});
    m.Spawn(b, {3, 0});
    m.Spawn(mate, {40, 0});
    ASSERT_TRUE(m.h.RunUntil([&] {
        return a.Find(m.characterOf[&b]) && watcher.Find(m.characterOf[&b]) && mate.Find(m.characterOf[&b]);
    }));
    m.h.Advance(0.5);

    // b came in behind the wall: a and the one watching a were not even told where it spawned, and
    // while it walks up and down there they never get a pose of it; its teammate follows every step.
    const Vec2 madeUp = m.Seen(a, b);
    EXPECT_GT(Distance(madeUp, {3, 0}), 2.0f);
    EXPECT_TRUE(m.Placed(mate, b));
    int mateFrames = 0;
    Vec2 mateSaw = m.Seen(mate, b);
    for (int i = 1; i <= 120; ++i) {
        m.Own(b).SetPosition(Vec2{3, 4.0f * std::sin(static_cast<float>(i) * 0.02f)});
        m.h.Step();
        for (Peer* p : {&a, &watcher}) {
            EXPECT_FALSE(m.Placed(*p, b));
            EXPECT_EQ(m.Seen(*p, b), madeUp);
        }
        mateFrames += m.Seen(mate, b) != mateSaw;
        mateSaw = m.Seen(mate, b);
    }
    EXPECT_GT(mateFrames, 90);
    EXPECT_LT(Distance(mateSaw, m.OnServer(b)), 1.0f);

    // b goes around the wall's end into a's sight: the first frame a draws it at all, it is where
    // the server has it, not on the way from the made-up place.
    m.Own(b).SetPosition(Vec2{3, 0});
    m.h.Advance(0.3);
    auto* interest = session::SightInterest::Of(m.server->world());
    ASSERT_NE(interest, nullptr);
    double judgedAt = -1, drawnAt = -1;
    for (int i = 0; i < 400 && drawnAt < 0; ++i) {
        m.Own(b).SetPosition(Vec2{3, std::min(16.0f, 0.05f * static_cast<float>(i))});
        m.h.Step();
        if (judgedAt < 0) {
            World::Scope s(m.server->world());
            if (interest->Relevant(a.clientId(), *m.server->Find(m.characterOf[&b]), nullptr))
                judgedAt = m.h.network().now();
        }
        if (!m.Placed(a, b)) {
            EXPECT_EQ(m.Seen(a, b), madeUp);
            continue;
        }
        drawnAt = m.h.network().now();
        EXPECT_GT(m.Seen(a, b).y, 8);
        EXPECT_LT(Distance(m.Seen(a, b), m.OnServer(b)), 1.0f);
    }
    ASSERT_GE(judgedAt, 0);
    ASSERT_GE(drawnAt, 0);
    // Drawn the frame its pose arrives: the next tick, the link's 80 ± 10 ms and a frame.
    EXPECT_LE(drawnAt - judgedAt, 1.0 / 30 + 0.09 + 1.5 / 60);
    m.h.Advance(0.3);
    EXPECT_LT(Distance(m.Seen(watcher, b), m.OnServer(b)), 0.5f);
}

TEST(SightInterest, ASoundReachesThoseWithinHearingAndPlacesItsMakerForThem) {
    Match m;
    Peer &a = *m.clients[0], &b = *m.clients[1], &watcher = *m.clients[2], &far = *m.clients[3];
    m.SetTeam(a, Team::Terrorist);
    m.SetTeam(watcher, Team::Terrorist);
    m.SetTeam(b, Team::CounterTerrorists);
    m.SetTeam(far, Team::Terrorist);
    m.Spawn(a, {-3, 0});
    m.Spawn(b, {3, 0});
    m.Spawn(far, {-60, 0});
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(m.characterOf[&b]) && far.Find(m.characterOf[&b]); }));
    m.Own(b).SetPosition(Vec2{3, 2});
    m.h.Advance(0.5);
    ASSERT_FALSE(m.Placed(a, b));

    std::vector<uint64_t> audience;
    {
        World::Scope s(m.server->world());
        audience = session::SightInterest::Of(m.server->world())
                       ->Audience(*m.server->Find(m.characterOf[&b]), m.OnServer(b));
    }
    std::sort(audience.begin(), audience.end());
    // a hears it behind the wall, and so does the one watching a; far is beyond hearing distance.
    std::vector<uint64_t> expected{a.clientId(), b.clientId(), watcher.clientId()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(audience, expected);
    // Those who heard it get its maker's pose, so the sound plays where it was made.
    m.h.Advance(0.3);
    EXPECT_TRUE(m.Placed(a, b));
    EXPECT_EQ(m.Seen(a, b), Vec2(3, 2));
    EXPECT_FALSE(m.Placed(far, b));

    // A sound away from its maker (b's grenade bouncing near far): heard around it, not around b,
    // and it puts b nowhere.
    m.h.Advance(0.7);
    {
        World::Scope s(m.server->world());
        audience = session::SightInterest::Of(m.server->world())->Hearers(b.clientId(), {-58, 30});
    }
    std::sort(audience.begin(), audience.end());
    expected = {b.clientId(), watcher.clientId(), far.clientId()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(audience, expected);
    m.Own(b).SetPosition(Vec2{3, 2.5f});
    m.h.Advance(0.3);
    EXPECT_FALSE(m.Placed(far, b));
}

TEST(SightInterest, AShotsPathReachesTheViewsItCrossesFromWhereItEntersThem) {
    Match m;
    Peer& a = *m.clients[0];
    m.SetTeam(a, Team::Terrorist);
    m.Spawn(a, {-3, 0});
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(m.characterOf[&a]) != nullptr; }));
    auto* interest = session::SightInterest::Of(m.server->world());
    ASSERT_NE(interest, nullptr);
    const float reach = interest->viewReach + interest->margin;
    struct Case {
        Vec2 from, to;
        bool crosses;
        Vec2 entry;
    };
    const Case cases[] = {
        {{100, 0}, {70, 0}, false, {}},              // stops short of the view
        {{100, 0}, {0, 0}, true, {-3 + reach, 0}},   // comes in from outside: starts at the edge
        {{100, 70}, {100, -70}, false, {}},          // passes by
        {{0, 0}, {10, 0}, true, {0, 0}},             // starts inside the view
        {{-3, 100}, {-3, -100}, true, {-3, reach}},  // straight through
    };
    for (const Case& c : cases) {
        World::Scope s(m.server->world());
        bool found = false;
        for (auto& [id, entry] : interest->ViewsCrossed(c.from, c.to, {})) {
            if (id != a.clientId()) continue;
            found = true;
            EXPECT_LT(Distance(entry, c.entry), 1e-3f) << c.from.x << "," << c.from.y;
        }
        EXPECT_EQ(found, c.crosses) << c.from.x << "," << c.from.y;
        // Those that hear or see the shot get it whole, not the tracer alone.
        for (auto& [id, entry] : interest->ViewsCrossed(c.from, c.to, {a.clientId()}))
            EXPECT_NE(id, a.clientId());
    }
}

TEST(SightInterest, AHitReachesThoseWhoSeeOrHearItTheAttackerAndTheVictimsTeamOnly) {
    Match m;
    Peer &b = *m.clients[0], &hidden = *m.clients[1], &seeing = *m.clients[2], &mate = *m.clients[3];
    m.SetTeam(b, Team::CounterTerrorists);
    m.SetTeam(mate, Team::CounterTerrorists);  // dead, far off: watches b
    m.SetTeam(hidden, Team::Terrorist);
    m.SetTeam(seeing, Team::Terrorist);
    m.Spawn(b, {3, 0});
    m.Spawn(hidden, {-50, 0});  // behind the wall and beyond hearing
    m.Spawn(seeing, {3, 55});   // beyond hearing, in plain sight
    ASSERT_TRUE(m.h.RunUntil([&] {
        for (Peer* p : m.clients)
            if (!p->Find(m.characterOf[&b])) return false;
        return true;
    }));
    m.h.Advance(0.5);

    // Hurt messages of b each client's copy of b receives: health changes and hit effects.
    std::map<Peer*, std::pair<int, int>> got;
    for (Peer* p : m.clients) {
        auto* h = p->Find(m.characterOf[&b])->GetComponent<character::HealthStateManage>();
        ASSERT_NE(h, nullptr);
        h->onHurt.Add([&got, p](character::HealthStateManage*, float) { ++got[p].first; });
        h->onHurtClientEffectSide.Add([&got, p](Vec2, float) { ++got[p].second; });
    }
    auto hit = [&](Peer& attacker) {
        got.clear();
        {
            World::Scope s(m.server->world());
            auto* victim = m.server->Find(m.characterOf[&b]);
            victim->GetComponent<character::HealthStateManage>()->Hurt(
                &m.server->Find(m.characterOf[&attacker])->gameObject(), 10, {3, 0.2f}, {0, -1});
        }
        m.h.Advance(0.5);
    };
    struct Case {
        Peer* attacker;
        std::map<Peer*, std::pair<int, int>> expected;
    };
    const Case cases[] = {
        // The one who sees it shoots: the hidden one learns nothing.
        {&seeing, {{&b, {1, 1}}, {&seeing, {1, 1}}, {&mate, {1, 1}}}},
        // The hidden one shoots blind: it is told of its own hit.
        {&hidden, {{&b, {1, 1}}, {&hidden, {1, 1}}, {&seeing, {1, 1}}, {&mate, {1, 1}}}},
    };
    for (const Case& c : cases) {
        hit(*c.attacker);
        for (Peer* p : m.clients) {
            auto it = c.expected.find(p);
            EXPECT_EQ(got[p], it == c.expected.end() ? std::make_pair(0, 0) : it->second)
                << "client " << p->clientId() << ", attacker " << c.attacker->clientId();
        }
    }
}

TEST(SightInterest, ACharacterSpawnedOutOfSightIsInertUntilPlacedAndMayBeShotDieOrGoMeanwhile) {
    Match m;
    Peer &a = *m.clients[0], &b = *m.clients[1], &c = *m.clients[2], &mate = *m.clients[3];
    m.SetTeam(a, Team::Terrorist);
    m.SetTeam(b, Team::CounterTerrorists);
    m.SetTeam(c, Team::CounterTerrorists);
    m.SetTeam(mate, Team::Terrorist);
    m.Spawn(a, {-3, 0});
    m.Spawn(mate, {-3, 20});
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(m.characterOf[&mate]) != nullptr; }));
    m.h.Advance(0.3);
    m.Spawn(b, {3, 1}, "templates/test/gun_character.json");
    m.Spawn(c, {5, -3});
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(m.characterOf[&b]) && a.Find(m.characterOf[&c]); }));
    m.h.Advance(0.3);
    // The side's teammate in sight of them is told where they are, a behind the wall is not: there
    // is nothing of them on a's screen, in its ears or in its way.
    EXPECT_TRUE(m.Placed(mate, b));
    EXPECT_LT(Distance(m.Seen(mate, c), {5, -3}), 0.05f);
    const auto players = platform::LayerMask::Of(platform::Layers::Players);
    for (Peer* enemy : {&b, &c}) {
        EXPECT_FALSE(m.Placed(a, *enemy));
        EXPECT_GT(Distance(m.Seen(a, *enemy), m.OnServer(*enemy)), 2.0f);
        World::Scope s(a.world());
        EXPECT_EQ(a->Get<platform::PhysicsScene>().OverlapPoint(m.Seen(a, *enemy), players), nullptr);
    }

    // b fires and a hears it (as the shot's audience would): b is shown where it fired, not at the
    // made-up place, until its poses come.
    {
        World::Scope s(m.server->world());
        auto* gun = m.server->Find(m.characterOf[&b])->gameObject().GetComponent<character::GunFire>();
        gun->FireEffectClientRpc(Vec2{3, 1.2f}, Vec2{0, 1}, platform::ClientRpcParams{{a.clientId()}});
    }
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(m.characterOf[&b])->gameObject().activeSelf(); }));
    for (int i = 0; i < 10; ++i) {
        EXPECT_LT(Distance(m.Seen(a, b), {3, 1.2f}), 0.05f);
        m.h.Step();
    }
    // b has gone on into a's sight: its first pose replaces where the shot showed it, no slide.
    bool moved = false;
    for (int i = 0; i < 400 && !moved; ++i) {
        m.Own(b).SetPosition(Vec2{3, std::min(14.0f, 1 + 0.05f * static_cast<float>(i))});
        m.h.Step();
        if (Distance(m.Seen(a, b), {3, 1.2f}) < 0.05f) continue;
        moved = true;
        EXPECT_GT(m.Seen(a, b).y, 6);
        EXPECT_LT(Distance(m.Seen(a, b), m.OnServer(b)), 1.0f);
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(m.Placed(a, b));

    // c is killed and goes while a still has no place for it: its copy goes with it.
    const uint64_t cId = m.characterOf[&c];
    {
        World::Scope s(m.server->world());
        platform::NetworkObject* onServer = m.server->Find(cId);
        onServer->GetComponent<character::HealthStateManage>()->Hurt(nullptr, 200, {5, -3}, {0, 1});
        m.h.Step();
        onServer->Despawn();
    }
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(cId) == nullptr && mate.Find(cId) == nullptr; }));
    m.h.Advance(0.3);
    EXPECT_TRUE(a.connected());
}

TEST(SightInterest, ACharacterWhoseWholePoseWasLostIsPlacedByItsNextSampleWithAPlace) {
    Match m;
    Peer &a = *m.clients[0], &b = *m.clients[1];
    m.SetTeam(a, Team::Terrorist);
    m.SetTeam(b, Team::CounterTerrorists);
    m.Spawn(a, {-3, 0});
    m.h.Advance(0.2);
    m.Spawn(b, {3, 0});
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(m.characterOf[&b]) != nullptr; }));
    m.h.Advance(0.3);
    ASSERT_FALSE(m.Placed(a, b));
    auto* interest = session::SightInterest::Of(m.server->world());
    float y = 0;
    auto walk = [&] {
        y = std::min(16.0f, y + 0.05f);
        m.Own(b).SetPosition(Vec2{3, y});
        m.h.Step();
    };
    // b walks into a's sight, and everything sent to the clients just then is lost: the whole
    // poses of its coming into interest among it.
    m.h.network().SetConditions({.latency = 0.08, .jitter = 0.01},
                                {.latency = 0.08, .jitter = 0.01, .loss = 1});
    bool judged = false;
    while (!judged && y < 16) {
        walk();
        World::Scope s(m.server->world());
        judged = interest->Relevant(a.clientId(), *m.server->Find(m.characterOf[&b]), nullptr);
    }
    ASSERT_TRUE(judged);
    for (int i = 0; i < 8; ++i) walk();
    m.h.network().SetConditions({.latency = 0.08, .jitter = 0.01});
    EXPECT_FALSE(m.Placed(a, b));
    // It walks on: the next of its samples that carries a place places it, where it is.
    for (int i = 0; i < 30 && !m.Placed(a, b); ++i) walk();
    ASSERT_TRUE(m.Placed(a, b));
    EXPECT_LT(Distance(m.Seen(a, b), m.OnServer(b)), 1.0f);
}

TEST(SightInterest, AWatcherIsNeverBoundToACharacterItHasNoPlaceFor) {
    Match m;
    Peer &a = *m.clients[0], &b = *m.clients[1], &watcher = *m.clients[2];
    m.SetTeam(a, Team::Terrorist);
    m.SetTeam(watcher, Team::Terrorist);  // no character: watches a
    m.SetTeam(b, Team::CounterTerrorists);
    // Both at once, b first, with nothing bound on the watcher yet: neither comes with its place
    // (the watcher has no character), and only a is placed, by the next tick.
    m.Spawn(b, {3, 0}, "templates/match/test/round_character.json");
    m.Spawn(a, {-3, 0}, "templates/match/test/round_character.json");
    ASSERT_TRUE(
        m.h.RunUntil([&] { return watcher.Find(m.characterOf[&a]) && watcher.Find(m.characterOf[&b]); }));
    for (int i = 0; i < 30; ++i) {
        m.h.Step();
        World::Scope s(watcher.world());
        EXPECT_NE(presentation::PlayerBinder::BoundPlayer(), &watcher.Find(m.characterOf[&b])->gameObject());
    }
    World::Scope s(watcher.world());
    EXPECT_FALSE(m.Placed(watcher, b));
    EXPECT_EQ(presentation::PlayerBinder::BoundPlayer(), &watcher.Find(m.characterOf[&a])->gameObject());
}

namespace {

constexpr const char* kGrenade = "templates/test/nade_probe_grenade.json";

// A grenade of `thrower` made on the server at `at`, flying along `rotation` at `speed`.
uint64_t Throw(Match& m, Peer& thrower, Vec2 at, float rotation, float speed) {
    World::Scope s(m.server->world());
    platform::GameObject& g = (*m.server)->Instantiate(kGrenade, {at.x, at.y, 0}, rotation);
    auto& n = *g.GetComponent<items::Nade>();
    n.speedCurve = common::Curve::Flat({{0, speed}, {30, speed}});
    n.sizeCurve = common::Curve::Flat({{0, 1}});
    n.contactFilter =
        platform::ContactFilter2D::ForLayers(platform::LayerMask::Of(platform::Layers::Walls), false);
    auto* no = g.GetComponent<platform::NetworkObject>();
    session::SightInterest::FollowIn(m.server->world(), *no, thrower.clientId());
    no->SpawnWithOwnership(thrower.clientId());
    return no->NetworkObjectId();
}

bool Withheld(Peer& p, uint64_t id) {
    return p->Get<platform::NetworkManager>().PoseWithheld(*p.Find(id));
}

}  // namespace

TEST(SightInterest, AGrenadeOutOfSightComesWithoutItsPlaceAndIsDrawnWhereItIsOnceSeenOrHeard) {
    Match m;
    Peer &a = *m.clients[0], &b = *m.clients[1], &mate = *m.clients[2];
    m.SetTeam(a, Team::Terrorist);
    m.SetTeam(b, Team::CounterTerrorists);
    m.SetTeam(mate, Team::CounterTerrorists);
    m.Spawn(a, {-3, 0});
    m.Spawn(b, {3, 0});
    m.Spawn(mate, {40, 0});
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(m.characterOf[&b]) && mate.Find(m.characterOf[&b]); }));
    m.h.Advance(0.3);

    // b throws up along its side of the wall, past its end into a's sight.
    const uint64_t id = Throw(m, b, {3, 1}, 0, 4);
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(id) && mate.Find(id); }));
    platform::GameObject& onA = a.Find(id)->gameObject();
    const Vec2 madeUp = onA.transform().position().xy();
    EXPECT_TRUE(Withheld(a, id));
    EXPECT_FALSE(onA.activeSelf());
    EXPECT_GT(Distance(madeUp, {3, 1}), 2.0f);
    EXPECT_FALSE(Withheld(mate, id));
    EXPECT_TRUE(mate.Find(id)->gameObject().activeSelf());

    auto onServer = [&] { return m.server->Find(id)->transform().position().xy(); };
    Vec2 firstDrawn{};
    bool drawn = false;
    for (int i = 0; i < 600 && !drawn; ++i) {
        m.h.Step();
        if (!onA.activeSelf()) {
            // No pose of it while a may not see it: it stays where nothing is drawn.
            EXPECT_EQ(onA.transform().position().xy(), madeUp);
            continue;
        }
        drawn = true;
        firstDrawn = onA.transform().position().xy();
        // Where the server has it (a tick and the link behind), not on its way from the thrower.
        EXPECT_LT(Distance(firstDrawn, onServer()), 1.0f);
        EXPECT_GT(firstDrawn.y, 8);
    }
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(Withheld(a, id));
    EXPECT_LT(Distance(mate.Find(id)->transform().position().xy(), onServer()), 1.0f);

    // A grenade a cannot see but hears bounce: shown where it bounced, never at the made-up place.
    const uint64_t still = Throw(m, b, {3, -2}, 0, 0);
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(still) != nullptr; }));
    m.h.Advance(0.3);
    platform::GameObject& heard = a.Find(still)->gameObject();
    ASSERT_FALSE(heard.activeSelf());
    {
        World::Scope s(m.server->world());
        auto* nade = m.server->Find(still)->gameObject().GetComponent<items::Nade>();
        session::SightInterest::SendToHearers(*nade, nade->HitSoundPlayClientRpc, b.clientId(), Vec2{3, -2},
                                              false, Vec2{3, -2});
    }
    ASSERT_TRUE(m.h.RunUntil([&] { return heard.activeSelf(); }));
    for (int i = 0; i < 30; ++i) {
        EXPECT_LT(Distance(heard.transform().position().xy(), {3, -2}), 0.05f);
        m.h.Step();
    }
    EXPECT_FALSE(Withheld(a, still));
}

TEST(SightInterest, ARespawnSoundPlaysOnlyForThoseWhoMaySeeOrHearWhereTheCharacterAppears) {
    Match m;
    Peer &a = *m.clients[0], &b = *m.clients[1], &far = *m.clients[2], &mate = *m.clients[3];
    m.SetTeam(a, Team::Terrorist);
    m.SetTeam(far, Team::Terrorist);
    m.SetTeam(b, Team::CounterTerrorists);
    m.SetTeam(mate, Team::CounterTerrorists);
    m.Spawn(a, {-3, 0});     // behind the wall, within hearing
    m.Spawn(far, {-60, 0});  // behind the wall, beyond hearing
    m.Spawn(mate, {40, 30});
    ASSERT_TRUE(m.h.RunUntil([&] { return far.Find(m.characterOf[&a]) != nullptr; }));
    m.h.Advance(0.3);
    uint64_t id = 0;
    {
        World::Scope s(m.server->world());
        platform::GameObject& sound =
            (*m.server)->Instantiate("templates/match/respawn_sound.json", {3, 0, 0}, 0);
        auto* no = sound.GetComponent<platform::NetworkObject>();
        session::SightInterest::FollowSoundIn(m.server->world(), *no, b.clientId(), {3, 0});
        no->SpawnWithOwnership(b.clientId(), false);
        id = no->NetworkObjectId();
    }
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(id) && b.Find(id) && far.Find(id) && mate.Find(id); }));
    m.h.Advance(0.2);
    struct Case {
        Peer* who;
        bool plays;
    } cases[] = {{&a, true}, {&b, true}, {&mate, true}, {&far, false}};
    for (const Case& c : cases) {
        platform::GameObject& g = c.who->Find(id)->gameObject();
        EXPECT_EQ(g.activeSelf(), c.plays) << c.who->name();
        EXPECT_EQ(Distance(g.transform().position().xy(), {3, 0}) < 0.05f, c.plays) << c.who->name();
    }
}

TEST(SightInterest, ABodyIsPlacedOnlyForThoseWhoMaySeeItAndTheDeadsSide) {
    Match m;
    Peer &a = *m.clients[0], &dead = *m.clients[1], &seeing = *m.clients[2], &mate = *m.clients[3];
    m.SetTeam(a, Team::Terrorist);
    m.SetTeam(seeing, Team::Terrorist);
    m.SetTeam(dead, Team::CounterTerrorists);
    m.SetTeam(mate, Team::CounterTerrorists);
    m.Spawn(a, {-3, 0});
    m.Spawn(seeing, {-3, 14});
    m.Spawn(mate, {40, 0});
    ASSERT_TRUE(m.h.RunUntil([&] { return a.Find(m.characterOf[&seeing]) != nullptr; }));
    m.h.Advance(0.3);
    uint64_t id = 0;
    const Vec2 at{3, 2};
    {
        World::Scope s(m.server->world());
        platform::GameObject& body =
            (*m.server)->Instantiate("templates/match/ct_body.json", {at.x, at.y, 1}, 0);
        auto* no = body.GetComponent<platform::NetworkObject>();
        session::SightInterest::FollowIn(m.server->world(), *no, dead.clientId());
        no->SpawnWithOwnership(dead.clientId(), false);
        id = no->NetworkObjectId();
    }
    ASSERT_TRUE(
        m.h.RunUntil([&] { return a.Find(id) && seeing.Find(id) && mate.Find(id) && dead.Find(id); }));
    m.h.Advance(0.3);
    struct Case {
        Peer* who;
        bool placed;
    } cases[] = {{&a, false}, {&seeing, true}, {&mate, true}, {&dead, true}};
    for (const Case& c : cases) {
        platform::GameObject& g = c.who->Find(id)->gameObject();
        EXPECT_EQ(g.activeSelf(), c.placed) << c.who->name();
        EXPECT_EQ(Distance(g.transform().position().xy(), at) < 0.05f, c.placed) << c.who->name();
    }

    // a walks out from behind the wall: the body appears where it lies.
    platform::GameObject& onA = a.Find(id)->gameObject();
    bool drawn = false;
    for (int i = 0; i < 400 && !drawn; ++i) {
        m.Own(a).SetPosition(Vec2{-3, std::min(14.0f, 0.05f * static_cast<float>(i))});
        m.h.Step();
        if (!onA.activeSelf()) continue;
        drawn = true;
        EXPECT_LT(Distance(onA.transform().position().xy(), at), 0.05f);
    }
    EXPECT_TRUE(drawn);
}
