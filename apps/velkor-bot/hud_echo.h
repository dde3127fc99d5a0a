#pragma once
// Prints what a bot's HUD receives from the server — transient hints, the staying hint line and kill
// feed lines — as they arrive, so a console shows the match a person would see on screen.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "presentation/kill_info.h"

namespace platform {
class World;
}

namespace velkor_bot {

class HudEcho {
public:
    // `out` gets one finished line at a time (without the newline).
    HudEcho(platform::World& world, std::function<void(const std::string&)> out);
    // Call once per frame, after the world's frame.
    void Poll();

private:
    void Attach();

    platform::World& world_;
    std::function<void(const std::string&)> out_;
    bool attached_ = false;
    std::string stay_;
    std::vector<platform::Ref<presentation::KillInfo>> seen_;
};

}  // namespace velkor_bot
