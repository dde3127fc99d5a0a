// Flashes across a dedicated server and its clients: each client blinds the character its view is
// bound to, by distance, line of sight and facing; ringing only above the threshold; a spectator is
// blinded as the teammate it watches.
#include "items/flashbang_explode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "integration/items/grenade_effects_fixture.h"
#include "items/flash_effect.h"
#include "items/nade.h"
#include "presentation/player_binder.h"

using namespace effects_test;
using items::FlashbangExplode;
using items::FlashEffect;

namespace {

void Throw(EffectsMatch& m, Vec2 at, uint64_t thrower) {
    m.Spawn("templates/grenades/flashbang.json", at, 0, thrower, [](GameObject& g) {
        g.GetComponent<items::Nade>()->speedCurve = common::Curve::Linear({{0, 0}, {1, 0}});
    });
}

// How long each effect of a character's FlashEffect was set to run, as seen on one peer.
struct Blinding {
    std::optional<float> flash, ghost;
    int ringing = 0;
};

// Watches a character's FlashEffect on a peer: the first degree event of an effect tells how many
// seconds of its curve were left when the flash set it (one frame has already played).
class Watch {
public:
    Watch(EffectsMatch& m, Peer& p, uint64_t character)
        : fx_(*m.On<FlashEffect>(p, character)), dt_(m.h.frameDt()) {
        fx_.onFlashEffectDegreeChanged.Add(
            [this](float) {
                if (!seen_.flash)
                    seen_.flash = Left(fx_.flashEffectDegreeCurve, fx_.flashEffectAnimationTime());
            },
            fx_.life());
        fx_.onGhostEffectDegreeChanged.Add(
            [this](float) {
                if (!seen_.ghost)
                    seen_.ghost = Left(fx_.ghostEffectDegreeCurve, fx_.ghostEffectAnimationTime());
            },
            fx_.life());
        startPlays_ = Source().playCount();
    }
    Blinding seen() {
        seen_.ringing = Source().playCount() - startPlays_;
        return seen_;
    }
    FlashEffect& effect() const { return fx_; }

private:
    float Left(const common::Curve& c, float animationTime) const {
        return c.lastKey().time - (animationTime - static_cast<float>(dt_));
    }
    platform::AudioSource& Source() const { return *fx_.GetComponent<platform::AudioSource>(); }
    FlashEffect& fx_;
    double dt_;
    Blinding seen_;
    int startPlays_ = 0;
};

// The blinding value the flash template gives at a distance and an angle (degrees) off the view.
float Degree(const FlashbangExplode& f, float distance, float angle) {
    return f.degreeByDistanceCurve.Evaluate(distance / f.flashRange) *
           f.degreeByAngleCurve.Evaluate(angle / 180) * f.degreeCoefficient;
}

}  // namespace

