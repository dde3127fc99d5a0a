// Who hears a knife's, a grenade's, a fire's and a defuse's sounds: their maker and those within hearing
// distance of where they are made, and nobody behind a wall beyond it (a sound must not place what a client
// could not have heard).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "character/bomb.h"
#include "character/bomb_defusing.h"
#include "character/cold_weapon_control.h"
#include "common/curve.h"
#include "integration/items/grenade_effects_fixture.h"
#include "items/fire.h"
#include "items/nade.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/layers.h"

using namespace effects_test;

namespace {

struct Case {
    const char* name;
    // Makes the sound on the server, around the origin, for the thrower `owner`.
    std::function<void(EffectsMatch&, uint64_t owner)> make;
    // How many of it a client has heard.
    std::function<int(EffectsMatch&, Peer&)> heard;
};

std::function<int(EffectsMatch&, Peer&)> Named(const char* name) {
    return [name](EffectsMatch&, Peer& p) { return EffectsMatch::CountNamed(p, name); };
}

void Fire(EffectsMatch& m, uint64_t owner, float duration) {
    m.Spawn(kFire, {0, 0}, 0, owner, [duration](GameObject& g) {
        auto* f = g.GetComponent<items::Fire>();
        f->spreadTimes = 0;
        f->duration = duration;
    });
}

// The grenade of the last bounce case, by its id.
uint64_t bouncer = 0;

}  // namespace

TEST(SoundAudience, TheMakerAndThoseWithinHearingGetItNobodyBehindAWallBeyondIt) {
    const Case cases[] = {
        {"an explosive grenade's blast",
         [](EffectsMatch& m, uint64_t owner) {
             m.Spawn("templates/grenades/effects/hegrenade_explode.json", {0, 0}, 0, owner);
         },
         Named("HeGrenadeBlastEffect")},
        {"a fire burning out", [](EffectsMatch& m, uint64_t owner) { Fire(m, owner, 0.3f); },
         Named("FireFadeOutSound")},
        {"a fire landing in smoke",
         [](EffectsMatch& m, uint64_t owner) {
             m.Spawn(kSmoke, {0, 0}, 0, owner);
             m.h.Advance(0.2);
             Fire(m, owner, 5);
         },
         Named("ExtinguishSound")},
        {"smoke putting a fire out",
         [](EffectsMatch& m, uint64_t owner) {
             Fire(m, owner, 5);
             m.h.Advance(0.2);
             m.Spawn(kSmoke, {0, 0}, 0, owner);
         },
         Named("ExtinguishSound")},
        {"a grenade bouncing off a wall",
         [](EffectsMatch& m, uint64_t owner) {
             m.Wall({0, -1.5f}, {4, 0.4f});
             GameObject& g =
                 m.Spawn("templates/test/nade_probe_grenade.json", {0, 0}, 180, owner, [](GameObject& o) {
                     auto& n = *o.GetComponent<items::Nade>();
                     n.speedCurve = common::Curve::Flat({{0, 3}, {30, 3}});
                     n.sizeCurve = common::Curve::Flat({{0, 1}});
                     n.contactFilter = platform::ContactFilter2D::ForLayers(
                         platform::LayerMask::Of(platform::Layers::Walls), false);
                 });
             bouncer = g.GetComponent<platform::NetworkObject>()->NetworkObjectId();
         },
         [](EffectsMatch&, Peer& p) {
             auto* source = p.Find<platform::AudioSource>(bouncer);
             return source && (source->isPlaying() || !source->plays().empty()) ? 1 : 0;
         }},
        {"a defuse starting",
         [](EffectsMatch& m, uint64_t owner) {
             {
                 World::Scope s(m.server->world());
                 session::PlayerInfo::GetPlayerInfo(owner)->teamSide.SetValue(
                     common::Team::CounterTerrorists);
             }
             GameObject& bomb = m.Spawn("templates/bomb/bomb.json", {0, 0}, 0, 0);
             m.Await(bomb);
             {
                 World::Scope s(m.server->world());
                 bomb.GetComponent<character::Bomb>()->Plant();
             }
             // The defuser beside it, as its player's character.
             const uint64_t id = m.Await(m.Spawn(
                 "templates/test/bomb_character.json", {1, 0}, 0, owner, [](GameObject&) {}, true));
             m.h.Advance(0.2);
             Peer& by = m.client(0);
             World::Scope s(by.world());
             by.Find<character::BombDefusing>(id)->StartDefuseServerRpc();
         },
         Named("BombDefuseSound")},
        {"a knife striking the air",
         [](EffectsMatch& m, uint64_t owner) {
             const uint64_t id = m.Await(m.Spawn("templates/test/knife_character.json", {0, 0}, 0, owner));
             for (Peer* p : m.h.peers()) {
                 World::Scope s(p->world());
                 auto* knife = p->Find<character::ColdWeaponControl>(id);
                 GameObject& inHand = p->world().Instantiate("templates/test/knife_in_hand.json", {0, 0, 0},
                                                             0, &knife->transform());
                 knife->Enable();
                 knife->animator = inHand.GetComponent<platform::Animator>();
             }
             // Its owner presses and lets go: one blow, into the air.
             Peer& by = m.client(0);
             for (bool state : {true, false}) {
                 World::Scope s(by.world());
                 by.Find<character::ColdWeaponControl>(id)->AttackServerRpc(
                     state, static_cast<float>(by.net().ServerTime()));
                 if (state) m.h.Advance(0.25);
             }
         },
         Named("KnifeHitAir")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectsMatch m(3);
        Peer &maker = m.client(0), &hearing = m.client(1), &beyond = m.client(2);
        // Both behind a wall from the origin: one within hearing distance of it, one beyond.
        m.Wall({0, 10}, {200, 0.4f});
        m.Character(maker, {30, -30});
        m.Character(hearing, {0, 20});
        m.Character(beyond, {0, 55});
        m.h.Advance(0.3);
        c.make(m, maker.clientId());
        // A sound's object goes when it has played: the most each client had at any frame.
        int most[3] = {};
        for (int frame = 0; frame < 60; ++frame) {
            m.h.Step();
            for (int i = 0; i < 3; ++i) most[i] = std::max(most[i], c.heard(m, m.client(i)));
        }
        EXPECT_GE(most[0], 1) << "the maker";
        EXPECT_GE(most[1], 1) << "within hearing";
        EXPECT_EQ(most[2], 0) << "beyond hearing";
    }
}
