/*
 * Redirects the process-wide assets root to a fresh folder and restores the old one on
 * destruction, so overlapping instances must end in reverse order of creation.
 */
#include "temp_assets.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "platform/core/assets.h"

namespace nettest {

namespace {
std::atomic<int> g_count{0};
}

TempAssets::TempAssets() {
    dir_ = std::filesystem::temp_directory_path() /
           ("velkor-assets-" + std::to_string(::getpid()) + "-" + std::to_string(g_count++));
    std::filesystem::create_directories(dir_);
    previous_ = platform::Assets::Root();
    platform::Assets::SetRoot(dir_);
    platform::Assets::ClearCache();
}

TempAssets::~TempAssets() {
    platform::Assets::SetRoot(previous_);
    platform::Assets::ClearCache();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void TempAssets::Write(const std::string& relative, const std::string& content) {
    auto p = dir_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << content;
    // Without this, a file rewritten at a path that was already loaded could still be served from
    // the cache.
    platform::Assets::ClearCache();
}

}  // namespace nettest