TEST(FlashbangExplode, BlindsTheBoundCharacterByDistanceSightAndFacing) {
    // The flash goes off at the origin; rotation 90 faces it from +x, -90 turns the back on it.
    struct Case {
        const char* what;
        Vec2 at;
        float rotation;
        bool wall, body;
        std::optional<float> angle;  // none: not blinded
    } cases[] = {
        {"exactly at the range, facing it", {12, 0}, 90, false, false, 0.0f},
        {"just beyond the range", {12.05f, 0}, 90, false, false, std::nullopt},
        {"close, facing it", {4, 0}, 90, false, false, 0.0f},
        {"close, back turned", {4, 0}, -90, false, false, 180.0f},
        {"close, side on", {4, 0}, 0, false, false, 90.0f},
        {"behind a wall", {4, 0}, 90, true, false, std::nullopt},
        {"behind another character", {4, 0}, 90, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectsMatch m(1);
        Peer& viewer = m.client(0);
        const uint64_t me = m.Character(viewer, c.at, c.rotation);
        if (c.wall) m.Wall({2, 0}, {0.4f, 3});
        if (c.body) m.Extra({2, 0});
        Watch mine(m, viewer, me);
        Watch onServer(m, *m.server, me);
        Throw(m, {0, 0}, viewer.clientId());
        m.h.Advance(0.3);

        auto flashes = viewer.All<FlashbangExplode>();
        ASSERT_EQ(flashes.size(), 1u);
        const FlashbangExplode& f = *flashes[0];
        const Blinding b = mine.seen();
        if (!c.angle) {
            EXPECT_FALSE(b.flash);
            EXPECT_FALSE(b.ghost);
            EXPECT_EQ(b.ringing, 0);
        } else {
            const float degree = Degree(f, c.at.Length(), *c.angle);
            ASSERT_TRUE(b.flash && b.ghost);
            EXPECT_NEAR(*b.flash, degree, 1e-3);
            EXPECT_NEAR(*b.ghost, degree * f.ghostEffectProportion, 1e-3);
            EXPECT_EQ(b.ringing, degree >= f.minDegreeCauseTinnitus ? 1 : 0) << "degree " << degree;
        }
        // The visual flash shows on the client whatever it hits; a dedicated server does nothing.
        EXPECT_EQ(EffectsMatch::CountNamed(viewer, "FlashbangFlashEffect"), 1);
        EXPECT_EQ(EffectsMatch::CountNamed(*m.server, "FlashbangFlashEffect"), 0);
        EXPECT_FALSE(onServer.seen().flash);
    }
}

TEST(FlashbangExplode, RingingStartsOnlyAtTheThresholdAndFollowsTheCurveAtTheStartVolume) {
    EffectsMatch m(2);
    Peer& close = m.client(0);
    Peer& distant = m.client(1);
    const uint64_t a = m.Character(close, {1, 0}, 90);
    const uint64_t b = m.Character(distant, {0, 11}, 180);
    Watch onA(m, close, a), onB(m, distant, b);
    Throw(m, {0, 0}, close.clientId());
    m.h.Advance(0.5);

    const FlashbangExplode& f = *close.All<FlashbangExplode>()[0];
    ASSERT_GE(Degree(f, 1, 0), f.minDegreeCauseTinnitus);
    ASSERT_LT(Degree(f, 11, 0), f.minDegreeCauseTinnitus);
    EXPECT_EQ(onA.seen().ringing, 1);
    EXPECT_EQ(onB.seen().ringing, 0);
    EXPECT_TRUE(onB.seen().flash && onB.seen().ghost);  // white-out and after-image without ringing

    // The ringing's volume is its degree times the volume the source had at the start.
    FlashEffect& fx = onA.effect();
    auto& source = *fx.GetComponent<platform::AudioSource>();
    EXPECT_GT(fx.TinnitusEffectDegree(), 0);
    EXPECT_FLOAT_EQ(source.volume, fx.TinnitusEffectDegree() * fx.startVolume());
    EXPECT_FLOAT_EQ(fx.startVolume(), 0.5f);
}

TEST(FlashbangExplode, ASpectatorIsBlindedAsTheTeammateItWatches) {
    EffectsMatch m(3);
    Peer& spectator = m.client(0);
    Peer& mate = m.client(1);
    Peer& other = m.client(2);
    const uint64_t mates = m.Character(mate, {3, 0}, 90);
    const uint64_t others = m.Character(other, {-30, 0}, 0);
    m.h.Advance(0.3);
    {
        // With no character of its own, the spectator watches the first one that appeared.
        World::Scope s(spectator.world());
        ASSERT_EQ(presentation::PlayerBinder::BoundPlayer(),
                  &m.On<FlashEffect>(spectator, mates)->gameObject());
    }
    Watch spectatorsView(m, spectator, mates), matesView(m, mate, mates);
    Watch spectatorsOther(m, spectator, others), othersView(m, other, others);
    Throw(m, {0, 0}, other.clientId());
    m.h.Advance(0.3);

    const Blinding seenBySpectator = spectatorsView.seen(), seenByMate = matesView.seen();
    ASSERT_TRUE(seenBySpectator.flash && seenByMate.flash);
    EXPECT_NEAR(*seenBySpectator.flash, *seenByMate.flash, 1e-3);
    EXPECT_EQ(seenBySpectator.ringing, seenByMate.ringing);
    // Only the watched character is blinded on each peer.
    EXPECT_FALSE(spectatorsOther.seen().flash);
    EXPECT_FALSE(othersView.seen().flash);
}

TEST(FlashbangExplode, OnAHostTheHostsOwnCharacterIsBlindedOnce) {
    EffectsMatch m(1, true);
    Peer& host = *m.server;
    ASSERT_TRUE(host.net().IsHost());
    const uint64_t mine = m.Character(host, {2, 0}, 90);
    Watch onHost(m, host, mine);
    auto& fx = onHost.effect();
    Throw(m, {0, 0}, host.clientId());
    m.h.Advance(0.3);
    const FlashbangExplode& f = *host.All<FlashbangExplode>()[0];
    const Blinding b = onHost.seen();
    ASSERT_TRUE(b.flash);
    EXPECT_NEAR(*b.flash, Degree(f, 2, 0), 1e-3);
    EXPECT_EQ(b.ringing, 1);
    EXPECT_EQ(EffectsMatch::CountNamed(host, "FlashbangFlashEffect"), 1);
    EXPECT_GT(fx.FlashEffectDegree(), 0);
}
