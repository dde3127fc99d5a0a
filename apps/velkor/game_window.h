#pragma once
// What a person sees, hears and touches of the player's world: the window with its renderer, the sound
// and the input from SDL's events. A phone build opens the same three.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "client_options.h"

namespace platform {
class World;
}
namespace client {
class Window;
class SdlInput;
}  // namespace client

namespace velkor_app {

class GameWindow {
public:
    // Opens the window and attaches drawing, sound and input to `world` (before its scene loads, so
    // the scene's cameras and canvases are made for the window's size). Null with `error` when no
    // window can be opened; no sound is only reported in `warning`.
    // `start` is when the process started, for the time to the first frame.
    static std::unique_ptr<GameWindow> Open(platform::World& world, const ClientOptions& options,
                                            std::chrono::steady_clock::time_point start, std::string& error,
                                            std::string& warning);
    ~GameWindow();

    // The runner's pre-frame hook: SDL's events into the world's input.
    void BeforeFrame();
    // After the world's frame has drawn: shows it. With -screenshot, the frame -frames asks for is
    // saved first (false when it cannot be written).
    bool AfterFrame();
    // Saves the frame drawn but not yet shown (between the worlds' frame and AfterFrame).
    bool SaveFrame(const std::filesystem::path& png);
    // The SDL input of the world (tests hand it events of their own).
    client::SdlInput& input() { return *input_; }
    // How long after the process started the first frame was shown (negative before that).
    double firstFrameSeconds() const { return firstFrame_; }

private:
    GameWindow() = default;
    std::unique_ptr<client::Window> window_;
    std::unique_ptr<client::SdlInput> input_;
    std::filesystem::path screenshot_;
    long screenshotFrame_ = 0, frames_ = 0;
    double firstFrame_ = -1;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace velkor_app
