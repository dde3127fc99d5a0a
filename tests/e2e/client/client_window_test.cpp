// The velkor game in a window, on SDL's offscreen driver with Mesa's software GL: a hosted match with
// bots runs its frames and saves what the player sees, silent when there is no sound device; without
// any display it says so.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "e2e/support/child_process.h"

using e2e::ChildProcess;

namespace {

// Sets environment variables for the children started in its lifetime (empty value: unset).
class Env {
public:
    Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (auto [key, value] : vars) {
            const char* old = std::getenv(key);
            saved_.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
            if (*value)
                ::setenv(key, value, 1);
            else
                ::unsetenv(key);
        }
    }
    ~Env() {
        for (auto& [key, value] : saved_)
            if (value)
                ::setenv(key.c_str(), value->c_str(), 1);
            else
                ::unsetenv(key.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::filesystem::path ConfigFolder() {
    static struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("velkor-e2e-window-" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

}  // namespace

TEST(ClientWindow, AHostedMatchWithBotsDrawsItsFramesAndSavesTheLastOneEvenWithoutSound) {
    const auto shot = std::filesystem::path(VELKOR_BINARY_DIR) / "screenshots" / "velkor_host.png";
    std::filesystem::create_directories(shot.parent_path());
    std::filesystem::remove(shot);
    Env env{
        {"SDL_VIDEODRIVER", std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen"},
        {"SDL_AUDIODRIVER", "no-such-device"},
        {"XDG_CONFIG_HOME", ConfigFolder().c_str()}};
    // Four seconds of play: the bots have joined and the warm-up runs.
    ChildProcess game(VELKOR_CLIENT_BINARY,
                      {"-host", "-bots", "3", "-port", "0", "-frames", "240", "-screenshot", shot.string()});
    ASSERT_EQ(game.Wait(120), 0) << game.Output();
    EXPECT_NE(game.Output().find("first frame shown"), std::string::npos) << game.Output();
    EXPECT_NE(game.Output().find("joined (4 players)"), std::string::npos) << game.Output();
    // Without a sound device it says so and plays on, silent.
    EXPECT_NE(game.Output().find("velkor: no audio device"), std::string::npos) << game.Output();

    SDL_Surface* loaded = IMG_Load(shot.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->w, 1280);
    EXPECT_EQ(image->h, 720);
    // A drawn match, not a cleared screen: the map, the character and the HUD give many colours.
    std::set<uint32_t> colours;
    const auto* pixels = static_cast<const uint32_t*>(image->pixels);
    for (int y = 0; y < image->h; y += 2)
        for (int x = 0; x < image->w; x += 2) colours.insert(pixels[y * (image->pitch / 4) + x]);
    EXPECT_GT(colours.size(), 50u);
    SDL_FreeSurface(image);
}

TEST(ClientWindow, WithoutADisplayItSaysSoAndPointsAtHeadless) {
    // Left to choose, SDL would fall back to drawing off screen; asked for X11, it fails.
    for (const char* driver : {"", "x11"}) {
        Env env{{"SDL_VIDEODRIVER", driver},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""},
                {"XDG_CONFIG_HOME", ConfigFolder().c_str()}};
        ChildProcess game(VELKOR_CLIENT_BINARY, {"-host", "-bots", "0", "-port", "0"});
        EXPECT_EQ(game.Wait(30), 1) << driver << "\n" << game.Output();
        EXPECT_NE(game.Output().find("velkor: no display"), std::string::npos) << driver << "\n"
                                                                               << game.Output();
        EXPECT_NE(game.Output().find("(-headless plays without a window)"), std::string::npos)
            << game.Output();
    }
}
