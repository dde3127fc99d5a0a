/*
 * Holds settings as a JSON object in memory and exchanges it with one file. Public operations on
 * the values load that file first, if this has not been done; setters then change memory alone
 * until Flush writes everything. Loading a file that exists ends with its values taken, with the
 * file moved aside, or with keepOut_ set, which makes Flush refuse to write.
 */
#include "platform/core/preferences.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/core/log.h"

namespace platform {

namespace fs = std::filesystem;

Preferences::Preferences(fs::path file) : file_(std::move(file)) {}

fs::path Preferences::DefaultPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // A variable that is set but empty counts as unset. With neither variable, the path starts at
    // "./.config", relative to the working directory.
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".config";
    }
    return base / "velkor" / "prefs.json";
}

namespace {

// FILE.TAG-YYYYMMDD-HHMMSS, with -2, -3, ... when that name is taken: every file moved aside keeps its
// own copy, so a second damage never overwrites the first one kept.
fs::path AsideName(const fs::path& file, const char* tag) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string base = file.string() + "." + tag + "-" + stamp;
    std::error_code ec;
    fs::path name = base;
    // Each try starts again from base, so the names run base, base-2, base-3. symlink_status does
    // not follow links, so a link whose target is gone still counts as a taken name.
    for (int n = 2; fs::exists(fs::symlink_status(name, ec)); ++n) name = base + "-" + std::to_string(n);
    return name;
}

// The whole file, or none with `error` set.
std::optional<std::string> ReadAll(const fs::path& file, std::string& error) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart. errno is saved
    // before fclose can change it.
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        error = std::strerror(err);
        return std::nullopt;
    }
    return text;
}

}  // namespace

void Preferences::EnsureLoaded() {
    if (loaded_) return;
    // Set before any outcome is known, so a failed load is not repeated, nor its warning, by the
    // next call.
    loaded_ = true;
    std::error_code ec;
    const fs::file_status status = fs::status(file_, ec);
    // Tested before ec, which may also be set for a missing file. No file is the normal first run:
    // no problem is recorded and Flush may create it.
    if (status.type() == fs::file_type::not_found) return;
    if (ec || !fs::is_regular_file(status)) {
        // Somebody else's folder or device: left alone, and never replaced by a flush.
        keepOut_ = true;
        problem_ = {FileProblem::Unreadable, {}};
        LogWarning("preferences file {} is {}; defaults apply and settings are not saved", file_.string(),
                   ec                         ? "not reachable (" + ec.message() + ")"
                   : fs::is_directory(status) ? std::string("a folder, not a file")
                                              : std::string("not a regular file"));
        return;
    }
    std::string error;
    auto text = ReadAll(file_, error);
    if (!text) {
        // It may be fine and only unreadable for now: writing over it would lose it.
        keepOut_ = true;
        problem_ = {FileProblem::Unreadable, {}};
        LogWarning("cannot read preferences file {}: {}; defaults apply and settings are not saved",
                   file_.string(), error);
        return;
    }
    // Bad JSON gives a discarded value here instead of an exception.
    nlohmann::json j = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    const bool object = !j.is_discarded() && j.is_object();
    const auto format = object ? j.find("format") : j.end();
    const auto values = object ? j.find("values") : j.end();
    // The integer check must come before get, which throws on a string. {"format": 1, "values":
    // {"volume": 0.5}} passes.
    if (object && format != j.end() && format->is_number_integer() && format->get<int64_t>() == kFormat &&
        values != j.end() && values->is_object()) {
        values_ = std::move(*values);
        return;
    }
    // The flat file of the versions before formats (keys to strings and numbers) is still ours: its
    // values are read as they stand and the next save writes them in today's form.
    if (object && format == j.end() && std::all_of(j.begin(), j.end(), [](const nlohmann::json& v) {
            return v.is_string() || v.is_number();
        })) {
        // An empty object {} also ends here, since all_of is true for no entries, and loads as no
        // settings.
        values_ = std::move(j);
        return;
    }
    // A whole object that is not ours (no format, another number) came from another version; anything
    // else (cut short, not JSON, our format with its values missing) is damage.
    const bool otherFormat =
        object && (format == j.end() || (format->is_number_integer() && format->get<int64_t>() != kFormat));
    // {"format": 2} is from another version and is kept as "old"; {"format": 1} without values, or
    // {"format": "1"}, is damaged and kept as "bad".
    const char* what = otherFormat ? "from another version" : "damaged";
    const fs::path aside = AsideName(file_, otherFormat ? "old" : "bad");
    fs::rename(file_, aside, ec);
    if (ec) {
        // The file is still in its place, so Flush must not write over it.
        keepOut_ = true;
        problem_ = {FileProblem::Unreadable, {}};
        LogWarning(
            "preferences file {} is {} and cannot be kept aside as {} ({}); defaults apply and "
            "settings are not saved",
            file_.string(), what, aside.string(), ec.message());
        return;
    }
    // The old file is out of the way and keepOut_ stays false, so the next Flush can write a new
    // one.
    problem_ = {otherFormat ? FileProblem::OtherFormat : FileProblem::Damaged, aside};
    LogWarning("preferences file {} is {}; kept as {} and defaults apply", file_.string(), what,
               aside.string());
}

