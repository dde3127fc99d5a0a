#pragma once
// One kill-feed line: killer's name, the weapon's icon at the line's height, the killed player's name.
#include "platform/ui/widgets.h"

namespace presentation {

class KillInfo : public platform::Component {
public:
    platform::Ref<platform::Text> name1Text;
    platform::Ref<platform::Text> name2Text;
    platform::Ref<platform::Image> image;
    void SetInfo(std::string name1, std::string name2, platform::SpriteRef sprite);
    static void Describe(platform::TypeBuilder<KillInfo>& t);
};

}  // namespace presentation
