#pragma once
// A temporary assets folder for tests that bring their own templates and scenes; the previous
// assets root comes back when it goes.
#include <filesystem>
#include <string>

namespace nettest {

class TempAssets {
public:
    TempAssets();
    ~TempAssets();
    TempAssets(const TempAssets&) = delete;
    TempAssets& operator=(const TempAssets&) = delete;

    // Writes a data file (a template, a scene) at a path relative to the folder.
    void Write(const std::string& relative, const std::string& content);
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_, previous_;
};

}  // namespace nettest
