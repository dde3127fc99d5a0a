#pragma once
// Draws a sprite at its object's pose. Headless it is the model that game code and tests read.
#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/render/sprite.h"

namespace platform {

// Whether a sprite is drawn everywhere or only where the visible-area mask covers it.
enum class SpriteMaskInteraction { None = 0, VisibleInsideMask = 1, VisibleOutsideMask = 2 };

class SpriteRenderer : public Component {
public:
    SpriteRef sprite;
    common::Color color = common::Color::White();
    int sortingOrder = 0;
    std::string sortingLayer = "Default";
    SpriteMaskInteraction maskInteraction = SpriteMaskInteraction::None;
    bool flipX = false, flipY = false;

    void SetSprite(SpriteRef s) { sprite = std::move(s); }
    void SetColor(common::Color c) { color = c; }
    void SetMaskInteraction(SpriteMaskInteraction m) { maskInteraction = m; }
    static void Describe(TypeBuilder<SpriteRenderer>& t);
};

}  // namespace platform

template <>
struct platform::EnumNames<platform::SpriteMaskInteraction> {
    static constexpr const char* const names[] = {"None", "VisibleInsideMask", "VisibleOutsideMask"};
    static constexpr int count = 3;
};
