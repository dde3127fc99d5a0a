/*
 * Fills in one feed line from two names and a sprite, fitting the icon's preferred width to the
 * sprite's proportions; parts that are not set are skipped.
 */
#include "presentation/kill_info.h"

#include "platform/core/game_object.h"

namespace presentation {

void KillInfo::SetInfo(std::string name1, std::string name2, platform::SpriteRef sprite) {
    if (platform::Image* img = image.get()) {
        img->SetSprite(sprite);
        auto* layout = img->GetComponent<platform::LayoutElement>();
        auto* rt = img->GetComponent<platform::RectTransform>();
        // A 64 by 32 sprite in a rectangle 20 high gets a preferred width of 40. Without a sprite,
        // or with one of zero height, the width stays unchanged and nothing is divided by zero.
        if (layout && rt && sprite && sprite->pixelSize().y > 0)
            layout->preferredWidth = rt->rectSize().y * (sprite->pixelSize().x / sprite->pixelSize().y);
    }
    if (name1Text) name1Text->SetText(std::move(name1));
    if (name2Text) name2Text->SetText(std::move(name2));
}

void KillInfo::Describe(platform::TypeBuilder<KillInfo>& t) {
    t.Field("name1Text", &KillInfo::name1Text)
        .Field("name2Text", &KillInfo::name2Text)
        .Field("image", &KillInfo::image);
}

VELKOR_COMPONENT(KillInfo);

}  // namespace presentation
