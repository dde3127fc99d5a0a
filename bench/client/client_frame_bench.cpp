// What drawing one client's frame costs in a 10-player retake match at 1920x1080: draw calls, texture
// switches and the CPU time of submitting the frame, averaged over a minute of play, with the software
// GPU's own time to finish the frame alongside. Runs on SDL's offscreen driver unless told otherwise.
//
//     build/bench/client/client_frame_bench [seconds] [width height]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/render/gl.h"
#include "client/render/renderer.h"
#include "client/render/window.h"
#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "sim/simulator.h"

// Runs a simulated match step by step and, whenever bot 0's world has advanced a frame, waits for
// the GPU, copies the renderer's figures for that frame and swaps the window. The order matters:
// the window must be open before the renderer can attach to it, and the renderer attaches only
// once the match has run for 15 simulated seconds. Samples pile up in vectors that are reduced to
// averages and percentiles after the loop, so no statistics work falls between frames.
int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    // The size is taken only when both numbers are given; a width alone is ignored and 1920x1080
    // stays.
    const int width = argc > 3 ? std::atoi(argv[2]) : 1920, height = argc > 3 ? std::atoi(argv[3]) : 1080;
    // The final 0 means no overwrite, so a driver already set in the environment wins.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!std::getenv("VELKOR_ASSETS"))
        platform::Assets::SetRoot(std::filesystem::path(VELKOR_SOURCE_DIR) / "assets");
    platform::Log::SetConsoleLevel(platform::LogLevel::Error);
    std::string error;
    auto window = client::Window::Open(
        {.title = "velkor bench", .width = width, .height = height, .hidden = true}, error);
    if (!window) {
        std::fprintf(stderr, "client_frame_bench: %s\n", error.c_str());
        return 1;
    }
    // The match must outlast the 15 s lead-in plus the measured time: 60 s asks for 80 and the
    // loop stops at 75, leaving 5 to spare.
    auto options = sim::ParseSimOptions({"-players", "10", "-seed", "7", "-duration",
                                         std::to_string(seconds + 20), "-latency", "40", "-botfps", "60"},
                                        error);
    if (!options) {
        std::fprintf(stderr, "client_frame_bench: %s\n", error.c_str());
        return 1;
    }
    sim::Simulator simulator(*options, nullptr);
    platform::World& viewer = simulator.bot(0);
    // Everyone connected and spawned before measuring.
    while (simulator.now() < 15) simulator.Step();
    client::Renderer& renderer = client::Renderer::Attach(viewer, *window);

    // Parallel lists with one entry per measured frame, so the size of one is the frame count for
    // them all.
    std::vector<double> submit, finish;
    std::vector<int> calls, switches, sprites;
    int64_t lastFrame = viewer.frameCount();
    while (simulator.now() < 15 + seconds) {
        simulator.Step();
        // A simulator step need not advance this world's frame; without the check the same frame's
        // figures would be counted again.
        if (viewer.frameCount() == lastFrame) continue;
        lastFrame = viewer.frameCount();
        const auto t0 = std::chrono::steady_clock::now();
        window->MakeCurrent();
        // Blocks until the GL commands issued so far are complete, so the time taken is what was
        // still outstanding, plus making the context current.
        glFinish();
        finish.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        const auto& s = renderer.stats();
        submit.push_back(s.submitMicros);
        calls.push_back(s.drawCalls);
        switches.push_back(s.textureSwitches);
        sprites.push_back(s.sprites);
        window->Swap();
    }
    window->SavePng(std::filesystem::path(VELKOR_BINARY_DIR) / "screenshots" / "bench_last_frame.png");
    auto avg = [](const auto& v) {
        double sum = 0;
        for (auto x : v) sum += double(x);
        return v.empty() ? 0.0 : sum / double(v.size());
    };
    // Takes its list by value because it sorts it, leaving the caller's in frame order for the
    // warm-up cut below. With 200 samples, p 0.5 reads index 100, and p 1.0 gives 200, clamped to
    // 199, the maximum.
    auto pct = [](auto v, double p) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]);
    };
    std::printf("client frame at %dx%d, 10-player retake match, %zu frames of bot 0's view\n", width, height,
                submit.size());
    std::printf("  draw calls per frame       avg %.1f  max %.0f\n", avg(calls), pct(calls, 1.0));
    std::printf("  texture switches per frame avg %.1f  max %.0f\n", avg(switches), pct(switches, 1.0));
    std::printf("  sprites drawn per frame    avg %.1f  max %.0f\n", avg(sprites), pct(sprites, 1.0));
    std::printf("  submission CPU us/frame    avg %.0f  p50 %.0f  p99 %.0f\n", avg(submit), pct(submit, 0.5),
                pct(submit, 0.99));
    // Without the first seconds, where every sprite and glyph is seen (and uploaded) for the first time.
    const size_t warm = std::min(submit.size(), size_t(300));
    // Drops the first 300 samples, 5 s at 60 frames a second. A shorter run leaves this empty, and
    // its figures print as 0.
    std::vector<double> steady(submit.begin() + long(warm), submit.end());
    std::printf("  ... after the first 5 s    avg %.0f  p50 %.0f  p99 %.0f  max %.0f\n", avg(steady),
                pct(steady, 0.5), pct(steady, 0.99), pct(steady, 1.0));
    std::printf("  software GPU finish us     avg %.0f  p50 %.0f  p99 %.0f\n", avg(finish), pct(finish, 0.5),
                pct(finish, 0.99));
    std::printf("  atlas pages %d, sprites cached %zu, glyphs cached %zu\n", renderer.textures().pageCount(),
                renderer.textures().spriteCount(), renderer.text().glyphCount());
    return 0;
}
