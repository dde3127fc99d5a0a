/*
 * Points the process-wide asset root at a new folder while a TempAssets lives, then restores the
 * old root and deletes the folder, so nested instances must end in reverse order.
 */
#pragma once
// Temporary asset folders for tests that load data files.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/assets.h"

namespace testing_support {

class TempAssets {
public:
    TempAssets() {
        dir_ = std::filesystem::temp_directory_path() /
               ("velkor-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
        previous_ = platform::Assets::Root();
        platform::Assets::SetRoot(dir_);
    }
    ~TempAssets() {
        platform::Assets::SetRoot(previous_);
        // With an error code a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void Write(const std::string& relative, const std::string& content) {
        auto p = dir_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << content;
        // Otherwise a rewritten file could still be served from the cache.
        platform::Assets::ClearCache();
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    static inline int counter_ = 0;
    std::filesystem::path dir_, previous_;
};

}  // namespace testing_support
