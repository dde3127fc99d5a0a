/*
 * Connects settings widgets to stored preferences. Each setting's Start subscribes to its widget,
 * loads the stored value into it and then refreshes what depends on that value; later changes go
 * through the same handlers. The text setting checks a value before storing it, and the save
 * button flushes the preferences and reports whether that worked.
 */
#include "controls/setting.h"

#include <cmath>
#include <cstdio>

#include "platform/core/game_object.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"

namespace controls {

// Formats with at most two decimals: 0.125 gives 0.12, 0.375 gives 0.38 and 1.5 stays 1.5.
std::string SliderSetting::FormatValue(float value) {
    // The float's exact value in double precision, rounded half to even (the default rounding mode).
    const double rounded = std::nearbyint(static_cast<double>(value) * 100.0) / 100.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", rounded);
    std::string s(buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The zero loop stops at the point, so 100.00 becomes 100. and then 100, with its own zeros
    // kept.
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A small negative such as -0.001 rounds to negative zero, which prints as -0.00.
    if (s == "-0") s = "0";
    return s;
}

void SliderSetting::Start() {
    platform::Slider* s = slider.get();
    if (!s) return;
    s->onValueChanged.Add([this](float v) { OnValueChanged(v); }, life());
    auto& prefs = world().prefs();
    const std::string full = GetFullKey();
    // The first run stores the slider's own value as the default.
    if (!prefs.HasKey(full)) prefs.SetFloat(full, s->value());
    s->SetValueWithoutNotify(prefs.GetFloat(full, s->value()));
    // The value was set without notifying listeners, so the text is refreshed by a direct call.
    OnValueChanged(s->value());
}

void SliderSetting::OnValueChanged(float value) {
    if (platform::Text* t = valueText.get()) t->SetText(FormatValue(value));
    if (platform::Slider* s = slider.get()) world().prefs().SetFloat(GetFullKey(), s->value());
}

void SelectorSetting::Start() {
    platform::Dropdown* d = dropdown.get();
    if (!d || stringOptions.empty()) return;
    d->options.clear();
    for (auto& o : stringOptions) d->options.push_back(o.name);
    d->onValueChanged.Add([this](int32_t i) { OnValueChange(i); }, life());
    auto& prefs = world().prefs();
    const std::string full = GetFullKey();
    if (!prefs.HasKey(full)) prefs.SetString(full, stringOptions.front().value);
    const std::string stored = prefs.GetString(full);
    // With no match the dropdown keeps its value, and the call below stores that option; with
    // duplicates the last match wins.
    for (size_t i = 0; i < stringOptions.size(); ++i)
        if (stringOptions[i].value == stored) d->SetValueWithoutNotify(static_cast<int32_t>(i));
    OnValueChange(d->value());
}

void SelectorSetting::OnValueChange(int32_t index) {
    // An index outside stringOptions, such as -1, stores nothing.
    if (index < 0 || static_cast<size_t>(index) >= stringOptions.size()) return;
    world().prefs().SetString(GetFullKey(), stringOptions[static_cast<size_t>(index)].value);
}

namespace {
// One code point from `s` at `i` (advanced past it); a bad byte reads as itself.
char32_t NextCodePoint(const std::string& s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the number of bytes that follow: E3 means two, so E3 80 80 reads as
    // 0x3000, the ideographic space.
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A sequence cut off by the end of the string yields just its first byte, so s[i + k] below
    // stays in range.
    if (i + extra >= s.size() + (extra ? 0 : 1)) {
        ++i;
        return b;
    }
    // The shifted mask keeps the lead byte's payload: 5, 4 or 3 bits for one, two or three
    // following bytes.
    char32_t cp = extra ? (b & (0x3F >> extra)) : b;
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += 1 + extra;
    return cp;
}

bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}
}  // namespace

std::string TrimWhiteSpace(const std::string& s) {
    size_t begin = 0, end = 0;
    bool seen = false;
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        if (!IsWhiteSpace(NextCodePoint(s, i))) {
            // begin is fixed at the first non-blank character and end moves past each later one,
            // so inner spaces survive. Both are byte positions.
            if (!seen) begin = at;
            seen = true;
            end = i;
        }
    }
    return seen ? s.substr(begin, end - begin) : std::string();
}

