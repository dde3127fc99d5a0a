// A real free-respawn match drawn as the first player sees it: the map, the characters, the HUD; enemies
// show only inside the visible area, and the HUD's texts draw glyphs where the layout puts them.
#include <gtest/gtest.h>

#include "character/gun_fire.h"
#include "client/render/match_view.h"
#include "platform/render/screen.h"
#include "platform/render/sprite_renderer.h"
#include "presentation/hud_widgets.h"
#include "presentation/ui_updater.h"
#include "presentation/visible_area.h"

using namespace rendertest;
using common::Vec2;

// Sight is tested twice here: IsDrawnAt gives the model's answer from mask and position, and the
// picture gives its own by comparing frames with one sprite switched off. The picture half needs a
// still scene, since a byte changed by something else would count as the enemy.
TEST(MatchScene, EnemiesShowInTheOpenAndNeverBehindAWall) {
    MatchView v("scenes/respawn.json", 3);
    ASSERT_NE(v.renderer, nullptr);
    nettest::Peer& me = *v.m.clients[0];
    nettest::Peer& open = *v.m.clients[1];
    nettest::Peer& hidden = *v.m.clients[2];
    Vec2 mine;
    {
        platform::World::Scope s(me.world());
        mine = v.Character(me, me)->transform().position().xy();
    }
    Vec2 behind, face;
    {
        platform::World::Scope s(me.world());
        // SpotBehindAWall writes its two results only on success, so a failed search has to end
        // the test before behind and face are read.
        ASSERT_TRUE(SpotBehindAWall(mine, behind, face));
    }
    // Placing the viewer where it already stands still matters: it sets the rotation to 0 and runs
    // the match for 0.6 s.
    v.Place(me, mine);
    v.Place(hidden, behind);
    // In the open: beside me, on the side away from the wall.
    const Vec2 away = (mine - face).Normalized();
    // The quarter turn puts the enemy level with the viewer: with the wall's face at (0, 3) from
    // the viewer, away is (0, -1) and the offset is 1.2 units along x.
    v.Place(open, mine + common::Rotate(away, 90) * 1.2f);
    Pixels px = v.Frame();
    Save(*v.window, "match_view");

    platform::World::Scope s(me.world());
    platform::Camera* cam = v.MainCamera();
    ASSERT_NE(cam, nullptr);
    auto* openSprite = v.Seen(open)->GetComponent<platform::SpriteRenderer>();
    auto* hiddenSprite = v.Seen(hidden)->GetComponent<platform::SpriteRenderer>();
    const Vec2 openAt = v.Seen(open)->transform().position().xy(),
               hiddenAt = v.Seen(hidden)->transform().position().xy();
    EXPECT_TRUE(presentation::IsDrawnAt(openSprite->maskInteraction, openAt));
    EXPECT_FALSE(presentation::IsDrawnAt(hiddenSprite->maskInteraction, hiddenAt));
    // Drawn or not, judged by what the frame looks like without the sprite.
    auto without = [&](platform::SpriteRenderer* sr) {
        // The sprite is switched back on before returning, so the next call again differs from
        // withBoth by a single sprite. The bytes are returned by value because p dies with the
        // lambda.
        sr->SetEnabled(false);
        Pixels p = v.Frame();
        sr->SetEnabled(true);
        return p.rgba();
    };
    const auto withBoth = v.Frame().rgba();
    EXPECT_NE(without(openSprite), withBoth) << "the enemy in the open is drawn";
    EXPECT_EQ(without(hiddenSprite), withBoth) << "no pixel of the enemy behind the wall";
    (void)px;
}

