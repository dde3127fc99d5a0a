#pragma once
// A player-movable, resizable on-screen control. The editor's copy (CustomButtonSetter) and the game's
// control (CustomButtonLoader) share only their preference keys, derived from prefsPrefix and id.
#include <string>

#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace controls {

class CustomButton : public platform::PointerHandler {
public:
    std::string prefsPrefix = "CustomButton";
    std::string id;

    // P.I.size and P.I.position; callers append ".x" or ".y".
    std::string GetSizePrefsKey() const { return prefsPrefix + "." + id + ".size"; }
    std::string GetPositionPrefsKey() const { return prefsPrefix + "." + id + ".position"; }
    common::Vec2 OriginSize() const { return _originSize; }

    void Awake() override;
    static void Describe(platform::TypeBuilder<CustomButton>& t);

protected:
    bool HasId() const;
    platform::RectTransform* Rect() const { return _rect.get(); }
    // The screen the control lives on (its canvas), for keeping it reachable.
    common::Vec2 ScreenSize() const;
    // Whether the rectangle is where its scene data put it (anchored, so it follows the screen's
    // size), and putting it back there.
    bool AtSceneLayout() const;
    void RestoreSceneLayout();

private:
    platform::Ref<platform::RectTransform> _rect;
    common::Vec2 _originSize;
    common::Vec2 _sceneAnchoredPosition, _sceneSizeDelta;
};

// Smallest size multiple a control can be shrunk to, so it can always be grabbed again.
inline constexpr float kMinSizeMultiple = 0.25f;
// Pixels of a control that stay on screen however far it is dragged or a stored layout places it.
inline constexpr float kMinVisiblePixels = 24;

// Keeps at least kMinVisiblePixels of a rectangle of `size` whose pivot sits at `position` on screen.
common::Vec2 KeepOnScreen(common::Vec2 position, common::Vec2 size, common::Vec2 pivot, common::Vec2 screen);
// Moves a rectangle of `size` whose pivot sits at `position` wholly onto the screen (centred on an
// axis it is too big for).
common::Vec2 FitOnScreen(common::Vec2 position, common::Vec2 size, common::Vec2 pivot, common::Vec2 screen);

class CustomButtonLoader : public CustomButton {
public:
    bool loadOnEnable = true;
    // Applies the stored size and position, if a layout was saved for this control.
    void Load();
    void OnEnable() override;
    // A resized window (or a turned phone) brings a stored layout back into the new screen.
    void Update() override;
    static void Describe(platform::TypeBuilder<CustomButtonLoader>& t);

private:
    common::Vec2 _loadedFor;  // the screen size of the last load
};

class CustomButtonSetter : public CustomButton {
public:
    float doubleClickInterval = 0.2f;
    float sizeSensitivity = 0.01f;
    bool saveOnDisable = true;

    // Stores the copy's size and position; a copy left at its scene layout clears them instead, so
    // the game's control stays anchored to its corner on every screen.
    void Save();
    // Clears the stored layout and puts the copy back at its scene layout, so leaving the editor
    // afterwards does not store the old layout again.
    void Reset();
    void OnDisable() override;
    void OnPointerDown(const platform::PointerEventData& e) override;
    void OnDrag(const platform::PointerEventData& e) override;
    void OnPointerUp(const platform::PointerEventData& e) override;
    static void Describe(platform::TypeBuilder<CustomButtonSetter>& t);

private:
    void DeleteKeys();
    // Long ago, so the very first press (the editor opened just after the game started) moves.
    double _lastClickTime = -1e9;
    common::Vec2 _lastDownPosition;
    bool _customSize = false;
    float _sizeMultiple = 1;
};

}  // namespace controls