Preferences::Problem Preferences::TakeProblem() {
    EnsureLoaded();
    // Hands the problem over and leaves a blank one, whose kind is None.
    return std::exchange(problem_, Problem{});
}

bool Preferences::HasKey(std::string_view key) {
    EnsureLoaded();
    // Looks at the key alone, so this can be true while a getter of another type returns its
    // fallback.
    return values_.contains(key);
}

float Preferences::GetFloat(std::string_view key, float fallback) {
    EnsureLoaded();
    auto it = values_.find(key);
    // Whole numbers are not converted: a 3 stored by SetInt gives the fallback here. A float 1 is
    // written as 1.0, so it is still a float when read back.
    return (it != values_.end() && it->is_number_float()) ? it->get<float>() : fallback;
}

int Preferences::GetInt(std::string_view key, int fallback) {
    EnsureLoaded();
    auto it = values_.find(key);
    // A stored 2.5 is not rounded; it gives the fallback.
    return (it != values_.end() && it->is_number_integer()) ? it->get<int>() : fallback;
}

std::string Preferences::GetString(std::string_view key, std::string_view fallback) {
    EnsureLoaded();
    auto it = values_.find(key);
    return (it != values_.end() && it->is_string()) ? it->get<std::string>() : std::string(fallback);
}

void Preferences::SetFloat(std::string_view key, float value) {
    EnsureLoaded();
    // Widening to double is exact, so GetFloat returns the same value.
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
    // A key that is not there is no error.
    values_.erase(std::string(key));
}
void Preferences::DeleteAll() {
    EnsureLoaded();
    // The file keeps its old values until the next Flush.
    values_ = nlohmann::json::object();
}

bool Preferences::Flush() {
    // Without this, a Flush before any other call would replace the stored settings with an empty
    // set.
    EnsureLoaded();
    if (keepOut_) {
        LogError("preferences not saved: {} could not be read, and saving would replace it", file_.string());
        return false;
    }
    std::error_code ec;
    // A failure here is not reported on its own: without the folder the stream below cannot open,
    // and that is logged.
    if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
    // The temporary file sits beside the real one, so the rename stays within one folder and
    // replaces the file in one step. Until then the old settings are untouched.
    fs::path tmp = file_;
    tmp += ".tmp";
    {
        // The enclosing block closes the stream before the rename.
        std::ofstream out(tmp, std::ios::trunc);
        const nlohmann::json file = {{"format", kFormat}, {"values", values_}};
        // Bytes that are not UTF-8 are written as the replacement character; by default dump would
        // throw on them.
        out << file.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        // Pushes buffered data out so that a write error, such as a full disk, shows in the check
        // below.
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
