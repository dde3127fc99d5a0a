#pragma once
// Steps in-process client worlds the way a real client does while a server process runs beside
// them: 60 frames a second of wall-clock time.
#include <chrono>
#include <functional>
#include <thread>

namespace e2e {

// Calls `frame` (one 1/60 s frame of every world) at 60 frames a second until `done` holds after a
// frame or `seconds` have passed; whether it held. A frame that falls far behind resets the pace
// instead of running a burst to catch up.
inline bool RunRealTime(const std::function<void()>& frame, const std::function<bool()>& done,
                        double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    auto next = Clock::now();
    while (Clock::now() < until) {
        frame();
        if (done()) return true;
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        if (Clock::now() > next + std::chrono::milliseconds(100)) next = Clock::now();
    }
    return false;
}

}  // namespace e2e