size_t Utf16Length(const std::string& s) {
    size_t n = 0;
    // Code points from 0x10000 up take a surrogate pair in UTF-16, so most emoji count as 2.
    for (size_t i = 0; i < s.size();) n += NextCodePoint(s, i) >= 0x10000 ? 2 : 1;
    return n;
}

void TextSetting::Start() {
    platform::InputField* f = inputField.get();
    if (!f) return;
    f->onValueChanged.Add([this](std::string v) { OnValueChanged(std::move(v)); }, life());
    const std::string stored = world().prefs().GetString(GetFullKey());
    f->SetText(stored);
    // The field may hold the stored text already (set by a loader), so SetText raised nothing.
    if (platform::Text* m = messageText.get()) m->SetText(Refusal(f->text));
}

std::string TextSetting::Refusal(const std::string& value) const {
    // Blanks at the ends count for neither test, and a maxLength of 0 or less means no limit. An
    // empty result means the text is accepted.
    const std::string trimmed = TrimWhiteSpace(value);
    if (trimmed.empty() && !allowEmpty) return emptyMessage;
    if (maxLength > 0 && Utf16Length(trimmed) > static_cast<size_t>(maxLength)) return tooLongMessage;
    return {};
}

void TextSetting::OnValueChanged(std::string value) {
    const std::string refusal = Refusal(value);
    if (platform::Text* m = messageText.get()) m->SetText(refusal);
    // A refused text leaves the last accepted one stored. Accepted text is stored untrimmed.
    if (refusal.empty()) world().prefs().SetString(GetFullKey(), value);
}

void PreferencesSaveButton::Awake() {
    if (auto* b = GetComponent<platform::Button>()) b->onClick.Add([this] { Save(); }, life());
}

void PreferencesSaveButton::Save() {
    if (world().prefs().Flush())
        onSaved.Raise();
    else
        onSaveFailed.Raise("设置无法保存，本次更改只在游戏关闭前有效。");
}

void Setting::Describe(platform::TypeBuilder<Setting>& t) {
    t.Field("key", &Setting::key);
}

void SliderSetting::Describe(platform::TypeBuilder<SliderSetting>& t) {
    t.Base<Setting>()
        .Field("slider", &SliderSetting::slider)
        .Field("valueText", &SliderSetting::valueText)
        .Operation("OnValueChanged", &SliderSetting::OnValueChanged);
}

void SelectorSetting::Describe(platform::TypeBuilder<SelectorSetting>& t) {
    t.Base<Setting>()
        .Field("dropdown", &SelectorSetting::dropdown)
        .Field("stringOptions", &SelectorSetting::stringOptions)
        .Operation("OnValueChange", &SelectorSetting::OnValueChange);
}

void TextSetting::Describe(platform::TypeBuilder<TextSetting>& t) {
    t.Base<Setting>()
        .Field("inputField", &TextSetting::inputField)
        .Field("maxLength", &TextSetting::maxLength)
        .Field("allowEmpty", &TextSetting::allowEmpty)
        .Field("tooLongMessage", &TextSetting::tooLongMessage)
        .Field("emptyMessage", &TextSetting::emptyMessage)
        .Field("messageText", &TextSetting::messageText)
        .Operation("OnValueChanged", &TextSetting::OnValueChanged);
}

// Save is an operation as well as the click handler, so it can be run without a Button on the same
// object.
void PreferencesSaveButton::Describe(platform::TypeBuilder<PreferencesSaveButton>& t) {
    t.EventField("onSaved", &PreferencesSaveButton::onSaved)
        .EventField("onSaveFailed", &PreferencesSaveButton::onSaveFailed)
        .Operation("Save", &PreferencesSaveButton::Save);
}

VELKOR_COMPONENT(Setting);
VELKOR_COMPONENT(SliderSetting);
VELKOR_COMPONENT(SelectorSetting);
VELKOR_COMPONENT(TextSetting);
VELKOR_COMPONENT(PreferencesSaveButton);

}  // namespace controls
