#pragma once
// Rows and columns: a layout group places its active children one after another along its
// rectangle (left to right, or top to bottom), each at its preferred size along that axis (the
// LayoutElement's, else its own), after every frame's updates. `childAlignment` says where the run
// of children sits in the rectangle, as fractions of the free space: (0, 1) top-left, (1, 1)
// top-right, (0.5, 0.5) centred.
#include <cstdint>
#include <vector>

#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace platform {

class GameObject;
class LayoutElement;
class RectTransform;
class Transform;

class LayoutGroup : public Component {
public:
    float spacing = 0;
    common::Vec2 childAlignment{0, 1};
    void LateUpdate() override;
    // Places the children now.
    void Arrange();
    static void Describe(TypeBuilder<LayoutGroup>& t);

protected:
    virtual bool vertical() const = 0;

private:
    struct Child {
        RectTransform* rect;
        common::Vec2 size;  // in the group's rectangle, before this layout
        float along;        // the extent along the layout's axis
    };
    // Arrange's list of children, kept so that a frame's layout allocates nothing.
    std::vector<Child> arranged_;
    // Per child in order: its rectangle and layout element as found when its components had `stamp`.
    struct Found {
        const Transform* transform = nullptr;
        GameObject* object = nullptr;
        uint64_t stamp = 0;
        RectTransform* rect = nullptr;
        LayoutElement* element = nullptr;
    };
    std::vector<Found> found_;
    // The group's own rectangle, found when its object's components had ownStamp_.
    uint64_t ownStamp_ = 0;
    RectTransform* ownRect_ = nullptr;
};

class HorizontalLayoutGroup : public LayoutGroup {
public:
    static void Describe(TypeBuilder<HorizontalLayoutGroup>& t);

protected:
    bool vertical() const override { return false; }
};

class VerticalLayoutGroup : public LayoutGroup {
public:
    static void Describe(TypeBuilder<VerticalLayoutGroup>& t);

protected:
    bool vertical() const override { return true; }
};

}  // namespace platform
