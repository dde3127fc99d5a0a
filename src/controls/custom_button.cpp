/*
 * Lets a player move and resize on-screen controls and applies the chosen layout on a later load.
 * The base class remembers the scene layout in Awake; the setter turns presses and drags into a
 * position or size and stores both in screen pixels; the loader reads the same keys, fits the
 * values to the current screen and applies them. Awake has to run first, because loading, dragging
 * and saving do nothing without a rectangle. Absent keys stand for the scene layout.
 */
#include "controls/custom_button.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "controls/screen_stick.h"
#include "platform/core/game_object.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"

namespace controls {

using common::Vec2;

// Captures the scene layout before a stored one can replace it, so RestoreSceneLayout can undo a
// load.
void CustomButton::Awake() {
    _rect = platform::Ref<platform::RectTransform>(GetComponent<platform::RectTransform>());
    if (auto* r = _rect.get()) {
        _originSize = r->rectSize();
        _sceneAnchoredPosition = r->anchoredPosition;
        _sceneSizeDelta = r->sizeDelta;
    }
}

bool CustomButton::AtSceneLayout() const {
    const auto* r = _rect.get();
    if (!r) return true;
    // Differences under 0.5 on each axis count as unmoved, so float rounding does not turn an
    // untouched control into a stored layout.
    auto near = [](Vec2 a, Vec2 b) { return std::abs(a.x - b.x) < 0.5f && std::abs(a.y - b.y) < 0.5f; };
    return near(r->anchoredPosition, _sceneAnchoredPosition) && near(r->sizeDelta, _sceneSizeDelta);
}

void CustomButton::RestoreSceneLayout() {
    if (auto* r = _rect.get()) {
        r->anchoredPosition = _sceneAnchoredPosition;
        r->sizeDelta = _sceneSizeDelta;
    }
}

bool CustomButton::HasId() const {
    // isspace is undefined for negative values, hence the unsigned char parameter.
    return std::any_of(id.begin(), id.end(), [](unsigned char c) { return !std::isspace(c); });
}

Vec2 CustomButton::ScreenSize() const {
    if (auto* canvas = GetComponentInParent<platform::Canvas>()) return canvas->screenSize;
    return {1920, 1080};
}

Vec2 KeepOnScreen(Vec2 position, Vec2 size, Vec2 pivot, Vec2 screen) {
    // The rectangle spans [p - pivot*size, p + (1-pivot)*size]; keep an edge strip of it inside.
    auto clampAxis = [](float p, float s, float pv, float extent) {
        // A control smaller than the strip has to stay visible whole, so keep shrinks to its size.
        // With size 100, pivot 0.5 and a 1920 screen, lo is -26 and hi is 1946, which leaves 24
        // pixels inside at either end.
        const float keep = std::min(kMinVisiblePixels, s);
        const float lo = keep - (1 - pv) * s;  // right edge at least `keep` inside the left border
        const float hi = extent - keep + pv * s;
        return lo > hi ? extent * 0.5f : std::clamp(p, lo, hi);
    };
    return {clampAxis(position.x, size.x, pivot.x, screen.x),
            clampAxis(position.y, size.y, pivot.y, screen.y)};
}

Vec2 FitOnScreen(Vec2 position, Vec2 size, Vec2 pivot, Vec2 screen) {
    auto fitAxis = [](float p, float s, float pv, float extent) {
        const float lo = pv * s, hi = extent - (1 - pv) * s;
        // A rectangle bigger than the screen gives lo > hi and is centred: size 2000, pivot 0 and
        // extent 1920 put the pivot at -40, so 40 pixels stick out on each side.
        return lo > hi ? extent * 0.5f - (0.5f - pv) * s : std::clamp(p, lo, hi);
    };
    return {fitAxis(position.x, size.x, pivot.x, screen.x), fitAxis(position.y, size.y, pivot.y, screen.y)};
}

void CustomButtonLoader::OnEnable() {
    if (loadOnEnable) Load();
}

void CustomButtonLoader::Update() {
    if (!loadOnEnable) return;
    const Vec2 screen = ScreenSize();
    if (screen.x != _loadedFor.x || screen.y != _loadedFor.y) Load();
}

void CustomButtonLoader::Load() {
    auto* r = Rect();
    if (!r) return;
    auto& prefs = world().prefs();
    const std::string size = GetSizePrefsKey(), position = GetPositionPrefsKey();
    // Set before the key check, so a control with no stored layout is not reloaded by Update every
    // frame.
    _loadedFor = ScreenSize();
    if (!prefs.HasKey(size + ".x")) {
        // Reset in the editor since the last load: back to the scene layout.
        RestoreSceneLayout();
        return;
    }
    Vec2 s{prefs.GetFloat(size + ".x"), prefs.GetFloat(size + ".y")};
    // A layout saved on a bigger screen, or by hand, may not fit this one.
    const Vec2 screen = ScreenSize();
    const Vec2 origin = OriginSize();
    // The lower bound is capped by the screen so it can't exceed the upper one, as std::clamp
    // requires. An original width of 200 on a 1920 screen allows 50 to 1920.
    s.x = std::clamp(s.x, std::min(origin.x * kMinSizeMultiple, screen.x), std::max(screen.x, 1.0f));
    s.y = std::clamp(s.y, std::min(origin.y * kMinSizeMultiple, screen.y), std::max(screen.y, 1.0f));
    r->SetSize(s);
    const Vec2 p{prefs.GetFloat(position + ".x"), prefs.GetFloat(position + ".y")};
    // Wholly on screen: a layout from a wider window must not leave the fire button half outside.
    r->SetScreenPosition(FitOnScreen(p, s, r->pivot, screen));
}

void CustomButtonSetter::OnPointerDown(const platform::PointerEventData& e) {
    auto* r = Rect();
    if (!r) return;
    const double now = world().time();
    // Measured from press to press. A double press renews the time too, so a third quick press
    // also starts a resize.
    if (now - _lastClickTime <= doubleClickInterval) {
        _customSize = true;
        // Resizing goes on from the size the copy has now (a loaded layout, an earlier resize).
        if (OriginSize().x > 0) _sizeMultiple = r->rectSize().x / OriginSize().x;
    }
    _lastClickTime = now;
    const Vec2 at = PivotScreenPosition(*r);
    // This is the offset from the pivot to the pointer; OnDrag subtracts it so the control does
    // not jump under the finger.
    _lastDownPosition = {e.position.x - at.x, e.position.y - at.y};
}

void CustomButtonSetter::OnDrag(const platform::PointerEventData& e) {
    auto* r = Rect();
    if (!r) return;
    if (_customSize) {
        // Shrinking stops at a small size, so a control never vanishes or turns inside out.
        _sizeMultiple = std::max(kMinSizeMultiple, _sizeMultiple + e.delta.y * sizeSensitivity);
        // Both axes scale from the original size, which keeps its proportions. At sensitivity 0.01
        // a delta.y of 50 raises the multiple from 1 to 1.5.
        r->SetSize({OriginSize().x * _sizeMultiple, OriginSize().y * _sizeMultiple});
        return;
    }
    const Vec2 p{e.position.x - _lastDownPosition.x, e.position.y - _lastDownPosition.y};
    r->SetScreenPosition(KeepOnScreen(p, r->rectSize(), r->pivot, ScreenSize()));
}

void CustomButtonSetter::OnPointerUp(const platform::PointerEventData&) {
    _customSize = false;
}

void CustomButtonSetter::Save() {
    auto* r = Rect();
    // Controls with the same prefix and no id would share one set of keys, so they are not stored.
    if (!HasId() || !r) return;
    if (AtSceneLayout()) {
        DeleteKeys();
        return;
    }
    auto& prefs = world().prefs();
    const Vec2 size = r->rectSize();
    const Vec2 position = PivotScreenPosition(*r);
    prefs.SetFloat(GetSizePrefsKey() + ".x", size.x);
    prefs.SetFloat(GetSizePrefsKey() + ".y", size.y);
    prefs.SetFloat(GetPositionPrefsKey() + ".x", position.x);
    prefs.SetFloat(GetPositionPrefsKey() + ".y", position.y);
}

void CustomButtonSetter::Reset() {
    if (!HasId()) return;
    DeleteKeys();
    RestoreSceneLayout();
    _sizeMultiple = 1;
}

void CustomButtonSetter::DeleteKeys() {
    auto& prefs = world().prefs();
    // All four values go together; Load takes the size key's .x as the sign that a whole layout
    // exists.
    for (const std::string& key : {GetSizePrefsKey(), GetPositionPrefsKey()}) {
        prefs.DeleteKey(key + ".x");
        prefs.DeleteKey(key + ".y");
    }
}

void CustomButtonSetter::OnDisable() {
    if (saveOnDisable) Save();
}

void CustomButton::Describe(platform::TypeBuilder<CustomButton>& t) {
    t.Field("prefsPrefix", &CustomButton::prefsPrefix).Field("id", &CustomButton::id);
}

void CustomButtonLoader::Describe(platform::TypeBuilder<CustomButtonLoader>& t) {
    t.Base<CustomButton>()
        .Field("loadOnEnable", &CustomButtonLoader::loadOnEnable)
        .Operation("Load", &CustomButtonLoader::Load);
}

void CustomButtonSetter::Describe(platform::TypeBuilder<CustomButtonSetter>& t) {
    t.Base<CustomButton>()
        .Field("doubleClickInterval", &CustomButtonSetter::doubleClickInterval)
        .Field("sizeSensitivity", &CustomButtonSetter::sizeSensitivity)
        .Field("saveOnDisable", &CustomButtonSetter::saveOnDisable)
        .Operation("Save", &CustomButtonSetter::Save)
        .Operation("Reset", &CustomButtonSetter::Reset);
}

VELKOR_COMPONENT(CustomButton);
VELKOR_COMPONENT(CustomButtonLoader);
VELKOR_COMPONENT(CustomButtonSetter);

}  // namespace controls
