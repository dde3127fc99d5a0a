/*
 * Copies widget state into the objects that get drawn: LateUpdate reads a slider, drop-down or
 * input field through its reference and writes anchors, text and colour. State flows from widget
 * to view, except in DropdownStepper, whose Next and Previous change the drop-down's value and
 * leave the caption to LateUpdate. A reference that yields null skips the work that needs it.
 */
#include "controls/setting_views.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace controls {

void SliderView::LateUpdate() {
    const platform::Slider* s = slider.get();
    if (!s) return;
    const float span = s->maxValue - s->minValue;
    // The value's place in the range: with minValue 20, maxValue 120 and value 45, t is 25 / 100 =
    // 0.25. An empty or reversed range counts as 0, which avoids a division by zero.
    const float t = span > 0 ? std::clamp((s->value() - s->minValue) / span, 0.0f, 1.0f) : 0.0f;
    if (platform::RectTransform* f = fill.get()) {
        f->anchorMin.x = 0;
        f->anchorMax.x = t;
    }
    // Both anchors meet at t, so the handle sits at a point where the fill covers a span.
    if (platform::RectTransform* h = handle.get()) h->anchorMin.x = h->anchorMax.x = t;
}

void DropdownStepper::Next() {
    Step(1);
}
void DropdownStepper::Previous() {
    Step(-1);
}

void DropdownStepper::Step(int by) {
    platform::Dropdown* d = dropdown.get();
    // Without options n would be 0 and the remainder below undefined.
    if (!d || !d->interactable || d->options.empty()) return;
    const int n = static_cast<int>(d->options.size());
    // Adding n keeps the index from going negative, as % takes the sign of its left side: with 3
    // options, back from 0 gives (-1 + 3) % 3 = 2.
    d->SetValue(((d->value() + by) % n + n) % n);
}

void DropdownStepper::LateUpdate() {
    const platform::Dropdown* d = dropdown.get();
    platform::Text* caption = captionText.get();
    if (!d || !caption) return;
    const int32_t i = d->value();
    // The sign is tested before the cast, which would turn -1 into a huge index; an index outside
    // the options shows an empty caption.
    caption->SetText(i >= 0 && static_cast<size_t>(i) < d->options.size() ? d->options[size_t(i)] : "");
}

void InputFieldView::Awake() {
    // Kept before LateUpdate can overwrite it with the placeholder's colour, so typed text gets
    // its own colour back.
    if (const platform::Text* t = textComponent.get()) textColor_ = t->color;
}

void InputFieldView::LateUpdate() {
    const platform::InputField* f = inputField.get();
    platform::Text* t = textComponent.get();
    if (!f || !t) return;
    const bool focused = f->isFocused();
    if (f->text.empty() && !focused) {
        t->SetText(placeholder);
        t->color = placeholderColor;
    } else {
        // The caret blinks twice a second, on for the first half of each beat.
        const bool caretOn = focused && static_cast<int>(world().realtimeSinceStartup() * 2) % 2 == 0;
        // In the caret's off phase a focused field ends in a space, so the string keeps its length
        // from blink to blink.
        t->SetText(f->text + (caretOn ? "|" : (focused ? " " : "")));
        t->color = textColor_;
    }
    if (platform::Graphic* g = frame.get()) g->color = focused ? focusedFrameColor : frameColor;
}

void SliderView::Describe(platform::TypeBuilder<SliderView>& t) {
    t.Field("slider", &SliderView::slider)
        .Field("fill", &SliderView::fill)
        .Field("handle", &SliderView::handle);
}

void DropdownStepper::Describe(platform::TypeBuilder<DropdownStepper>& t) {
    t.Field("dropdown", &DropdownStepper::dropdown)
        .Field("captionText", &DropdownStepper::captionText)
        .Operation("Next", &DropdownStepper::Next)
        .Operation("Previous", &DropdownStepper::Previous);
}

void InputFieldView::Describe(platform::TypeBuilder<InputFieldView>& t) {
    t.Field("inputField", &InputFieldView::inputField)
        .Field("textComponent", &InputFieldView::textComponent)
        .Field("placeholder", &InputFieldView::placeholder)
        .Field("placeholderColor", &InputFieldView::placeholderColor)
        .Field("frame", &InputFieldView::frame)
        .Field("frameColor", &InputFieldView::frameColor)
        .Field("focusedFrameColor", &InputFieldView::focusedFrameColor);
}

VELKOR_COMPONENT(SliderView);
VELKOR_COMPONENT(DropdownStepper);
VELKOR_COMPONENT(InputFieldView);

}  // namespace controls
