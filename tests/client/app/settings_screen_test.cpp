// The settings scene in the real renderer, on a 16:9 screen and on a phone's wider one: every control
// inside the screen, large enough for a thumb, apart from the others, every label fitting its place;
// and typing a nickname with the keyboard through SDL's events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/input/sdl_input.h"
#include "client/render/render_fixture.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"

using namespace rendertest;
using platform::ScreenRect;
namespace fs = std::filesystem;

namespace {

fs::path FreshPrefs(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("velkor-settings-screen-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    return dir / "prefs.json";
}

struct SettingsScreen {
    // Declared first: the renderer's GPU objects live in the window, which must outlive the world.
    std::unique_ptr<client::Window> window;
    platform::World world;
    platform::World::Scope scope{world};
    client::Renderer* renderer = nullptr;
    client::SdlInput input{world};
    int width, height;

    SettingsScreen(int w, int h, const fs::path& prefs)
        : window(OpenTestWindow(w, h)),
          world(platform::WorldOptions{.name = "player", .seed = 1, .prefsPath = prefs}),
          width(w),
          height(h) {
        if (!window) return;
        renderer = &client::Renderer::Attach(world, *window);
        input.SetWindowSize(w, h, w, h);
        const auto start = std::chrono::steady_clock::now();
        world.LoadScene("scenes/settings.json");
        world.Frame(1.0 / 60);
        window->ReadPixels();  // waits for the drawing to finish
        firstFrameMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // From asking for the scene to its first frame drawn (a figure to print, never to assert).
    double firstFrameMs = 0;
    float scale() const { return world.Find<platform::Screen>()->canvasScale(); }
    // Where a canvas point is in SDL's window coordinates (from the top left).
    std::pair<int, int> SdlPoint(common::Vec2 canvas) const {
        const common::Vec2 p = canvas * scale();
        return {int(p.x), int(float(height) - p.y)};
    }
    void Click(const std::string& name) {
        const ScreenRect r = world.FindByName(name)->GetComponent<platform::RectTransform>()->screenRect();
        const auto [x, y] = SdlPoint(r.center());
        for (uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
            input.Handle(e);
        }
    }
};

SDL_Event TextEvent(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    return e;
}
SDL_Event KeyDown(SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    return e;
}

}  // namespace

TEST(SettingsScreen, FitsA16By9AndAPhoneScreenWithThumbSizedControlsAndLabelsThatFit) {
    struct Size {
        int w, h;
        const char* name;
    };
    for (const Size& size : {Size{1280, 720, "settings_1280x720"}, Size{2340, 1080, "settings_2340x1080"}}) {
        SCOPED_TRACE(size.name);
        SettingsScreen s(size.w, size.h, FreshPrefs(size.name));
        ASSERT_NE(s.renderer, nullptr);
        std::printf("settings scene %dx%d: loaded and drawn in %.1f ms\n", size.w, size.h, s.firstFrameMs);
        s.world.Frame(1.0 / 60);
        Save(*s.window, size.name);
        const common::Vec2 canvas = s.world.Find<platform::Screen>()->canvasSize();

        std::vector<std::pair<std::string, ScreenRect>> controls;
        std::set<const platform::GameObject*> seen;
        for (auto* h : s.world.FindObjectsOfType<platform::PointerHandler>()) {
            if (!h->gameObject().activeInHierarchy() || !seen.insert(&h->gameObject()).second) continue;
            const ScreenRect r = h->GetComponent<platform::RectTransform>()->screenRect();
            controls.emplace_back(h->gameObject().name, r);
            EXPECT_GE(r.min.x, 0) << h->gameObject().name;
            EXPECT_GE(r.min.y, 0) << h->gameObject().name;
            EXPECT_LE(r.max.x, canvas.x) << h->gameObject().name;
            EXPECT_LE(r.max.y, canvas.y) << h->gameObject().name;
            // About 6 mm on a phone whose 1080 pixels are some 68 mm tall.
            EXPECT_GE(std::min(r.size().x, r.size().y), 100)
                << h->gameObject().name << " is too small to tap";
        }
        EXPECT_GE(controls.size(), 16u);
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j) {
                const ScreenRect &a = controls[i].second, &b = controls[j].second;
                const bool apart =
                    a.max.x <= b.min.x || b.max.x <= a.min.x || a.max.y <= b.min.y || b.max.y <= a.min.y;
                EXPECT_TRUE(apart) << controls[i].first << " overlaps " << controls[j].first;
            }
        // Every text on one line inside its rectangle, the longest nickname message included.
        s.world.FindByName("Message")->GetComponent<platform::Text>()->SetText("最多10个字");
        for (auto* t : s.world.FindObjectsOfType<platform::Text>()) {
            if (!t->gameObject().activeInHierarchy() || t->text.empty()) continue;
            const float width = s.renderer->text().LineWidth(t->text, t->fontSize, s.scale());
            const float room = t->GetComponent<platform::RectTransform>()->screenRect().size().x;
            EXPECT_LE(width, room) << "\"" << t->text << "\" does not fit";
        }
    }
}

TEST(SettingsScreen, ANicknameIsTypedWithTheKeyboardIntoTheFieldClickedAndEnterEndsIt) {
    SettingsScreen s(1280, 720, FreshPrefs("typing"));
    ASSERT_NE(s.renderer, nullptr);
    auto* field = s.world.FindByName("NicknameField")->GetComponent<platform::InputField>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, "玩家");
    s.input.Handle(TextEvent("x"));
    EXPECT_EQ(field->text, "玩家") << "nothing is typed into a field not clicked";

    s.Click("NicknameField");
    ASSERT_TRUE(field->isFocused());
    s.input.EndFrame();
    EXPECT_TRUE(SDL_IsTextInputActive()) << "SDL sends text (a phone shows its keyboard)";
    s.input.Handle(KeyDown(SDL_SCANCODE_BACKSPACE));
    s.input.Handle(TextEvent("一号"));
    s.input.Handle(TextEvent("a"));
    s.world.Frame(1.0 / 60);
    Save(*s.window, "settings_typing");
    EXPECT_EQ(field->text, "玩一号a");
    EXPECT_EQ(s.world.prefs().GetString("Settings.nickname"), "玩一号a");
    s.input.Handle(KeyDown(SDL_SCANCODE_RETURN));
    EXPECT_FALSE(field->isFocused());
    s.input.EndFrame();
    EXPECT_FALSE(SDL_IsTextInputActive());

    // The message of a refused name is drawn beside the field.
    s.Click("NicknameField");
    s.input.Handle(TextEvent("bcdefghijk"));
    s.world.Frame(1.0 / 60);
    Save(*s.window, "settings_refused_nickname");
    EXPECT_EQ(s.world.FindByName("Message")->GetComponent<platform::Text>()->text, "最多10个字");
    EXPECT_EQ(s.world.prefs().GetString("Settings.nickname"), "玩一号a");
}
