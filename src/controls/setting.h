#pragma once
// Settings live in the preferences store under "Settings." followed by the setting's key; the settings
// menu's widgets (slider, selector, text field) each edit one key.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace controls {

class Setting : public platform::Component {
public:
    std::string key;
    // "Settings." + key.
    static std::string FullKeyOf(std::string_view key) { return "Settings." + std::string(key); }
    std::string GetFullKey() const { return FullKeyOf(key); }
    static void Describe(platform::TypeBuilder<Setting>& t);
};

// A slider stored as a float; its text shows the value rounded to two decimals.
class SliderSetting : public Setting {
public:
    platform::Ref<platform::Slider> slider;
    platform::Ref<platform::Text> valueText;
    void Start() override;
    void OnValueChanged(float value);
    // 0.125 → "0.12", 0.135 → "0.14", 1 → "1": the float's true value, two decimals, ties to even.
    static std::string FormatValue(float value);
    static void Describe(platform::TypeBuilder<SliderSetting>& t);
};

// A drop-down whose options show names and store values.
class SelectorSetting : public Setting {
public:
    struct StringOption {
        std::string name;
        std::string value;
    };
    platform::Ref<platform::Dropdown> dropdown;
    std::vector<StringOption> stringOptions;
    void Start() override;
    void OnValueChange(int32_t index);
    static void Describe(platform::TypeBuilder<SelectorSetting>& t);
};

// A text field stored as a string at every keystroke. A text its rule refuses is not stored: the
// message says why next to the field, and the store keeps the last text that was allowed.
class TextSetting : public Setting {
public:
    platform::Ref<platform::InputField> inputField;
    // The rule, counted after trimming white space at both ends: at most `maxLength` UTF-16 units
    // (0: any length), and not empty unless `allowEmpty`.
    int32_t maxLength = 0;
    bool allowEmpty = true;
    std::string tooLongMessage;
    std::string emptyMessage;
    platform::Ref<platform::Text> messageText;

    void Start() override;
    void OnValueChanged(std::string value);
    // Why `value` may not be stored, or empty when it may.
    std::string Refusal(const std::string& value) const;
    static void Describe(platform::TypeBuilder<TextSetting>& t);
};

// Text measured as the server's nickname rule measures it: white space trimmed at both ends (the same
// characters), length in UTF-16 units.
std::string TrimWhiteSpace(const std::string& utf8);
size_t Utf16Length(const std::string& utf8);

// Flushes the preferences store to disk when its button is clicked, and says how that went.
class PreferencesSaveButton : public platform::Component {
public:
    platform::Event<> onSaved;
    // With the player's message.
    platform::Event<std::string> onSaveFailed;
    void Awake() override;
    void Save();
    static void Describe(platform::TypeBuilder<PreferencesSaveButton>& t);
};

}  // namespace controls

namespace platform {

// A selector's option in data: {"name": "shown", "value": "stored"}.
template <>
struct FieldCodec<controls::SelectorSetting::StringOption> {
    static constexpr bool supported = true;
    static const char* Name() { return "option"; }
    static void Read(const Json& j, controls::SelectorSetting::StringOption& out, const LoadContext& ctx) {
        if (!j.is_object() || !j.contains("name") || !j.contains("value") || !j["name"].is_string() ||
            !j["value"].is_string())
            ctx.Fail("expected an option {\"name\": text, \"value\": text}");
        out.name = j["name"].get<std::string>();
        out.value = j["value"].get<std::string>();
    }
    static bool FromValue(const Value&, controls::SelectorSetting::StringOption&) { return false; }
};

}  // namespace platform
