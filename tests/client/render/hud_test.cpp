// The HUD drawn over a real match: its texts put glyphs where the layout says, the Chinese ones too, and
// the flash and after-image overlays cover the view.
#include <gtest/gtest.h>

#include <functional>

#include "client/render/match_view.h"
#include "items/flash_effect.h"
#include "platform/render/screen.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/overlay.h"
#include "presentation/ui_updater.h"

using namespace rendertest;
using common::Vec2;

// Each case draws a frame without its text and one with it, then compares the two. The changed
// pixels are the glyphs, so no reference picture is needed.
TEST(HudPixels, TextsDrawGlyphsInsideTheirRectangles) {
    MatchView v("scenes/respawn.json", 1);
    ASSERT_NE(v.renderer, nullptr);
    platform::World& w = v.viewer->world();
    platform::World::Scope scope(w);
    auto* ui = presentation::UIUpdater::Instance();
    ASSERT_NE(ui, nullptr);
    // A text is drawn only if its parent is active too, so both are switched on. Clearing goes
    // through here as well: anything else the parent shows is then in both frames and does not
    // count as a change.
    auto show = [](platform::Text* t, const std::string& text) {
        t->gameObject().SetActive(true);
        t->transform().parent()->gameObject().SetActive(true);
        t->SetText(text);
    };
    auto rectOf = [](platform::Component* c) {
        return c->GetComponent<platform::RectTransform>()->screenRect();
    };
    // Functions, not values, because each step must happen at its own moment: the rectangle is
    // asked for only after the text was set and drawn.
    struct Case {
        const char* what;
        std::function<void()> clear, set;
        std::function<platform::ScreenRect()> rect;
    };
    const Case cases[] = {
        {"health", [&] { show(ui->healthBarText.get(), ""); }, [&] { show(ui->healthBarText.get(), "87"); },
         [&] { return rectOf(ui->healthBarText.get()); }},
        {"Chinese staying hint", [&] { show(ui->serverHintStay.get(), ""); },
         [&] { show(ui->serverHintStay.get(), "等待其他玩家加入"); },
         [&] { return rectOf(ui->serverHintStay.get()); }},
        {"Chinese hint", [&] { show(ui->serverHint.get(), ""); },
         [&] { show(ui->serverHint.get(), "回合开始！"); }, [&] { return rectOf(ui->serverHint.get()); }},
        {"kill-feed line", [] {},
         [&] { ui->NewKillInfo("玩家甲", "Bot 2", platform::Sprite::Load("sprites/items/ak47.svg")); },
         [&] { return ui->killInfos->GetComponent<platform::RectTransform>()->screenRect(); }},
        {"overlay label", [&] { w.Get<platform::Overlay>().Remove(&w); },
         [&] {
             // The world's address serves as the label's key, the same one the clear step removes.
             w.Get<platform::Overlay>().Set(
                 &w, {.x = 100, .y = 80, .width = 200, .height = 30, .fontSize = 20, .text = "16.7 ms"});
         },
         [&] {
             // Pixels from the top-left corner, given here in canvas units.
             const float s = w.Get<platform::Screen>().canvasScale(), h = float(v.window->height());
             // The label is placed from the top down, while the rectangle counts from the bottom
             // up. In a window 720 high, y 80 to 110 becomes 610 to 640, and dividing by the scale
             // turns pixels into canvas units.
             return platform::ScreenRect{Vec2(100, h - 110) / s, Vec2(300, h - 80) / s};
         }},
    };
    const float scale = w.Get<platform::Screen>().canvasScale();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].clear();
        const Pixels blank = v.Frame();
        cases[i].set();
        const Pixels shown = v.Frame();
        Save(*v.window, std::string("hud_text_") + std::to_string(i));
        const auto d = v.Compare(blank, shown, cases[i].rect(), scale);
        // A glyph run of a few characters at this size covers a few hundred pixels.
        EXPECT_GT(d.changed, 100) << "glyphs drawn";
        // Also requires the rest of the view to stay the same between the two frames, so nothing
        // in the match may move meanwhile.
        EXPECT_EQ(d.outside, 0) << "all of them inside the text's rectangle";
    }
    EXPECT_GT(v.renderer->text().glyphCount(), 10u);
}

// Three stages are compared at the other player's place on screen: before the flash, under the
// after-image, and live once that player is hidden.
TEST(HudPixels, AFlashTurnsTheViewWhiteAndTheAfterImageHoldsTheCapturedFrame) {
    MatchView v("scenes/respawn.json", 2);
    ASSERT_NE(v.renderer, nullptr);
    nettest::Peer& me = *v.m.clients[0];
    nettest::Peer& other = *v.m.clients[1];
    Vec2 mine;
    {
        // This scope ends before Place() and Frame() are called; the one opened further down lasts
        // to the end of the test.
        platform::World::Scope s(me.world());
        mine = v.Character(me, me)->transform().position().xy();
    }
    v.Place(me, mine);
    // Near enough to be in view, yet clear of the viewer's own character.
    v.Place(other, mine + Vec2(1.2f, 0.8f));
    const Pixels before = v.Frame();
    Save(*v.window, "flash_before");
    platform::World::Scope s(me.world());
    auto* flash = v.Character(me, me)->GetComponent<items::FlashEffect>();
    ASSERT_NE(flash, nullptr);
    flash->FlashEffectTime(4);
    flash->GhostEffectTime(3);
    const Pixels white = v.Frame();
    Save(*v.window, "flash_white");
    platform::Camera* cam = v.MainCamera();
    // The world position is turned into a pixel so that the same point can be read from every
    // picture.
    const Vec2 otherAt = cam->WorldToScreenPoint(v.Seen(other)->transform().position().xy());
    const int W = white.width(), H = white.height();
    // Points of the view that no HUD widget covers.
    const Vec2 points[] = {{W * 0.3f, H * 0.6f}, {W * 0.7f, H * 0.75f}, {W * 0.5f, H * 0.5f + 40}, otherAt};
    // Each colour channel may differ from 255 by up to 3.
    for (Vec2 p : points) EXPECT_TRUE(Near(white.At(p), {255, 255, 255}, 3)) << white.At(p);

    // The overlays held still: no white-out, the whole after-image; the other player walks off screen.
    flash->SetEnabled(false);
    // With the effect component disabled, it no longer drives the overlays and the degrees set by
    // hand stay put for the pictures.
    auto* ui = presentation::UIUpdater::Instance();
    ui->OnFlashEffectDegreeChanged(0);
    ui->OnGhostEffectDegreeChanged(1);
    auto* otherSprite = v.Seen(other)->GetComponent<platform::SpriteRenderer>();
    // Hiding the sprite stands in for walking away: the live scene loses the player, and only the
    // captured picture can still show them.
    otherSprite->SetEnabled(false);
    const Pixels ghost = v.Frame();
    Save(*v.window, "flash_after_image");
    ui->OnGhostEffectDegreeChanged(0);
    const Pixels live = v.Frame();
    EXPECT_TRUE(Near(ghost.At(otherAt), before.At(otherAt), 6))
        << "the after-image shows the other player where the capture saw them: " << ghost.At(otherAt)
        << " vs " << before.At(otherAt);
    // Shows that the match above means something: had the player looked like the ground behind,
    // both pictures would agree with the first one.
    EXPECT_FALSE(Near(live.At(otherAt), before.At(otherAt), 6)) << "the live view no longer does";
}
