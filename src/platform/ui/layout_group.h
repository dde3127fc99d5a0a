#pragma once
// Rows and columns: a layout group places its active children one after another along its
// rectangle (left to right, or top to bottom), each at its preferred size along that axis (the
// LayoutElement's, else its own), after every frame's updates. `childAlignment` says where the run
// of children sits in the rectangle, as fractions of the free space: (0, 1) top-left, (1, 1)
// top-right, (0.5, 0.5) centred.
#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace platform {

class RectTransform;

class LayoutGroup : public Component {
public:
    float spacing = 0;
    common::Vec2 childAlignment{0, 1};
    void LateUpdate() override { Arrange(); }
    // Places the children now.
    void Arrange();
    static void Describe(TypeBuilder<LayoutGroup>& t);

protected:
    virtual bool vertical() const = 0;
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
