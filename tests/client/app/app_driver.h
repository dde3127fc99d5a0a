#pragma once
// The real client in this process under SDL's offscreen driver: the app with its window, stepped in
// real time, and a person's taps and clicks as SDL events pushed into SDL's queue, at the centre of a
// named widget as it is on screen.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "client/input/sdl_input.h"
#include "client_app.h"
#include "game_window.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"

namespace apptest {

inline std::filesystem::path ScreenshotDir() {
    auto d = std::filesystem::path(VELKOR_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(d);
    return d;
}

class AppDriver {
public:
    AppDriver(velkor_app::ClientOptions o, const std::filesystem::path& prefs)
        : start_(std::chrono::steady_clock::now()), app_(o, prefs) {
        o.menu = true;
        SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string error, warning;
        window_ = velkor_app::GameWindow::Open(app_.player(), o, start_, error, warning);
        if (!window_) throw std::runtime_error(error);
        if (!app_.Begin(error)) throw std::runtime_error(error);
        size_ = {o.width, o.height};
    }
    ~AppDriver() { app_.Shutdown(); }

    velkor_app::ClientApp& app() { return app_; }
    platform::World& world() { return app_.player(); }
    velkor_app::GameWindow& window() { return *window_; }

    // One frame as the runner steps it; `shot` saves what it drew.
    void Frame(const std::string& shot = {}) {
        window_->BeforeFrame();
        for (platform::World* w : app_.worlds()) w->Frame(1.0 / 60);
        if (!shot.empty()) window_->SaveFrame(ScreenshotDir() / shot);
        window_->AfterFrame();
        app_.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // Frames until `done` or `seconds` of real time.
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            Frame();
            platform::World::Scope scope(world());
            if (done()) return true;
        }
        return false;
    }

    platform::GameObject* Find(const std::string& name) {
        platform::World::Scope scope(world());
        platform::GameObject* o = world().FindByName(name);
        return o && o->activeInHierarchy() ? o : nullptr;
    }
    bool Shows(const std::string& name) { return Find(name) != nullptr; }
    std::string TextOf(const std::string& name) {
        platform::GameObject* o = Find(name);
        auto* t = o ? o->GetComponentInChildren<platform::Text>() : nullptr;
        return t ? t->text : "";
    }

    // Where a widget's centre is in window points (SDL's coordinates: origin top-left).
    SDL_Point PointOf(platform::GameObject& o) {
        auto* rt = o.GetComponent<platform::RectTransform>();
        const platform::ScreenRect r = rt->screenRect();
        const float scale = world().Get<platform::Screen>().canvasScale();
        const float x = (r.min.x + r.max.x) / 2 * scale, y = (r.min.y + r.max.y) / 2 * scale;
        return {int(x), int(float(size_.y) - y)};
    }
    // A mouse click on the named widget: move, press, release over two frames.
    void Click(const std::string& name) {
        platform::GameObject* o = Find(name);
        ASSERT_NE(o, nullptr) << name << " is not on screen";
        const SDL_Point p = PointOf(*o);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = p.x;
        e.motion.y = p.y;
        SDL_PushEvent(&e);
        e = {};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        e.button.clicks = 1;
        e.button.x = p.x;
        e.button.y = p.y;
        SDL_PushEvent(&e);
        Frame();
        e.type = SDL_MOUSEBUTTONUP;
        e.button.state = SDL_RELEASED;
        SDL_PushEvent(&e);
        Frame();
    }
    // A key pressed and let go (the desktop's Esc opens the game menu: the locked cursor is no pointer).
    void Key(SDL_Scancode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        e.key.state = SDL_PRESSED;
        SDL_PushEvent(&e);
        Frame();
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        SDL_PushEvent(&e);
        Frame();
    }
    // A finger's tap on the named widget, as a phone's touch screen reports it.
    void Tap(const std::string& name) {
        platform::GameObject* o = Find(name);
        ASSERT_NE(o, nullptr) << name << " is not on screen";
        const SDL_Point p = PointOf(*o);
        SDL_Event e{};
        e.type = SDL_FINGERDOWN;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = 7;
        e.tfinger.x = float(p.x) / float(size_.x);
        e.tfinger.y = float(p.y) / float(size_.y);
        e.tfinger.pressure = 1;
        SDL_PushEvent(&e);
        Frame();
        e.type = SDL_FINGERUP;
        SDL_PushEvent(&e);
        Frame();
    }

    double SecondsSinceStart() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
    // The window outlives the player's world, whose renderer releases its GPU objects in it.
    std::unique_ptr<velkor_app::GameWindow> window_;
    velkor_app::ClientApp app_;
    SDL_Point size_{};
};

}  // namespace apptest
