#pragma once
// The screen a client draws on: its size in pixels and its density. Cameras and UI canvases take their
// size from it when they are created and whenever it changes. Worlds without a screen (servers, bots,
// most tests) never create one, so their cameras and canvases keep their data sizes.
#include <functional>

#include "common/vec.h"
#include "platform/core/event.h"

namespace platform {

class World;

class Screen {
public:
    explicit Screen(World& w) : world_(w) {}

    // The canvas is laid out for this height; a taller or shorter screen scales it.
    static constexpr float kReferenceHeight = 1080;

    int width() const { return width_; }
    int height() const { return height_; }
    common::Vec2 pixelSize() const { return {float(width_), float(height_)}; }
    // Drawable pixels per window point (above 1 on high-density displays).
    float density() const { return density_; }
    // Screen pixels per canvas unit.
    float canvasScale() const { return height_ > 0 ? float(height_) / kReferenceHeight : 1.0f; }
    // The canvas's size in its own units: the reference height, the screen's aspect.
    common::Vec2 canvasSize() const { return pixelSize() / canvasScale(); }
    // Screen pixels (origin bottom-left) to canvas units, for pointer positions.
    common::Vec2 PixelToCanvas(common::Vec2 pixel) const { return pixel / canvasScale(); }

    // Sets the size (the app calls it when the window opens and on every resize); updates every camera
    // and canvas, then raises onResize when the size changed.
    void SetSize(int width, int height, float density = 1);
    Event<int, int> onResize;

    // How a library brings its objects to the screen's size (cameras here, canvases in the UI library).
    using Applier = std::function<void(World&, const Screen&)>;
    static void AddApplier(Applier applier);

private:
    World& world_;
    int width_ = 1920, height_ = 1080;
    float density_ = 1;
};

}  // namespace platform
