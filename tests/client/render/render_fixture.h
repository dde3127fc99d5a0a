#pragma once
// A hidden window on SDL's offscreen driver (EGL, no display needed) with a renderer attached to a
// world, and helpers to read what was drawn at world and canvas points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/render/renderer.h"
#include "client/render/window.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"

namespace rendertest {

struct Rgb {
    int r, g, b;
};

inline std::unique_ptr<client::Window> OpenTestWindow(int w, int h) {
    // Tests never need a display; a developer can still watch them with SDL_VIDEODRIVER=x11.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::string error;
    auto window =
        client::Window::Open({.title = "velkor test", .width = w, .height = h, .hidden = true}, error);
    EXPECT_NE(window, nullptr) << error;
    return window;
}

class Pixels {
public:
    Pixels(std::vector<uint8_t> rgba, int w, int h) : rgba_(std::move(rgba)), w_(w), h_(h) {}
    // Origin bottom-left, as the cameras and canvases count.
    Rgb At(int x, int y) const {
        x = std::clamp(x, 0, w_ - 1);
        y = std::clamp(y, 0, h_ - 1);
        const size_t i = (size_t(h_ - 1 - y) * size_t(w_) + size_t(x)) * 4;
        return {rgba_[i], rgba_[i + 1], rgba_[i + 2]};
    }
    Rgb At(common::Vec2 p) const { return At(int(std::floor(p.x)), int(std::floor(p.y))); }
    int width() const { return w_; }
    int height() const { return h_; }
    const std::vector<uint8_t>& rgba() const { return rgba_; }

private:
    std::vector<uint8_t> rgba_;
    int w_, h_;
};

inline bool Near(Rgb a, Rgb b, int tol = 24) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

inline std::filesystem::path ScreenshotPath(const std::string& name) {
    return std::filesystem::path(VELKOR_BINARY_DIR) / "screenshots" / (name + ".png");
}

inline Pixels Read(const client::Window& w) {
    return Pixels(w.ReadPixels(), w.width(), w.height());
}

inline void Save(const client::Window& w, const std::string& name) {
    EXPECT_TRUE(w.SavePng(ScreenshotPath(name)));
}

inline std::ostream& operator<<(std::ostream& o, const Rgb& c) {
    return o << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

}  // namespace rendertest
