/*
 * Computes where widgets lie on the screen and carries out the state changes of the interactive
 * ones. A rectangle is resolved by recursion: screenRect asks ParentRect for the enclosing
 * rectangle, which comes from an ancestor's own screenRect or from a canvas size, and RectIn
 * applies the anchors. Slider, Toggle, Dropdown and InputField setters share one order: adjust the
 * input, return if nothing changed, store, then raise the event, so listeners read the new state.
 * Keyboard focus is kept in a slot of the world, not in the fields.
 */
#include "platform/ui/widgets.h"

#include <cmath>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/render/screen.h"

namespace platform {

using common::Vec2;

namespace {
// The nearest ancestor with a RectTransform or a Canvas decides; ancestors with neither are passed
// over. On an object with both, the RectTransform is asked first, and it answers with the canvas
// size itself when it is the root.
ScreenRect ParentRect(const RectTransform& rt) {
    for (Transform* p = rt.transform().parent(); p; p = p->parent()) {
        if (auto* prt = p->gameObject().GetComponent<RectTransform>()) return prt->screenRect();
        if (auto* canvas = p->gameObject().GetComponent<Canvas>()) return {{0, 0}, canvas->screenSize};
    }
    if (auto* canvas = rt.gameObject().GetComponent<Canvas>()) return {{0, 0}, canvas->screenSize};
    // With no canvas anywhere up the chain, the result matches the default Canvas::screenSize, so
    // layout still gives usable numbers.
    return {{0, 0}, {1920, 1080}};
}

// The variable exists for its initialiser, which registers the applier during static
// initialisation. The applier copies the screen's size into canvases that already exist;
// Canvas::Awake covers those created later.
[[maybe_unused]] const bool canvasApplier = [] {
    Screen::AddApplier([](World& w, const Screen& s) {
        for (Canvas* c : w.FindObjectsOfType<Canvas>(true)) c->screenSize = s.canvasSize();
    });
    return true;
}();
}  // namespace

void Canvas::Awake() {
    if (const Screen* s = world().Find<Screen>()) screenSize = s->canvasSize();
}

void Canvas::Describe(TypeBuilder<Canvas>& t) {
    t.Field("screenSize", &Canvas::screenSize).Field("sortingOrder", &Canvas::sortingOrder);
}

ScreenRect RectTransform::screenRect() const {
    // A root canvas fills the screen, so its own anchors, pivot and size delta are ignored.
    if (!transform().parent())
        if (auto* c = GetComponent<Canvas>()) return {{0, 0}, c->screenSize};
    return RectIn(ParentRect(*this));
}

ScreenRect RectTransform::RectIn(const ScreenRect& parent) const {
    Vec2 ps = parent.size();
    Vec2 amin = parent.min + Vec2(ps.x * anchorMin.x, ps.y * anchorMin.y);
    Vec2 amax = parent.min + Vec2(ps.x * anchorMax.x, ps.y * anchorMax.y);
    // sizeDelta is added to the span between the anchors, so it is the full size when the anchors
    // coincide and a margin when they are apart. In a parent 200 wide with anchors 0 and 1,
    // sizeDelta -20, pivot 0.5 and no offset, the width is 180, the pivot lands at 100 and the
    // rectangle runs from 10 to 190.
    Vec2 size = (amax - amin) + sizeDelta;
    Vec2 anchorPivot = amin + Vec2((amax.x - amin.x) * pivot.x, (amax.y - amin.y) * pivot.y);
    Vec2 pivotPos = anchorPivot + anchoredPosition;
    Vec2 min = pivotPos - Vec2(size.x * pivot.x, size.y * pivot.y);
    return {min, min + size};
}

// anchoredPosition moves the pivot one pixel per pixel whatever the anchors are, so adding the
// remaining distance is enough and the anchors stay untouched.
void RectTransform::SetScreenPosition(Vec2 p) {
    Vec2 current = screenRect().min + Vec2(rectSize().x * pivot.x, rectSize().y * pivot.y);
    anchoredPosition += p - current;
}

// Solves RectIn's size formula for sizeDelta. For a width of 180 in a parent 200 wide, anchors 0
// and 1 give -20, while coinciding anchors give 180.
void RectTransform::SetSize(Vec2 s) {
    ScreenRect parent = ParentRect(*this);
    Vec2 ps = parent.size();
    Vec2 anchorSpan(ps.x * (anchorMax.x - anchorMin.x), ps.y * (anchorMax.y - anchorMin.y));
    sizeDelta = s - anchorSpan;
}

void RectTransform::Describe(TypeBuilder<RectTransform>& t) {
    t.Field("anchorMin", &RectTransform::anchorMin)
        .Field("anchorMax", &RectTransform::anchorMax)
        .Field("pivot", &RectTransform::pivot)
        .Field("anchoredPosition", &RectTransform::anchoredPosition)
        .Field("sizeDelta", &RectTransform::sizeDelta);
}

void Graphic::Describe(TypeBuilder<Graphic>& t) {
    t.Field("color", &Graphic::color).Field("raycastTarget", &Graphic::raycastTarget);
}

void Text::Describe(TypeBuilder<Text>& t) {
    t.Base<Graphic>()
        .Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("alignment", &Text::alignment)
        .Operation("SetText", &Text::SetText);
}

void Image::Describe(TypeBuilder<Image>& t) {
    t.Base<Graphic>()
        .Field("sprite", &Image::sprite)
        .Field("fillAmount", &Image::fillAmount)
        .Field("preserveAspect", &Image::preserveAspect);
}

void LayoutElement::Describe(TypeBuilder<LayoutElement>& t) {
    t.Field("preferredWidth", &LayoutElement::preferredWidth)
        .Field("preferredHeight", &LayoutElement::preferredHeight)
        .Field("minWidth", &LayoutElement::minWidth)
        .Field("minHeight", &LayoutElement::minHeight);
}

void Button::Click() {
    // The check sits here rather than in OnPointerClick, so calls from code and data are also
    // ignored while the button is disabled.
    if (interactable && isActiveAndEnabled()) onClick.Raise();
}

void Button::Describe(TypeBuilder<Button>& t) {
    t.Field("interactable", &Button::interactable)
        .EventField("onClick", &Button::onClick)
        .Operation("Click", &Button::Click);
}

float Slider::Normalise(float v) const {
    // A reversed range is not clamped, since no value could satisfy both bounds. FromPointer can
    // then still run downwards: from 10 to 0, a quarter of the way gives 7.5.
    if (maxValue >= minValue) v = std::fmin(std::fmax(v, minValue), maxValue);
    if (wholeNumbers) v = std::round(v);
    return v;
}

void Slider::SetValue(float v) {
    // Normalising before the comparison keeps small drags quiet: with whole numbers, going from
    // 3.1 to 3.4 stays at 3 and raises nothing.
    v = Normalise(v);
    if (v == value_) return;
    value_ = v;
    onValueChanged.Raise(v);
}

void Slider::SetValueWithoutNotify(float v) {
    value_ = Normalise(v);
}

void Slider::FromPointer(const PointerEventData& e) {
    if (!interactable) return;
    auto* rt = GetComponent<RectTransform>();
    if (!rt) return;
    ScreenRect r = rt->screenRect();
    // The fraction of the width, with a zero-width slider giving minValue instead of dividing by
    // zero. Between x 100 and 300 a pointer at 250 gives 0.75, or 7.5 in a range of 0 to 10.
    // Clamp01 pins drags that leave the rectangle to its ends.
    float f = r.size().x > 0 ? (e.position.x - r.min.x) / r.size().x : 0;
    SetValue(minValue + common::Clamp01(f) * (maxValue - minValue));
}

void Slider::Describe(TypeBuilder<Slider>& t) {
    t.Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Field("wholeNumbers", &Slider::wholeNumbers)
        .Field("interactable", &Slider::interactable)
        // The scene's value (what a setting stores on its first start); after the range.
        .Property("value", &Slider::SetValueWithoutNotify)
        .EventField("onValueChanged", &Slider::onValueChanged)
        .Operation("SetValue", &Slider::SetValue);
}

// Ignores interactable, which OnPointerClick tests, so code can still switch a toggle the user
// cannot.
void Toggle::SetIsOn(bool v) {
    if (v == isOn) return;
    isOn = v;
    onValueChanged.Raise(v);
}

void Toggle::Describe(TypeBuilder<Toggle>& t) {
    t.Field("isOn", &Toggle::isOn)
        .Field("interactable", &Toggle::interactable)
        .EventField("onValueChanged", &Toggle::onValueChanged)
        .Operation("SetIsOn", &Toggle::SetIsOn);
}

void Dropdown::SetValue(int32_t v) {
    // Without options there is no valid index, so the stored value stays. Otherwise the index is
    // clamped: 7 among three options selects 2.
    if (options.empty()) return;
    if (v < 0) v = 0;
    if (v >= static_cast<int32_t>(options.size())) v = static_cast<int32_t>(options.size()) - 1;
    if (v == value_) return;
    value_ = v;
    onValueChanged.Raise(v);
}

void Dropdown::Describe(TypeBuilder<Dropdown>& t) {
    t.Field("options", &Dropdown::options)
        .Field("interactable", &Dropdown::interactable)
        .EventField("onValueChanged", &Dropdown::onValueChanged)
        .Operation("SetValue", &Dropdown::SetValue);
}

void InputField::SetText(std::string s) {
    if (characterLimit > 0 && static_cast<int>(s.size()) > characterLimit) {
        // Cut on a character boundary: never leave half a UTF-8 sequence.
        size_t cut = static_cast<size_t>(characterLimit);
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        // With a limit of 2, "aé" takes 3 bytes and byte 2 continues the é, so the cut moves back
        // to 1 and "a" remains.
        s.resize(cut);
    }
    // Compared after the cut, so typing into a full field raises nothing.
    if (s == text) return;
    text = std::move(s);
    onValueChanged.Raise(text);
}

namespace {
// Holds the focused field of one world, which is what limits focus to one field at a time.
struct FocusedField {
    explicit FocusedField(World&) {}
    Ref<InputField> field;
};
}  // namespace

InputField* InputField::Focused() {
    auto* slot = World::Current().Find<FocusedField>();
    return slot ? slot->field.get() : nullptr;
}

bool InputField::isFocused() const {
    auto* slot = world().Find<FocusedField>();
    return slot && slot->field.get() == this;
}

void InputField::ActivateInputField() {
    if (!interactable || !isActiveAndEnabled() || isFocused()) return;
    // The previous field is left first, so its onEndEdit is raised before this field takes the
    // slot.
    if (InputField* other = Focused()) other->DeactivateInputField();
    world().Get<FocusedField>().field = this;
}

void InputField::DeactivateInputField() {
    if (!isFocused()) return;
    // The slot is emptied before EndEdit, so a listener that hides or deactivates this field finds
    // it unfocused and onEndEdit is not raised twice.
    world().Get<FocusedField>().field = nullptr;
    EndEdit();
}

void InputField::OnDisable() {
    // A hidden field would go on swallowing keys.
    DeactivateInputField();
}

void InputField::Backspace() {
    if (text.empty()) return;
    size_t cut = text.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // Going through SetText raises onValueChanged as typing does.
    SetText(text.substr(0, cut));
}

void InputField::Describe(TypeBuilder<InputField>& t) {
    t.Field("text", &InputField::text)
        .Field("characterLimit", &InputField::characterLimit)
        .Field("interactable", &InputField::interactable)
        .EventField("onValueChanged", &InputField::onValueChanged)
        .EventField("onEndEdit", &InputField::onEndEdit)
        .Operation("SetText", &InputField::SetText)
        .Operation("ActivateInputField", &InputField::ActivateInputField)
        .Operation("DeactivateInputField", &InputField::DeactivateInputField);
}

VELKOR_COMPONENT(Canvas);
VELKOR_COMPONENT(RectTransform);
VELKOR_COMPONENT(Graphic);
VELKOR_COMPONENT(Text);
VELKOR_COMPONENT(Image);
VELKOR_COMPONENT(LayoutElement);
VELKOR_COMPONENT(Button);
VELKOR_COMPONENT(Slider);
VELKOR_COMPONENT(Toggle);
VELKOR_COMPONENT(Dropdown);
VELKOR_COMPONENT(InputField);

}  // namespace platform