// One unchanged arrangement is judged from two viewpoints. The enemy is behind a wall for the
// viewer but in plain sight of the watched player, so rebinding alone has to turn the answer from
// hidden to drawn.
TEST(MatchScene, TheMaskFollowsTheBoundCharacterWhenSpectating) {
    MatchView v("scenes/respawn.json", 3);
    ASSERT_NE(v.renderer, nullptr);
    nettest::Peer& me = *v.m.clients[0];
    nettest::Peer& watched = *v.m.clients[1];
    nettest::Peer& enemy = *v.m.clients[2];
    Vec2 mine, behind, face;
    {
        platform::World::Scope s(me.world());
        mine = v.Character(me, me)->transform().position().xy();
        ASSERT_TRUE(SpotBehindAWall(mine, behind, face));
    }
    // The watched player stands on the enemy's side of the wall, in plain sight of it.
    Vec2 watchedAt = behind;
    {
        platform::World::Scope s(me.world());
        const auto walls = platform::LayerMask::Of(platform::Layers::Walls) |
                           platform::LayerMask::Of(platform::Layers::Obstacles);
        // watchedAt still equal to behind means nothing was found yet, which also ends the loop at
        // the first fit. Sixteen steps of 22.5 degrees cover the full circle, k = 4 being 90
        // degrees.
        for (int k = 0; k < 16 && watchedAt == behind; ++k) {
            const Vec2 p = behind + common::Rotate({0, 1.4f}, 22.5f * float(k));
            if (!platform::Physics2D::OverlapCircle(p, 0.45f, walls) &&
                !platform::Physics2D::Linecast(p, behind, walls))
                watchedAt = p;
        }
        ASSERT_NE(watchedAt, behind);
    }
    v.Place(me, mine);
    v.Place(enemy, behind);
    v.Place(watched, watchedAt, common::UpToRotation(behind - watchedAt));
    platform::World::Scope s(me.world());
    auto* enemySprite = v.Seen(enemy)->GetComponent<platform::SpriteRenderer>();
    // Compares two successive frames, with and without the enemy's sprite, and leaves the sprite
    // enabled for the next step. The screenshot is saved before the sprite goes off, so it shows
    // the normal view.
    auto drawn = [&](const std::string& shot) {
        const auto with = v.Frame().rgba();
        Save(*v.window, shot);
        enemySprite->SetEnabled(false);
        const auto without = v.Frame().rgba();
        enemySprite->SetEnabled(true);
        return with != without;
    };
    struct Step {
        const char* view;
        bool enemyDrawn;
    };
    // The order matters: the second row binds the view to the watched player and nothing binds it
    // back, so the viewer's own view has to come first.
    const Step steps[] = {{"my own", false}, {"the watched player's", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.view);
        if (step.enemyDrawn) {
            v.Seen(watched)->GetComponent<presentation::PlayerBinder>()->BindPlayer(false);
            // IsDrawnAt is asked before drawn() steps the worlds, so the new binding needs a frame
            // of its own to reach the model.
            v.Frame();
        }
        EXPECT_EQ(
            presentation::IsDrawnAt(enemySprite->maskInteraction, v.Seen(enemy)->transform().position().xy()),
            step.enemyDrawn)
            << "the model";
        EXPECT_EQ(drawn(std::string("spectate_") + (step.enemyDrawn ? "watched" : "own")), step.enemyDrawn)
            << "the picture";
        if (step.enemyDrawn) {
            // The watched player faces the enemy, so the enemy's name tag sits over it by the tag's offset.
            auto* tag = presentation::UIUpdater::Instance()->nameTag.get();
            ASSERT_TRUE(tag && tag->gameObject().activeInHierarchy());
            const Vec2 at = v.MainCamera()->WorldToScreenPoint(v.Seen(enemy)->transform().position().xy());
            const auto* sync = tag->GetComponent<presentation::SyncPositionWithSceneObject>();
            // The tag's rectangle is in canvas units and the enemy's point in window pixels. The
            // offset is taken off first, in canvas units, then the scale converts: at 720 pixels
            // for a canvas 1080 high, 540 becomes 360.
            const Vec2 tagAt =
                (tag->GetComponent<platform::RectTransform>()->screenRect().center() - sync->offset) *
                me->Get<platform::Screen>().canvasScale();
            EXPECT_LT(common::Distance(at, tagAt), 4) << "name tag over the enemy";
        }
    }
}

TEST(MatchScene, ATracerEndsAtTheWallItHits) {
    MatchView v("scenes/respawn.json", 1);
    ASSERT_NE(v.renderer, nullptr);
    nettest::Peer& me = *v.m.clients[0];
    Vec2 mine, behind, face;
    {
        platform::World::Scope s(me.world());
        mine = v.Character(me, me)->transform().position().xy();
        ASSERT_TRUE(SpotBehindAWall(mine, behind, face));
    }
    const Vec2 dir = (face - mine).Normalized();
    v.Place(me, mine, common::UpToRotation(dir));
    platform::World::Scope s(me.world());
    auto* gun = v.Character(me, me)->GetComponent<character::GunFire>();
    ASSERT_NE(gun, nullptr);
    // The same layers SpotBehindAWall searches, so the linecast below stops at the kind of surface
    // that gave face.
    const auto walls = platform::LayerMask::Of(platform::Layers::Walls) |
                       platform::LayerMask::Of(platform::Layers::Obstacles);
    float farthest = 0;
    int seen = 0, past = 0;
    gun->PullTrigger();
    for (int i = 0; i < 40; ++i) {
        v.Frame();
        // Released after the first frame, so the trigger is held through exactly one step of the
        // match.
        if (i == 0) gun->ReleaseTrigger();
        for (platform::GameObject* o : me.world().objects())
            if (o->name == "Tracer" && o->IsAlive() &&
                o->GetComponent<platform::SpriteRenderer>()->enabled()) {
                // Counts sightings, not tracers: one tracer visible for five frames adds five.
                ++seen;
                const Vec2 at = o->transform().position().xy();
                farthest = std::max(farthest, common::Distance(at, mine));
                // Where it is drawn, nothing stands between it and the shooter but what it hit.
                const auto hit = platform::Physics2D::Linecast(mine, at, walls);
                // The 0.02 slack lets a tracer rest on the surface it hit. At 3.00 from the
                // shooter, a hit at 2.99 passes, while one at 2.90 counts as past the wall.
                if (hit && hit.distance < common::Distance(at, mine) - 0.02f) ++past;
            }
    }
    // Without a sighting the next check would pass with nothing tested.
    EXPECT_GT(seen, 0) << "the shot drew a tracer";
    EXPECT_EQ(past, 0) << "the tracer was drawn past the wall, " << farthest << " from the shooter";
    // Positions are sampled once a frame, so the last one may fall short of the wall: for a face 3
    // units away, anything beyond 2.7 is enough.
    EXPECT_GT(farthest, common::Distance(face, mine) - 0.3f) << "it reached the wall";
}
