#pragma once
// The game's window with its OpenGL ES context (8-bit stencil for the visible-area mask).
#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace client {

struct WindowOptions {
    std::string title = "Velkor";
    int width = 1280, height = 720;
    bool fullscreen = false;
    bool hidden = false;
};

class Window {
public:
    // Initialises SDL video and opens the window with a GLES 3 context (GLES 2 when 3 is refused); null
    // with `error` set when neither works ("no display", the driver's message).
    static std::unique_ptr<Window> Open(const WindowOptions& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* sdl() const { return window_; }
    SDL_GLContext context() const { return context_; }
    // The GLES major version of the context (3 or 2).
    int glesVersion() const { return glesVersion_; }
    // Drawable size in pixels (larger than the window size on high-density displays).
    int width() const;
    int height() const;
    // Drawable pixels per window point.
    float density() const;
    void MakeCurrent() const;
    void Swap() const;
    // The back buffer as drawn so far, RGBA8, top row first.
    std::vector<uint8_t> ReadPixels() const;
    bool SavePng(const std::filesystem::path& file) const;

private:
    Window() = default;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    int glesVersion_ = 0;
};

// Writes RGBA8 pixels (top row first) as a PNG; false when it cannot.
bool SaveRgbaPng(const std::filesystem::path& file, const std::vector<uint8_t>& rgba, int width, int height);

}  // namespace client
