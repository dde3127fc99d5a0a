/*
 * Serves a stored setting in one of two ways, chosen in Awake by whether a target is set. Without
 * a target the loader enters itself in its world's table, where Find looks it up by key; with one,
 * LoadSetting writes the value into the target's field named by propertyName. Both ways read
 * through GetSettingValue, which asks the preferences on every call and so sees later changes.
 */
#include "controls/settings_loader.h"

#include "controls/setting.h"
#include "platform/core/world.h"

namespace controls {

using platform::Value;
using platform::World;

namespace {
struct LoaderTable {
    explicit LoaderTable(World&) {}
    std::map<std::string, platform::Ref<SettingsLoader>, std::less<>> loaders;
};
}  // namespace

std::map<std::string, platform::Ref<SettingsLoader>, std::less<>>&
SettingsLoader::SettingsLoaderDictionary() {
    return World::Current().Get<LoaderTable>().loaders;
}

SettingsLoader* SettingsLoader::Find(std::string_view k) {
    auto& d = SettingsLoaderDictionary();
    auto it = d.find(k);
    // Null for an unknown key, and also when the entry's own reference yields null.
    return it == d.end() ? nullptr : it->second.get();
}

void SettingsLoader::Awake() {
    if (!targetBehaviour) {
        // loadOnAwake plays no part here: nothing is read or stored until someone asks for the
        // value.
        SettingsLoaderDictionary()[key] = this;
        return;
    }
    if (loadOnAwake) LoadSetting();
}

void SettingsLoader::LoadSetting() {
    platform::Component* target = targetBehaviour.get();
    if (!target) return;
    if (!platform::Registry::SetField(*target, propertyName, GetSettingValue()))
        platform::LogWarning("setting {} cannot be applied to {}.{}", key, target->typeName(), propertyName);
}

Value SettingsLoader::GetSettingValue() {
    auto& prefs = world().prefs();
    const std::string full = Setting::FullKeyOf(key);
    const bool present = prefs.HasKey(full);
    switch (settingType) {
        case SettingType::Float:
            if (present) return prefs.GetFloat(full);
            // The first read writes the default to the store, so later reads find the key present
            // and a default changed afterwards no longer has an effect.
            prefs.SetFloat(full, defaultFloatValue);
            return defaultFloatValue;
        case SettingType::String:
            if (present) return prefs.GetString(full);
            prefs.SetString(full, defaultStringValue);
            return defaultStringValue;
        case SettingType::Int:
            if (present) return static_cast<int32_t>(prefs.GetInt(full));
            prefs.SetInt(full, defaultIntValue);
            return defaultIntValue;
    }
    return {};
}

// Text is returned as it is and numbers are formatted; fmt writes the shortest digits that read
// back as the same float, so 0.1f gives "0.1". A value of no known type gives an empty string.
std::string SettingsLoader::GetSettingString() {
    Value v = GetSettingValue();
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    if (auto* f = std::get_if<float>(&v)) return fmt::format("{}", *f);
    return {};
}

void SettingsLoader::Describe(platform::TypeBuilder<SettingsLoader>& t) {
    t.Field("key", &SettingsLoader::key)
        .Field("targetBehaviour", &SettingsLoader::targetBehaviour)
        .Field("propertyName", &SettingsLoader::propertyName)
        .Field("defaultFloatValue", &SettingsLoader::defaultFloatValue)
        .Field("defaultIntValue", &SettingsLoader::defaultIntValue)
        .Field("defaultStringValue", &SettingsLoader::defaultStringValue)
        .Field("settingType", &SettingsLoader::settingType)
        .Field("loadOnAwake", &SettingsLoader::loadOnAwake)
        .Operation("LoadSetting", &SettingsLoader::LoadSetting);
}

VELKOR_COMPONENT(SettingsLoader);

}  // namespace controls
