#pragma once
// Headless user-interface models: a screen canvas, rectangles in screen pixels, texts, images,
// buttons, sliders, layout elements. The SDL backend draws them; game code and tests read them.
#include <string>
#include <vector>

#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/registry.h"
#include "platform/render/sprite.h"

namespace platform {

struct ScreenRect {
    common::Vec2 min, max;  // pixels, origin bottom-left
    common::Vec2 size() const { return max - min; }
    common::Vec2 center() const { return (min + max) * 0.5f; }
    bool Contains(common::Vec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
};

// The root of a screen's user interface; its rectangle is the whole screen.
class Canvas : public Component {
public:
    common::Vec2 screenSize{1920, 1080};
    int sortingOrder = 0;
    // Takes the screen's canvas size when the world has a screen.
    void Awake() override;
    static void Describe(TypeBuilder<Canvas>& t);
};

// A widget's rectangle: anchors in the parent's rectangle (fractions), a pivot, an anchored position
// and a size delta in pixels, as in common UI toolkits.
class RectTransform : public Component {
public:
    common::Vec2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f};
    common::Vec2 pivot{0.5f, 0.5f};
    common::Vec2 anchoredPosition;
    common::Vec2 sizeDelta{100, 100};

    // The rectangle on screen, from the chain of parents up to the canvas.
    ScreenRect screenRect() const;
    common::Vec2 rectSize() const { return screenRect().size(); }
    // The rectangle this one would have inside a parent rectangle (what screenRect computes from the
    // parent's): lets a caller that knows the parent's rectangle skip the walk up to the canvas.
    ScreenRect RectIn(const ScreenRect& parent) const;
    // Puts the pivot at a screen point.
    void SetScreenPosition(common::Vec2 p);
    void SetSize(common::Vec2 s);
    static void Describe(TypeBuilder<RectTransform>& t);
};

// Something drawn in a rectangle; raycast targets receive pointer events.
class Graphic : public Component {
public:
    common::Color color = common::Color::White();
    bool raycastTarget = true;
    void SetColor(common::Color c) { color = c; }
    void SetAlpha(float a) { color.a = a; }
    static void Describe(TypeBuilder<Graphic>& t);
};

class Text : public Graphic {
public:
    std::string text;
    int fontSize = 24;
    std::string alignment = "center";
    void SetText(std::string s) { text = std::move(s); }
    static void Describe(TypeBuilder<Text>& t);
};

class Image : public Graphic {
public:
    SpriteRef sprite;
    float fillAmount = 1;
    bool preserveAspect = false;
    void SetSprite(SpriteRef s) { sprite = std::move(s); }
    static void Describe(TypeBuilder<Image>& t);
};

class LayoutElement : public Component {
public:
    float preferredWidth = -1, preferredHeight = -1;
    float minWidth = -1, minHeight = -1;
    static void Describe(TypeBuilder<LayoutElement>& t);
};

// Pointer input as the event system reports it.
struct PointerEventData {
    int pointerId = 0;
    common::Vec2 position;       // screen pixels
    common::Vec2 delta;          // since the last report
    common::Vec2 pressPosition;  // where it went down
};

// Components that want pointer events derive from this and override what they need.
class PointerHandler : public Component {
public:
    virtual void OnPointerDown(const PointerEventData&) {}
    virtual void OnPointerUp(const PointerEventData&) {}
    virtual void OnPointerClick(const PointerEventData&) {}
    virtual void OnPointerEnter(const PointerEventData&) {}
    virtual void OnPointerExit(const PointerEventData&) {}
    virtual void OnBeginDrag(const PointerEventData&) {}
    virtual void OnDrag(const PointerEventData&) {}
    virtual void OnEndDrag(const PointerEventData&) {}
};

class Button : public PointerHandler {
public:
    bool interactable = true;
    Event<> onClick;
    // What a press and release over the button does; also callable from code and data.
    void Click();
    void OnPointerClick(const PointerEventData&) override { Click(); }
    static void Describe(TypeBuilder<Button>& t);
};

class Slider : public PointerHandler {
public:
    float minValue = 0, maxValue = 1;
    bool wholeNumbers = false;
    bool interactable = true;
    Event<float> onValueChanged;
    float value() const { return value_; }
    // Clamped (and rounded for whole numbers); raises onValueChanged when it changes.
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    void OnPointerDown(const PointerEventData& e) override { FromPointer(e); }
    void OnDrag(const PointerEventData& e) override { FromPointer(e); }
    static void Describe(TypeBuilder<Slider>& t);

private:
    void FromPointer(const PointerEventData& e);
    float Normalise(float v) const;
    float value_ = 0;
};

class Toggle : public PointerHandler {
public:
    bool isOn = false;
    bool interactable = true;
    Event<bool> onValueChanged;
    void SetIsOn(bool v);
    void OnPointerClick(const PointerEventData&) override {
        if (interactable) SetIsOn(!isOn);
    }
    static void Describe(TypeBuilder<Toggle>& t);
};

class Dropdown : public PointerHandler {
public:
    std::vector<std::string> options;
    bool interactable = true;
    Event<int32_t> onValueChanged;
    int32_t value() const { return value_; }
    void SetValue(int32_t v);
    void SetValueWithoutNotify(int32_t v) { value_ = v; }
    static void Describe(TypeBuilder<Dropdown>& t);

private:
    int32_t value_ = 0;
};

class InputField : public PointerHandler {
public:
    std::string text;
    int characterLimit = 0;  // bytes of UTF-8; 0: none
    bool interactable = true;
    Event<std::string> onValueChanged;
    Event<std::string> onEndEdit;
    void SetText(std::string s);
    // What typing and leaving the field do.
    void Type(const std::string& s) { SetText(text + s); }
    void EndEdit() { onEndEdit.Raise(text); }
    // Removes the last character (a whole UTF-8 sequence).
    void Backspace();

    // One field per world takes what the keyboard types: a tap on a field focuses it, a press anywhere
    // else, Enter or Escape leaves it (raising onEndEdit).
    static InputField* Focused();
    bool isFocused() const;
    void ActivateInputField();
    void DeactivateInputField();
    void OnPointerClick(const PointerEventData&) override { ActivateInputField(); }
    void OnDisable() override;
    static void Describe(TypeBuilder<InputField>& t);
};

}  // namespace platform
