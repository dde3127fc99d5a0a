#include "platform/ui/layout_group.h"

#include <vector>

#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"

namespace platform {

using common::Vec2;

namespace {
// The child's size along the layout's axis: its preferred size when a layout element gives one.
float Extent(RectTransform& child, const ScreenRect& parent, bool vertical) {
    Vec2 size = child.RectIn(parent).size();
    if (auto* e = child.GetComponent<LayoutElement>()) {
        float preferred = vertical ? e->preferredHeight : e->preferredWidth;
        if (preferred >= 0) return preferred;
    }
    return vertical ? size.y : size.x;
}
}  // namespace

void LayoutGroup::Arrange() {
    auto* own = GetComponent<RectTransform>();
    if (!own) return;
    const bool down = vertical();
    std::vector<RectTransform*> children;
    for (Transform* t : transform().children())
        if (t->gameObject().activeSelf())
            if (auto* rt = t->gameObject().GetComponent<RectTransform>()) children.push_back(rt);
    if (children.empty()) return;

    // Every child's rectangle is computed inside the group's, which does not change while the
    // children move: it is found once rather than by a walk up to the canvas per child.
    const ScreenRect ownRect = own->screenRect();
    const Vec2 area = ownRect.size();
    float total = spacing * static_cast<float>(children.size() - 1);
    for (RectTransform* c : children) total += Extent(*c, ownRect, down);
    // Children are placed by their bottom-left corners in the group's rectangle.
    float cursor =
        down ? area.y - (area.y - total) * (1 - childAlignment.y) : (area.x - total) * childAlignment.x;
    for (RectTransform* c : children) {
        const Vec2 size = c->RectIn(ownRect).size();
        const float along = Extent(*c, ownRect, down);
        c->anchorMin = c->anchorMax = c->pivot = Vec2(0, 0);
        if (down) {
            c->sizeDelta = {size.x, along};
            cursor -= along;
            c->anchoredPosition = {(area.x - size.x) * childAlignment.x, cursor};
            cursor -= spacing;
        } else {
            c->sizeDelta = {along, size.y};
            c->anchoredPosition = {cursor, (area.y - size.y) * childAlignment.y};
            cursor += along + spacing;
        }
    }
}

void LayoutGroup::Describe(TypeBuilder<LayoutGroup>& t) {
    t.Field("spacing", &LayoutGroup::spacing).Field("childAlignment", &LayoutGroup::childAlignment);
}
void HorizontalLayoutGroup::Describe(TypeBuilder<HorizontalLayoutGroup>& t) {
    t.Base<LayoutGroup>();
}
void VerticalLayoutGroup::Describe(TypeBuilder<VerticalLayoutGroup>& t) {
    t.Base<LayoutGroup>();
}

VELKOR_COMPONENT(LayoutGroup);
VELKOR_COMPONENT(HorizontalLayoutGroup);
VELKOR_COMPONENT(VerticalLayoutGroup);

}  // namespace platform
