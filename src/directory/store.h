#pragma once
// Keeps the directory's table in a JSON file across restarts: read at start, written atomically (a
// temporary file renamed over the old one) after changes.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "directory/server_table.h"

namespace directory {

class Store {
public:
    explicit Store(std::filesystem::path path) : path_(std::move(path)) {}

    struct LoadResult {
        // False when the directory must not start: a damaged file that could not be moved aside would
        // be overwritten by the next write.
        bool ok = true;
        bool damaged = false;
        std::string message;
    };
    // Fills `table` from the file. A missing file is an empty directory; a damaged one is kept aside
    // as FILE.bad (FILE.bad-2, -3, ... when that is taken) and the directory starts empty.
    LoadResult Load(ServerTable& table, double now, double wallNow);
    // Writes the table when it changed since the last write; an error text when the write failed (the
    // old file is then left as it was).
    std::optional<std::string> Save(const ServerTable& table, double now, double wallNow);

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    std::optional<uint64_t> written_;
};

}  // namespace directory
