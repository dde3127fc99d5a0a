/*
 * Implements small HUD components that are either driven through their setters or run from their
 * own Update. The icon list keeps item types and icons in two vectors with matching indices, and
 * the bar turns a value and a maximum into a text and a length. The fader and the position keeper
 * apply their state on enabling as well as on each update, so they are right from the moment they
 * are shown. Fractional numbers go through one rounding helper before they become text.
 */
#include "presentation/hud_widgets.h"

#include <cfenv>
#include <cmath>

#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/render/screen.h"
#include "session/network_notices.h"

namespace presentation {

namespace {
// Round half to even, whatever the current rounding mode is.
double RoundHalfEven(double v) {
    // nearbyint follows the current rounding mode and sends ties to even only under FE_TONEAREST;
    // for other modes the result is worked out by hand below.
    double r = std::nearbyint(v);
    if (std::fegetround() != FE_TONEAREST) {
        double f = std::floor(v), d = v - f;
        // For 2.5, f is 2 and d is 0.5; f is even, so the result is 2. For 3.5, f is 3, which is
        // odd, so it is 4. For -2.5, f is -3, so it is -2.
        r = d > 0.5 ? f + 1 : d < 0.5 ? f : (std::fmod(f, 2.0) == 0 ? f : f + 1);
    }
    return r;
}
}  // namespace

// ---------------------------------------------------------------- ItemList

void ItemList::AddItem(items::ItemTypeRef itemType) {
    if (!itemType) return;
    _items.push_back(itemType);
    platform::GameObject* icon = nullptr;
    // An icon (and its animation) is for a screen; the list itself is kept either way.
    if (itemUiPrefab && world().presents()) {
        icon = &world().Instantiate(itemUiPrefab, {}, 0, &transform());
        if (auto* image = icon->GetComponentInChildren<platform::Image>(true))
            image->SetSprite(itemType->sprite);
    }
    // Pushed even when no icon was made, because index i must name the same entry in _items and
    // _itemUiObjects; RemoveItem and HighLightItem rely on it.
    _itemUiObjects.emplace_back(icon);
}

void ItemList::RemoveItem(const items::ItemType* itemType) {
    for (size_t i = 0; i < _items.size(); ++i) {
        // Types are compared by address. A null itemType matches nothing, since AddItem stores no
        // null.
        if (_items[i].get() != itemType) continue;
        _items.erase(_items.begin() + static_cast<long>(i));
        if (platform::GameObject* icon = _itemUiObjects[i].get()) {
            // With an animator the icon is only told to play its removal and is not destroyed
            // here; without one it is destroyed directly.
            if (auto* animator = icon->GetComponentInChildren<platform::Animator>(true))
                animator->SetBool(removeParameterName, true);
            else
                world().Destroy(icon);
        }
        // The entry goes at once, even while its icon is still animating, so count() and later
        // searches no longer see it.
        _itemUiObjects.erase(_itemUiObjects.begin() + static_cast<long>(i));
        return;
    }
}

void ItemList::HighLightItem(const items::ItemType* itemType) {
    // The old colour is put back before a new one is saved. Otherwise highlighting the same icon
    // twice would save the highlight colour as its normal colour.
    if (platform::Image* last = _lastHighLight.get()) last->SetColor(_lastNormalColor);
    _lastHighLight = nullptr;
    for (size_t i = 0; i < _items.size(); ++i) {
        if (!itemType || _items[i].get() != itemType) continue;
        platform::GameObject* icon = _itemUiObjects[i].get();
        auto* image = icon ? icon->GetComponentInChildren<platform::Image>(true) : nullptr;
        if (!image) return;
        _lastNormalColor = image->color;
        image->SetColor(highLightColor);
        _lastHighLight = image;
        return;
    }
}

void ItemList::Clear() {
    // Icons are destroyed outright here, without the removal animation.
    for (auto& icon : _itemUiObjects)
        if (icon) world().Destroy(icon.get());
    _itemUiObjects.clear();
    _items.clear();
    _lastHighLight = nullptr;
}

void ItemList::Describe(platform::TypeBuilder<ItemList>& t) {
    t.Field("itemUiPrefab", &ItemList::itemUiPrefab)
        .Field("removeParameterName", &ItemList::removeParameterName)
        .Field("highLightColor", &ItemList::highLightColor)
        .Operation("Clear", &ItemList::Clear);
}

// ---------------------------------------------------------------- ProgressBar

std::string ProgressBar::Format(double v, int digits) {
    if (digits < 0) digits = 0;
    double scale = std::pow(10.0, digits);
    // With two digits, 0.125 becomes 12.5, rounds to 12 and comes back as 0.12. Rounding here
    // first keeps the tie rule independent of the formatter.
    double r = RoundHalfEven(v * scale) / scale;
    std::string s = fmt::format("{:.{}f}", r, digits);
    // Zeros are stripped only behind a decimal point; with digits at 0, "100" would otherwise
    // shrink to "1". For two digits, "1.50" becomes "1.5", and "2.00" becomes "2." and then "2".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A small negative value such as -0.001 prints as "-0.00" with two digits, and the stripping
    // leaves "-0".
    if (s == "-0") s = "0";
    return s;
}

void ProgressBar::SetMaxValue(float m) {
    _maxValue = m;
    UpdateValueBar();
}

void ProgressBar::SetValue(float v) {
    _currentValue = v;
    // Only the text changes with showLeftValue: at a maximum of 10 and v = 3 it reads 7, while the
    // bar still shows 3 of 10.
    float shown = showLeftValue ? _maxValue - v : v;
    if (valueText) valueText->SetText(Format(static_cast<double>(shown), decimalDigits));
    UpdateValueBar();
}

void ProgressBar::UpdateValueBar() {
    auto* bg = background ? background->GetComponent<platform::RectTransform>() : nullptr;
    auto* bar = valueBar ? valueBar->GetComponent<platform::RectTransform>() : nullptr;
    if (!bg || !bar) return;
    float f = _currentValue / _maxValue;
    // Only the side along the bar's axis is replaced. At value 4 of 10 over a background 200 wide,
    // a horizontal bar becomes 80 wide and keeps its height.
    common::Vec2 full = bg->rectSize(), size = bar->rectSize();
    if (vertical)
        size.y = f * full.y;
    else
        size.x = f * full.x;
    bar->SetSize(size);
}

void ProgressBar::Describe(platform::TypeBuilder<ProgressBar>& t) {
    t.Field("background", &ProgressBar::background)
        .Field("valueBar", &ProgressBar::valueBar)
        .Field("valueText", &ProgressBar::valueText)
        .Field("showLeftValue", &ProgressBar::showLeftValue)
        .Field("vertical", &ProgressBar::vertical)
        .Field("decimalDigits", &ProgressBar::decimalDigits)
        .Operation("SetMaxValue", &ProgressBar::SetMaxValue)
        .Operation("SetValue", &ProgressBar::SetValue);
}

// ---------------------------------------------------------------- ImageSetter

bool ImageSetter::Display() const {
    return _image && _image->enabled();
}
void ImageSetter::SetDisplay(bool shown) {
    if (_image) _image->SetEnabled(shown);
}
void ImageSetter::SetImageByIndex(int32_t index) {
    // An index outside the list is ignored and the current sprite stays.
    if (index >= 0 && index < static_cast<int32_t>(spriteList.size()))
        SetImage(spriteList[static_cast<size_t>(index)]);
}
void ImageSetter::SetImage(platform::SpriteRef sprite) {
    if (_image) _image->SetSprite(std::move(sprite));
}

void ImageSetter::Describe(platform::TypeBuilder<ImageSetter>& t) {
    t.Field("spriteList", &ImageSetter::spriteList)
        .Operation("SetImageByIndex", &ImageSetter::SetImageByIndex);
}

// ---------------------------------------------------------------- number formats

std::string HudFormat::Health(float health) {
    // The lower limit is applied before rounding, so 0.3 shows as 1; a tie such as 20.5 shows as
    // 20.
    return fmt::format("{}",
                       static_cast<long long>(RoundHalfEven(std::max(static_cast<double>(health), 1.0))));
}
bool HudFormat::HealthIsLow(float health) {
    // Because the unrounded value is compared, 20.4 is printed as 20 but does not count as low.
    return std::max(health, 1.0f) <= 20.0f;
}
std::string HudFormat::Ammo(int32_t ammoLeft, int32_t backupAmmoLeft) {
    return fmt::format("{}/{}", ammoLeft, backupAmmoLeft);
}
std::string HudFormat::ThrowForce(float force) {
    // Ties go to the even number here too: 12.5 gives "12" and 13.5 gives "14".
    return fmt::format("{}", static_cast<long long>(RoundHalfEven(static_cast<double>(force))));
}

VELKOR_COMPONENT(ItemList);
VELKOR_COMPONENT(ProgressBar);
VELKOR_COMPONENT(ImageSetter);

}  // namespace presentation

