#include "platform/core/preferences.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/core/log.h"

namespace platform {

namespace fs = std::filesystem;

Preferences::Preferences(fs::path file) : file_(std::move(file)) {}

fs::path Preferences::DefaultPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".config";
    }
    return base / "velkor" / "prefs.json";
}

void Preferences::EnsureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    std::ifstream in(file_);
    nlohmann::json j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!j.is_discarded() && j.is_object()) {
        values_ = std::move(j);
        return;
    }
    in.close();
    fs::path bad = file_;
    bad += ".bad";
    fs::rename(file_, bad, ec);
    LogWarning("preferences file {} is damaged; kept as {} and defaults apply", file_.string(), bad.string());
}

bool Preferences::HasKey(std::string_view key) {
    EnsureLoaded();
    return values_.contains(key);
}

float Preferences::GetFloat(std::string_view key, float fallback) {
    EnsureLoaded();
    auto it = values_.find(key);
    return (it != values_.end() && it->is_number_float()) ? it->get<float>() : fallback;
}

int Preferences::GetInt(std::string_view key, int fallback) {
    EnsureLoaded();
    auto it = values_.find(key);
    return (it != values_.end() && it->is_number_integer()) ? it->get<int>() : fallback;
}

std::string Preferences::GetString(std::string_view key, std::string_view fallback) {
    EnsureLoaded();
    auto it = values_.find(key);
    return (it != values_.end() && it->is_string()) ? it->get<std::string>() : std::string(fallback);
}

void Preferences::SetFloat(std::string_view key, float value) {
    EnsureLoaded();
    values_[std::string(key)] = static_cast<double>(value);
}
void Preferences::SetInt(std::string_view key, int value) {
    EnsureLoaded();
    values_[std::string(key)] = value;
}
void Preferences::SetString(std::string_view key, std::string_view value) {
    EnsureLoaded();
    values_[std::string(key)] = std::string(value);
}
void Preferences::DeleteKey(std::string_view key) {
    EnsureLoaded();
    values_.erase(std::string(key));
}
void Preferences::DeleteAll() {
    EnsureLoaded();
    values_ = nlohmann::json::object();
}

bool Preferences::Flush() {
    EnsureLoaded();
    std::error_code ec;
    if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
    fs::path tmp = file_;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        out.flush();
        if (!out) {
            LogError("cannot write preferences file {}", tmp.string());
            return false;
        }
    }
    fs::rename(tmp, file_, ec);
    if (ec) {
        LogError("cannot replace preferences file {}: {}", file_.string(), ec.message());
        return false;
    }
    return true;
}

}  // namespace platform
