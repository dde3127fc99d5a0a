#pragma once
// The player's preferences store: a JSON file of keys to float, int or string values, read on first
// use and written atomically on Flush. The file says which format it is in ({"format": N, "values":
// {...}}). A damaged file, or one in another format (a flat object from before formats were recorded,
// or a newer one), is moved aside under a name of its own (FILE.bad-DATE-TIME, FILE.old-DATE-TIME) and
// the defaults apply; a folder or an unreadable file in its place is reported, the defaults apply, and
// it is never written over. What happened is kept for the menus to tell the player once.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace platform {

class Preferences {
public:
    // The format this build reads and writes.
    static constexpr int kFormat = 1;

    enum class FileProblem { None, Damaged, OtherFormat, Unreadable };
    struct Problem {
        FileProblem kind = FileProblem::None;
        // Where the file was moved (damaged, other format); empty when it stayed.
        std::filesystem::path keptAs;
    };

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
    // What was wrong with the file when it was read (reading it first if needed), once: the next call
    // answers None, so the player is told a single time.
    Problem TakeProblem();

private:
    void EnsureLoaded();
    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    bool loaded_ = false;
    // The file exists but could not be read or moved aside: a flush would destroy it.
    bool keepOut_ = false;
    Problem problem_;
};

}  // namespace platform