namespace presentation {

void FadeOutGraphics::OnEnable() {
    // The alphas are recorded once, before the first Apply changes them. Collecting again on a
    // later showing would record the faded values as the originals. Graphics added to the object
    // afterwards are not faded.
    if (!_collected) {
        _collected = true;
        std::vector<platform::Graphic*> found;
        gameObject().GetComponentsInChildren<platform::Graphic>(found, true);
        for (platform::Graphic* g : found) _graphics.emplace_back(g, g->color.a);
    }
    _elapsed = 0;
    Apply(1);
}

void FadeOutGraphics::Update() {
    _elapsed += world().deltaTime();
    // With holdTime 1 and fadeTime 1, an elapsed time of 0.5 gives -0.5 and nothing changes; 1.25
    // gives 0.25 and a factor of 0.75; from 2 on the fade is over.
    float fading = _elapsed - holdTime;
    if (fading < 0) return;
    // With fadeTime 0 this branch is skipped and the end is reached directly, so the division
    // never sees a zero.
    if (fading < fadeTime) {
        Apply(1 - fading / fadeTime);
        return;
    }
    Apply(0);
    if (destroyWhenFaded)
        world().Destroy(&gameObject());
    else
        gameObject().SetActive(false);
}

void FadeOutGraphics::Apply(float k) {
    // The factor scales the recorded alpha, so a half-transparent graphic starts from its own 0.5
    // rather than from 1. Graphics whose reference is empty are skipped.
    for (auto& [g, alpha] : _graphics)
        if (g) g->SetAlpha(alpha * k);
}

void FadeOutGraphics::Describe(platform::TypeBuilder<FadeOutGraphics>& t) {
    t.Field("holdTime", &FadeOutGraphics::holdTime)
        .Field("fadeTime", &FadeOutGraphics::fadeTime)
        .Field("destroyWhenFaded", &FadeOutGraphics::destroyWhenFaded);
}

VELKOR_COMPONENT(FadeOutGraphics);

void SyncPositionWithSceneObject::Sync() {
    platform::GameObject* t = target.get();
    auto* rect = GetComponent<platform::RectTransform>();
    if (!t || !rect) return;
    platform::Camera* cam = sceneCamera.get();
    // The main camera is the one the view follows; capture cameras must not be taken for it.
    if (!cam)
        if (auto* control = session::ClientCameraControl::Instance()) cam = control->targetCamera.get();
    // Last resort when there is no camera control or it has no camera; if this finds none either,
    // the widget stays where it is.
    if (!cam) cam = world().FindObjectOfType<platform::Camera>();
    if (!cam) return;
    common::Vec2 at = cam->WorldToScreenPoint(t->transform().position().xy());
    // The camera counts the screen's pixels, the canvas its own units.
    if (const auto* screen = world().Find<platform::Screen>()) at = screen->PixelToCanvas(at);
    // The offset is added after the conversion, so with a Screen present it counts in canvas
    // units, not in pixels.
    rect->SetScreenPosition(at + offset);
}

void SyncPositionWithSceneObject::Describe(platform::TypeBuilder<SyncPositionWithSceneObject>& t) {
    t.Field("target", &SyncPositionWithSceneObject::target)
        .Field("offset", &SyncPositionWithSceneObject::offset)
        .Field("sceneCamera", &SyncPositionWithSceneObject::sceneCamera);
}

VELKOR_COMPONENT(SyncPositionWithSceneObject);

}  // namespace presentation
