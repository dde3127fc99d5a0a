#pragma once
// Immediate-mode labels drawn over everything (the frame-time counter): each owner sets its label
// every frame and removes it when it goes; the drawing backend shows whatever is there.
#include <map>
#include <string>

#include "common/vec.h"
#include "platform/core/world.h"

namespace platform {

struct OverlayLabel {
    // Screen pixels from the top-left corner, text aligned to the upper left.
    float x = 0, y = 0, width = 0, height = 0;
    int fontSize = 12;
    common::Color color = common::Color::White();
    std::string text;
};

class Overlay {
public:
    explicit Overlay(World&) {}
    // The screen the labels are laid out on; the backend keeps it current.
    common::Vec2 screenSize{1920, 1080};
    std::map<const void*, OverlayLabel> labels;
    void Set(const void* owner, OverlayLabel label) { labels[owner] = std::move(label); }
    void Remove(const void* owner) { labels.erase(owner); }
};

}  // namespace platform
