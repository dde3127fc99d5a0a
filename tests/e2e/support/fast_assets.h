#pragma once
// Scratch folders for end-to-end tests, and a server assets folder whose retake rounds are short:
// a copy of the game's own assets with a 3 s countdown, 2 s freeze, 2 s round end, a 15 s bomb and a
// 2 s defuse, so that a round played to its end fits in seconds. Only server-side timings differ from what
// the clients load, and the paths stay the same, since scene objects are matched by scene path.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace e2e {

// A folder of this test program (`name` tells programs apart), removed when the program ends.
inline std::filesystem::path ScratchFolder(const std::string& name) {
    static struct Folder {
        std::filesystem::path path;
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } folder;
    if (folder.path.empty())
        folder.path = std::filesystem::temp_directory_path() /
                      ("velkor-e2e-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder.path);
    return folder.path;
}

// The short-round assets under `scratch` (made once), as a path for VELKOR_ASSETS, with the bomb going
// off `bombSeconds` after it is planted. Empty when the game's scene or bomb no longer has the entries
// it changes.
inline std::string FastRetakeAssets(const std::filesystem::path& scratch, int bombSeconds = 15) {
    namespace fs = std::filesystem;
    const char* env = std::getenv("VELKOR_ASSETS");
    const fs::path real = fs::absolute(env ? env : "assets");
    const fs::path root = scratch / "fast-assets";
    if (fs::exists(root / "scenes" / "retake.json")) return root.string();
    // A copy, not links: folder listings give paths relative to the root they really lie under.
    fs::copy(real, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    nlohmann::json scene = nlohmann::json::parse(std::ifstream(real / "scenes" / "retake.json"));
    bool mode = false;
    for (auto& o : scene["objects"])
        if (o.value("template", "") == "templates/match/retake_mode.json") {
            o["overrides"] = {
                {"RetakeMode", {{"countDownTime", 3}, {"roundFreezingTime", 2}, {"roundEndingTime", 2}}}};
            mode = true;
        }
    nlohmann::json bomb = nlohmann::json::parse(std::ifstream(real / "templates" / "bomb" / "bomb.json"));
    bool timer = false;
    for (auto& c : bomb["components"])
        if (c.value("type", "") == "Bomb" && c.contains("countDownTime") && c.contains("defuseTime")) {
            c["countDownTime"] = bombSeconds;
            c["defuseTime"] = 2;
            timer = true;
        }
    if (!mode || !timer) {
        fs::remove_all(root);
        return {};
    }
    std::ofstream(root / "scenes" / "retake.json", std::ios::trunc) << scene.dump(1);
    std::ofstream(root / "templates" / "bomb" / "bomb.json", std::ios::trunc) << bomb.dump(1);
    return root.string();
}

}  // namespace e2e
