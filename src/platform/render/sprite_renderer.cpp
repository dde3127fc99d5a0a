/*
 * Lists the sprite renderer's fields under the names data uses for them, covering the image, its
 * tint, draw order, masking and flipping, and registers the component.
 */
#include "platform/render/sprite_renderer.h"

namespace platform {

void SpriteRenderer::Describe(TypeBuilder<SpriteRenderer>& t) {
    t.Field("sprite", &SpriteRenderer::sprite)
        .Field("color", &SpriteRenderer::color)
        .Field("sortingOrder", &SpriteRenderer::sortingOrder)
        .Field("sortingLayer", &SpriteRenderer::sortingLayer)
        .Field("maskInteraction", &SpriteRenderer::maskInteraction)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);
}

VELKOR_COMPONENT(SpriteRenderer);

}  // namespace platform
