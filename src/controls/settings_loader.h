#pragma once
// Reads one setting from the preferences store (storing its default on first read) and either sets a
// named field of a target component or answers code that asks for it by key.
#include <map>
#include <string>

#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace controls {

class SettingsLoader : public platform::Component {
public:
    enum class SettingType { Float = 0, String = 1, Int = 2 };

    // Loaders without a target, by key (per world); the one created last wins.
    static std::map<std::string, platform::Ref<SettingsLoader>, std::less<>>& SettingsLoaderDictionary();
    // The registered loader for a key, or null.
    static SettingsLoader* Find(std::string_view key);

    std::string key;
    platform::Ref<platform::Component> targetBehaviour;
    std::string propertyName;
    float defaultFloatValue = 0;
    int32_t defaultIntValue = 0;
    std::string defaultStringValue;
    SettingType settingType = SettingType::Float;
    bool loadOnAwake = true;

    void Awake() override;
    void LoadSetting();
    // The stored value as float, int or string by `settingType` (none for another type).
    platform::Value GetSettingValue();
    // The stored value as text (what the player record reads).
    std::string GetSettingString();

    static void Describe(platform::TypeBuilder<SettingsLoader>& t);
};

}  // namespace controls

template <>
struct platform::EnumNames<controls::SettingsLoader::SettingType> {
    static constexpr const char* const names[] = {"Float", "String", "Int"};
    static constexpr int count = 3;
};
