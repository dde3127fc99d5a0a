#pragma once
// The player's preferences store: a JSON file of keys to float, int or string values, read on first
// use and written atomically on Flush. A damaged file is moved aside under a name of its own
// (FILE.bad-DATE-TIME) and the defaults apply; a folder or an unreadable file in its place is reported,
// the defaults apply, and it is never written over.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace platform {

class Preferences {
public:
    explicit Preferences(std::filesystem::path file);

    // `$XDG_CONFIG_HOME/velkor/prefs.json`, or `~/.config/velkor/prefs.json`.
    static std::filesystem::path DefaultPath();

    bool HasKey(std::string_view key);
    // Reads return `fallback` when the key is missing or holds another kind of value.
    float GetFloat(std::string_view key, float fallback = 0);
    int GetInt(std::string_view key, int fallback = 0);
    std::string GetString(std::string_view key, std::string_view fallback = "");
    void SetFloat(std::string_view key, float value);
    void SetInt(std::string_view key, int value);
    void SetString(std::string_view key, std::string_view value);
    void DeleteKey(std::string_view key);
    void DeleteAll();
    // Writes the file (temporary file, then rename); returns false and logs when it cannot.
    bool Flush();

    const std::filesystem::path& path() const { return file_; }

private:
    void EnsureLoaded();
    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    bool loaded_ = false;
    // The file exists but could not be read or moved aside: a flush would destroy it.
    bool keepOut_ = false;
};

}  // namespace platform
