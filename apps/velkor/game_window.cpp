#include "game_window.h"

#include "client/audio/audio_system.h"
#include "client/input/sdl_input.h"
#include "client/render/renderer.h"
#include "client/render/window.h"
#include "platform/core/load_error.h"
#include "platform/core/world.h"
#include "platform/input/input_system.h"

namespace velkor_app {

std::unique_ptr<GameWindow> GameWindow::Open(platform::World& world, const ClientOptions& options,
                                             std::chrono::steady_clock::time_point start, std::string& error,
                                             std::string& warning) {
    std::unique_ptr<GameWindow> g(new GameWindow());
    g->start_ = start;
    g->screenshot_ = options.screenshot;
    g->screenshotFrame_ = options.frames;
    client::WindowOptions w;
    w.title = "Velkor";
    w.width = options.width;
    w.height = options.height;
    w.fullscreen = options.fullscreen;
    g->window_ = client::Window::Open(w, error);
    if (!g->window_) return nullptr;
    // Without a display SDL falls back to drawing off screen: a window nobody sees. Only a caller
    // who asks for that driver (tests, screenshots) gets it.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
        error = "no display: SDL found only its " + driver + " video driver";
        return nullptr;
    }

    platform::World::Scope scope(world);
    client::Renderer::Attach(world, *g->window_);
    // A game without sound is still a game: say so and play on.
    std::string audioError;
    if (!client::AudioSystem::Attach(world, audioError)) warning = audioError;
    try {
        world.Get<platform::InputSystem>().LoadBindings("input/bindings.json");
    } catch (const platform::LoadError& e) {
        error = std::string("cannot load the key bindings: ") + e.what();
        return nullptr;
    }
    g->input_ = std::make_unique<client::SdlInput>(world);
    int pw = 0, ph = 0, ww = 0, wh = 0;
    SDL_GetWindowSize(g->window_->sdl(), &ww, &wh);
    SDL_GL_GetDrawableSize(g->window_->sdl(), &pw, &ph);
    g->input_->SetWindowSize(ww, wh, pw, ph);
    return g;
}

GameWindow::~GameWindow() = default;

bool GameWindow::SaveFrame(const std::filesystem::path& png) {
    return window_->SavePng(png);
}

void GameWindow::BeforeFrame() {
    input_->Pump();
}

bool GameWindow::AfterFrame() {
    ++frames_;
    bool saved = true;
    // The back buffer holds the frame until it is shown.
    if (!screenshot_.empty() && frames_ == screenshotFrame_) saved = window_->SavePng(screenshot_);
    window_->Swap();
    if (firstFrame_ < 0)
        firstFrame_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return saved;
}

}  // namespace velkor_app
