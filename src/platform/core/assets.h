#pragma once
// Read-only game data under the assets folder: parsed JSON files and typed assets (curves, sprites,
// sounds, animator controllers), loaded once per process and shared.
#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace platform {

class Assets {
public:
    // VELKOR_ASSETS, else the first "assets" folder found from the working directory or the
    // executable's folder upwards.
    static const std::filesystem::path& Root();
    static void SetRoot(std::filesystem::path root);

    // A data path ("templates/bomb.json") as a file path; throws std::invalid_argument for absolute
    // paths and paths that climb out of the assets folder.
    static std::filesystem::path Resolve(std::string_view relative);
    static bool Exists(std::string_view relative);
    // The bytes of the file at a data path; throws LoadError naming the path when it cannot be read
    // (a bad path, a missing file). Every loader reads through here, so a phone build can serve the
    // files from its app package by installing another reader.
    static std::string Read(std::string_view relative);

    // Reads a resolved file path whole into `out`; false with `error` set when it cannot.
    using FileReader =
        std::function<bool(const std::filesystem::path& file, std::string& out, std::string& error)>;
    // Replaces the reader (empty: the plain file system). Exists() still asks the file system.
    static void SetFileReader(FileReader reader);

    // The parsed JSON of a data file; throws LoadError naming the file when it is missing or malformed.
    static std::shared_ptr<const nlohmann::json> Json(std::string_view relative);

    // Every JSON record of a family under a folder, sorted by file name: (relative path, content).
    static std::vector<std::pair<std::string, std::shared_ptr<const nlohmann::json>>> LoadAll(
        std::string_view folder);

    template <typename T>
    using Loader = std::function<std::shared_ptr<const T>(std::string_view relative)>;

    // Each asset type has one loader, registered by the library that defines the type.
    template <typename T>
    static void RegisterLoader(Loader<T> loader) {
        std::lock_guard lock(Mutex());
        Loaders()[std::type_index(typeid(T))] = std::move(loader);
    }

    // The cached asset at a path; throws LoadError when there is no loader or the file is bad.
    template <typename T>
    static std::shared_ptr<const T> Load(std::string_view relative) {
        const std::type_index key(typeid(T));
        Loader<T> loader;
        {
            std::lock_guard lock(Mutex());
            auto& cache = Cache()[key];
            if (auto it = cache.find(std::string(relative)); it != cache.end())
                return std::any_cast<std::shared_ptr<const T>>(it->second);
            auto lit = Loaders().find(key);
            if (lit == Loaders().end()) NoLoader(relative, typeid(T).name());
            loader = std::any_cast<Loader<T>>(lit->second);
        }
        std::shared_ptr<const T> asset = loader(relative);
        std::lock_guard lock(Mutex());
        Cache()[key][std::string(relative)] = asset;
        return asset;
    }

    // Drops every cached asset (tests that write data files).
    static void ClearCache();
    // Rises with every ClearCache (and change of root): what was derived from the cached data is
    // stale once it changes.
    static uint64_t generation();

private:
    [[noreturn]] static void NoLoader(std::string_view relative, const char* type);
    static std::mutex& Mutex();
    static std::map<std::type_index, std::any>& Loaders();
    static std::map<std::type_index, std::map<std::string, std::any, std::less<>>>& Cache();
};

}  // namespace platform
