#pragma once
// An orthographic camera model: what part of the world a view shows, and the mapping between world
// and screen. Render targets and captures are models a client backend fills.
#include <memory>

#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace platform {

// Pixels a backend (or nothing, headless) writes into; captures record when they were asked for.
class Texture {
public:
    Texture(int w, int h) : width(w), height(h) {}
    int width, height;
    // How many captures were written into it (headless: requests recorded).
    int captures = 0;
};

class Camera : public Component {
public:
    // Half the view's height in world units.
    float orthographicSize = 5;
    // Pixels of the screen (or target) the camera draws into.
    common::Vec2 pixelSize{1920, 1080};
    LayerMask cullingMask = LayerMask::All();
    common::Color backgroundColor{0, 0, 0, 1};
    int depth = 0;
    std::shared_ptr<Texture> targetTexture;

    float aspect() const { return pixelSize.y > 0 ? pixelSize.x / pixelSize.y : 1; }
    // World units of the view: (width, height).
    common::Vec2 viewSize() const { return {2 * orthographicSize * aspect(), 2 * orthographicSize}; }
    // Screen pixels (origin bottom-left) to world, and back; the view turns with the camera.
    common::Vec2 ScreenToWorldPoint(common::Vec2 screen) const;
    common::Vec2 WorldToScreenPoint(common::Vec2 world) const;
    // Takes the screen's size when the world has a screen.
    void Awake() override;
    // Draws once into `targetTexture` (a backend fills it; headless counts the capture).
    void Render();
    int renders() const { return renders_; }

    static void Describe(TypeBuilder<Camera>& t);

private:
    int renders_ = 0;
};

}  // namespace platform
