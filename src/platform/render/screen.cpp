/*
 * Keeps the list of appliers that fit objects to the screen, and runs them on every accepted
 * SetSize. The camera applier adds itself during static initialisation.
 */
#include "platform/render/screen.h"

#include <vector>

#include "platform/core/world.h"
#include "platform/render/camera.h"

namespace platform {

namespace {
// A function-local static, so the list is built on first use, whichever static initialiser gets
// there first.
std::vector<Screen::Applier>& Appliers() {
    static std::vector<Screen::Applier> appliers;
    return appliers;
}

// Capture cameras keep the size of their target.
[[maybe_unused]] const bool cameraApplier = [] {
    Screen::AddApplier([](World& w, const Screen& s) {
        for (Camera* c : w.FindObjectsOfType<Camera>(true))
            if (!c->targetTexture) c->pixelSize = s.pixelSize();
    });
    return true;
}();
}  // namespace

void Screen::AddApplier(Applier applier) {
    Appliers().push_back(std::move(applier));
}

void Screen::SetSize(int width, int height, float density) {
    if (width <= 0 || height <= 0) return;
    const bool changed = width != width_ || height != height_ || density != density_;
    width_ = width;
    height_ = height;
    density_ = density > 0 ? density : 1;
    World::Scope scope(world_);
    // Runs after the new size is stored, because appliers read it from the Screen, and before
    // listeners hear of the change.
    for (auto& a : Appliers()) a(world_, *this);
    if (changed) onResize.Raise(width, height);
}

}  // namespace platform
