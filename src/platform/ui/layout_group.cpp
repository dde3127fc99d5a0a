#include "platform/ui/layout_group.h"

#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

namespace platform {

using common::Vec2;

void LayoutGroup::LateUpdate() {
    // Placing widgets nobody looks at is for no one.
    if (world().presents()) Arrange();
}

void LayoutGroup::Arrange() {
    GameObject& self = gameObject();
    if (ownStamp_ != self.componentsStamp()) {
        ownStamp_ = self.componentsStamp();
        ownRect_ = GetComponent<RectTransform>();
    }
    RectTransform* own = ownRect_;
    if (!own) return;
    const bool down = vertical();
    // Every child's rectangle is computed inside the group's, which does not change while the
    // children move: it is found once rather than by a walk up to the canvas per child.
    const ScreenRect ownRect = own->screenRect();
    const Vec2 area = ownRect.size();
    std::vector<Child>& children = arranged_;
    children.clear();
    const std::vector<Transform*>& kids = transform().children();
    if (found_.size() != kids.size()) found_.resize(kids.size());
    // The children are scattered in memory: ask for all of them before reading the first (a stale
    // entry only fetches what is not needed).
    for (const Found& f : found_) __builtin_prefetch(f.rect);
    for (size_t i = 0; i < kids.size(); ++i) {
        // A transform is part of its object: the same transform as last time is the same object, known
        // without reading the transform.
        GameObject& o = found_[i].transform == kids[i] ? *found_[i].object : kids[i]->gameObject();
        if (!o.activeSelf()) continue;
        // One look through the child's components finds both its rectangle and its layout element,
        // and holds while the child's components stay as they were.
        Found& f = found_[i];
        if (f.object != &o || f.stamp != o.componentsStamp()) {
            f = {kids[i], &o, o.componentsStamp(), nullptr, nullptr};
            for (auto& c : o.components()) {
                if (c->isDestroyQueued()) continue;
                if (!f.rect) f.rect = ComponentCast<RectTransform>(c.get());
                if (!f.element) f.element = ComponentCast<LayoutElement>(c.get());
            }
        }
        RectTransform* rt = f.rect;
        LayoutElement* element = f.element;
        if (!rt) continue;
        // The child's size along the layout's axis: its preferred size when a layout element gives one.
        const Vec2 size = rt->RectIn(ownRect).size();
        float along = down ? size.y : size.x;
        if (element) {
            const float preferred = down ? element->preferredHeight : element->preferredWidth;
            if (preferred >= 0) along = preferred;
        }
        children.push_back({rt, size, along});
    }
    if (children.empty()) return;

    float total = spacing * static_cast<float>(children.size() - 1);
    for (const Child& c : children) total += c.along;
    // Children are placed by their bottom-left corners in the group's rectangle.
    float cursor =
        down ? area.y - (area.y - total) * (1 - childAlignment.y) : (area.x - total) * childAlignment.x;
    for (const Child& child : children) {
        RectTransform* c = child.rect;
        const Vec2 size = child.size;
        const float along = child.along;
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
