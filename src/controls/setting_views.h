#pragma once
// What the settings menu's widgets look like: the renderer draws only images and texts, so these
// keep a slider's fill and handle, a selector's caption and a text field's text, caret and frame in
// step with the widget models every frame.
#include <string>

#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace controls {

// The fill runs from the slider's left edge to its value, and the handle sits at the value.
class SliderView : public platform::Component {
public:
    platform::Ref<platform::Slider> slider;
    platform::Ref<platform::RectTransform> fill;
    platform::Ref<platform::RectTransform> handle;
    void LateUpdate() override;
    static void Describe(platform::TypeBuilder<SliderView>& t);
};

// A drop-down shown as its chosen option's name between a previous and a next button: one tap per
// step suits a thumb better than a list that opens.
class DropdownStepper : public platform::Component {
public:
    platform::Ref<platform::Dropdown> dropdown;
    platform::Ref<platform::Text> captionText;
    // Past the last option comes the first again, and the other way round.
    void Next();
    void Previous();
    void LateUpdate() override;
    static void Describe(platform::TypeBuilder<DropdownStepper>& t);

private:
    void Step(int by);
};

// A text field's look: its text (or the placeholder when empty and not focused), a caret while it
// is being typed into, and its frame's colour telling focus.
class InputFieldView : public platform::Component {
public:
    platform::Ref<platform::InputField> inputField;
    platform::Ref<platform::Text> textComponent;
    std::string placeholder;
    common::Color placeholderColor{1, 1, 1, 0.4f};
    platform::Ref<platform::Graphic> frame;
    common::Color frameColor{1, 1, 1, 0.25f};
    common::Color focusedFrameColor{1, 0.8f, 0.3f, 1};
    void Awake() override;
    void LateUpdate() override;
    static void Describe(platform::TypeBuilder<InputFieldView>& t);

private:
    common::Color textColor_ = common::Color::White();
};

}  // namespace controls
