/*
 * Turns relative data paths into files, reads them and caches the parsed JSON. Read resolves the
 * path against the root and goes through the installed reader or the plain file system; Json adds
 * parsing and a cache, and LoadAll applies Json to a folder tree. One mutex guards the root, the
 * reader, the loaders and both caches. It is not recursive, so Root, Read and Json must not be
 * called while it is held.
 */
#include "platform/core/assets.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/core/load_error.h"

namespace platform {

namespace fs = std::filesystem;

namespace {
// An empty path means that the root has not been determined yet.
fs::path& RootSlot() {
    static fs::path root;
    return root;
}
std::map<std::string, std::shared_ptr<const nlohmann::json>, std::less<>>& JsonCache() {
    static std::map<std::string, std::shared_ptr<const nlohmann::json>, std::less<>> cache;
    return cache;
}

fs::path FindRoot() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("VELKOR_ASSETS"); env && *env) return fs::path(env);
    std::error_code ec;
    // This entry is present even when the working directory cannot be read; it is then empty and
    // the search loop skips it. A second entry is therefore the executable's folder.
    std::vector<fs::path> starts{fs::current_path(ec)};
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    // readlink does not terminate the string, so its length comes from the return value.
    if (n > 0) starts.push_back(fs::path(std::string(exe, static_cast<size_t>(n))).parent_path());
    for (fs::path dir : starts) {
        for (; !dir.empty(); dir = dir.parent_path()) {
            // The templates folder must be there too, so an unrelated folder called assets is
            // passed over. From /work/build, /work/build/assets is tried first, then /work/assets.
            if (fs::is_directory(dir / "assets" / "templates", ec)) return dir / "assets";
            // The file system root is its own parent, so without this test the climb would not
            // end.
            if (dir == dir.parent_path()) break;
        }
    }
    // An installed binary: PREFIX/bin/velkor-server with its data in PREFIX/share/velkor/assets.
    if (starts.size() > 1) {
        fs::path installed = starts[1].parent_path() / "share" / "velkor" / "assets";
        if (fs::is_directory(installed / "templates", ec)) return installed;
    }
    // Nothing was found, so paths stay relative to the working directory and a later read reports
    // the missing file.
    return fs::path("assets");
}
}  // namespace

std::mutex& Assets::Mutex() {
    static std::mutex m;
    return m;
}
std::map<std::type_index, std::any>& Assets::Loaders() {
    static std::map<std::type_index, std::any> loaders;
    return loaders;
}
std::map<std::type_index, std::map<std::string, std::any, std::less<>>>& Assets::Cache() {
    static std::map<std::type_index, std::map<std::string, std::any, std::less<>>> cache;
    return cache;
}

const fs::path& Assets::Root() {
    std::lock_guard lock(Mutex());
    // Searched once on first use, then kept until SetRoot replaces it.
    if (RootSlot().empty()) RootSlot() = FindRoot();
    return RootSlot();
}

void Assets::SetRoot(fs::path root) {
    {
        // The inner scope releases the lock before ClearCache, which takes the same mutex.
        std::lock_guard lock(Mutex());
        RootSlot() = std::move(root);
    }
    ClearCache();
}

fs::path Assets::Resolve(std::string_view relative) {
    fs::path rel(relative);
    if (rel.empty() || rel.is_absolute())
        throw std::invalid_argument("asset path must be relative: " + std::string(relative));
    // Compares whole path components: "a..b.json" is accepted, while "a/../b.json" is refused even
    // though it would stay inside the folder.
    for (const auto& part : rel)
        if (part == "..")
            throw std::invalid_argument("asset path leaves the assets folder: " + std::string(relative));
    return Root() / rel;
}

bool Assets::Exists(std::string_view relative) {
    try {
        std::error_code ec;
        return fs::is_regular_file(Resolve(relative), ec);
    } catch (const std::invalid_argument&) {
        return false;
    }
}

namespace {

bool ReadPlainFile(const fs::path& file, std::string& out, std::string& error) {
    std::error_code ec;
    // Opening a folder as a stream can succeed on Linux, so it is ruled out first to give a clear
    // error.
    if (fs::is_directory(file, ec)) {
        error = "is a folder, not a file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "file not found";
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    out = std::move(ss).str();
    return true;
}

Assets::FileReader& ReaderSlot() {
    static Assets::FileReader reader;
    return reader;
}

}  // namespace

void Assets::SetFileReader(FileReader reader) {
    std::lock_guard lock(Mutex());
    ReaderSlot() = std::move(reader);
}

std::string Assets::Read(std::string_view relative) {
    fs::path full;
    try {
        full = Resolve(relative);
    } catch (const std::invalid_argument& e) {
        // Converted so that callers of Read meet a bad path and an unreadable file as the same
        // exception type.
        throw LoadError(std::string(relative), "", "", e.what());
    }
    FileReader reader;
    {
        std::lock_guard lock(Mutex());
        // The reader is copied under the lock and called outside it, so slow reads do not block
        // other threads and a reader may itself use Assets.
        reader = ReaderSlot();
    }
    std::string out, error;
    if (!(reader ? reader(full, out, error) : ReadPlainFile(full, out, error)))
        throw LoadError(std::string(relative), "", "", error);
    return out;
}

std::shared_ptr<const nlohmann::json> Assets::Json(std::string_view relative) {
    {
        std::lock_guard lock(Mutex());
        // The key is the path text as given, so two spellings of one file are cached separately.
        // The lock is dropped while reading and parsing; two threads may parse the same file, and
        // the later result then stays in the cache.
        if (auto it = JsonCache().find(relative); it != JsonCache().end()) return it->second;
    }
    const std::string text = Read(relative);
    auto j = std::make_shared<nlohmann::json>();
    try {
        *j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw LoadError(std::string(relative), "", "", std::string("malformed JSON: ") + e.what());
    }
    std::lock_guard lock(Mutex());
    JsonCache()[std::string(relative)] = j;
    return j;
}

std::vector<std::pair<std::string, std::shared_ptr<const nlohmann::json>>> Assets::LoadAll(
    std::string_view folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // A bad folder path throws std::invalid_argument here, while a folder that does not exist
    // gives an empty list.
    fs::path dir = Resolve(folder);
    if (fs::is_directory(dir, ec)) {
        for (auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file() && e.path().extension() == ".json")
                files.push_back(fs::relative(e.path(), Root()).generic_string());
    }
    // Directory iteration has no specified order, so sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::shared_ptr<const nlohmann::json>>> out;
    for (auto& f : files) out.emplace_back(f, Json(f));
    return out;
}

namespace {
std::atomic<uint64_t> g_generation{0};
}  // namespace

// Assets already handed out live on through their shared pointers, and the registered loaders are
// kept. Only later loads read the files again.
void Assets::ClearCache() {
    std::lock_guard lock(Mutex());
    JsonCache().clear();
    Cache().clear();
    g_generation.fetch_add(1, std::memory_order_relaxed);
}

uint64_t Assets::generation() {
    return g_generation.load(std::memory_order_relaxed);
}

void Assets::NoLoader(std::string_view relative, const char* type) {
    throw LoadError(std::string(relative), "", "", std::string("no loader for asset type ") + type);
}

}  // namespace platform
