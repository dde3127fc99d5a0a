#pragma once
// Small HUD widgets: the grenade icon list, a progress bar, an image that switches sprites, and a
// screen widget kept over a world object.
#include <string>
#include <vector>

#include "items/item_type.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"

namespace presentation {

class ItemList : public platform::Component {
public:
    platform::TemplateRef itemUiPrefab;
    std::string removeParameterName = "Remove";
    common::Color highLightColor{1, 0.85f, 0.2f, 1};

    void AddItem(items::ItemTypeRef itemType);
    // The first icon of that kind goes (its animation takes it away); nothing when it is not listed.
    void RemoveItem(const items::ItemType* itemType);
    // Highlights the first icon of that kind; none (or a kind not listed) clears the highlight.
    void HighLightItem(const items::ItemType* itemType);
    void Clear();
    size_t count() const { return _items.size(); }
    const std::vector<platform::Ref<platform::GameObject>>& icons() const { return _itemUiObjects; }
    static void Describe(platform::TypeBuilder<ItemList>& t);

private:
    std::vector<items::ItemTypeRef> _items;
    std::vector<platform::Ref<platform::GameObject>> _itemUiObjects;
    platform::Ref<platform::Image> _lastHighLight;
    common::Color _lastNormalColor;
};

class ProgressBar : public platform::Component {
public:
    platform::Ref<platform::Image> background;
    platform::Ref<platform::Image> valueBar;
    platform::Ref<platform::Text> valueText;
    bool showLeftValue = false;
    bool vertical = false;
    int32_t decimalDigits = 2;

    void SetMaxValue(float m);
    void SetValue(float v);
    void UpdateValueBar();
    // `v` rounded to `digits` decimals (ties to even) in the general invariant format: 1.5, 2, 3.77.
    static std::string Format(double v, int digits);
    static void Describe(platform::TypeBuilder<ProgressBar>& t);

private:
    float _maxValue = 1;
    float _currentValue = 0;
};

class ImageSetter : public platform::Component {
public:
    std::vector<platform::SpriteRef> spriteList;
    bool Display() const;
    void SetDisplay(bool shown);
    void SetImageByIndex(int32_t index);
    void SetImage(platform::SpriteRef sprite);
    void Awake() override { _image = GetComponent<platform::Image>(); }
    static void Describe(platform::TypeBuilder<ImageSetter>& t);

private:
    platform::Ref<platform::Image> _image;
};

// The HUD's number formats.
namespace HudFormat {
// Health shown as an integer, never 0 for a living character: max(h, 1) rounded half to even.
std::string Health(float health);
// Red at 20 or below, measured before rounding.
bool HealthIsLow(float health);
std::string Ammo(int32_t ammoLeft, int32_t backupAmmoLeft);
std::string ThrowForce(float force);
}  // namespace HudFormat

}  // namespace presentation

namespace presentation {

// Fades the graphics of its object and its children out: fully shown for `holdTime`, then to
// transparent over `fadeTime`. Each showing of the object starts it over; at the end the object is
// hidden, or removed with `destroyWhenFaded` (a hurt mark, the transient hint).
class FadeOutGraphics : public platform::Component {
public:
    float holdTime = 1;
    float fadeTime = 1;
    bool destroyWhenFaded = false;
    void OnEnable() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<FadeOutGraphics>& t);

private:
    void Apply(float k);
    // Every graphic with the alpha it had when first shown.
    std::vector<std::pair<platform::Ref<platform::Graphic>, float>> _graphics;
    bool _collected = false;
    float _elapsed = 0;
};

// Keeps a screen widget over a world object (the name tag over the aimed-at character).
class SyncPositionWithSceneObject : public platform::Component {
public:
    platform::Ref<platform::GameObject> target;
    common::Vec2 offset;
    // The camera that maps the world to the screen; the main camera when unset.
    platform::Ref<platform::Camera> sceneCamera;
    void OnEnable() override { Sync(); }
    void Update() override { Sync(); }
    void Sync();
    static void Describe(platform::TypeBuilder<SyncPositionWithSceneObject>& t);
};

}  // namespace presentation
