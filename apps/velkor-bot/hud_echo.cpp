/*
 * Turns changes in one world's HUD into text lines. Hints are pushed by a component placed on the
 * hint's object, while the staying line and the kill feed are polled and compared with what was
 * printed before. Both routes end in the same output function.
 */
#include "hud_echo.h"

#include <algorithm>
#include <filesystem>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "presentation/ui_updater.h"

namespace velkor_bot {

namespace {

// Sits on the transient hint's object: the HUD shows each hint by switching that object off and on,
// so every hint (the same text twice included) passes through OnEnable.
class HintWatch : public platform::Component {
public:
    HintWatch(platform::Ref<platform::Text> text, std::function<void(const std::string&)> out)
        : text_(std::move(text)), out_(std::move(out)) {}
    void OnEnable() override {
        if (platform::Text* t = text_.get(); t && !t->text.empty()) out_("hint: " + t->text);
    }

private:
    platform::Ref<platform::Text> text_;
    std::function<void(const std::string&)> out_;
};

std::string ItemName(const platform::Image* image) {
    if (!image || !image->sprite) return "?";
    // Keeps the file name without folder and extension: "a/b.png" gives "b".
    return std::filesystem::path(image->sprite->path()).stem().string();
}

}  // namespace

HudEcho::HudEcho(platform::World& world, std::function<void(const std::string&)> out)
    : world_(world), out_(std::move(out)) {}

void HudEcho::Attach() {
    auto* ui = presentation::UIUpdater::Instance();
    // Leaves attached_ false while the HUD is not there yet, so the next Poll tries again.
    if (!ui || !ui->serverHint) return;
    ui->serverHint->gameObject().AddComponent<HintWatch>(ui->serverHint, out_);
    attached_ = true;
}

void HudEcho::Poll() {
    platform::World::Scope scope(world_);
    if (!attached_) Attach();
    auto* ui = presentation::UIUpdater::Instance();
    if (!ui) return;
    if (platform::Text* stay = ui->serverHintStay.get(); stay && stay->text != stay_) {
        // An emptied line is remembered but not printed, so the same status shown again after a
        // gap is printed again.
        stay_ = stay->text;
        if (!stay_.empty()) out_("status: " + stay_);
    }
    // Forgets kill lines that no longer exist, which keeps the list from growing through a long
    // match.
    std::erase_if(seen_, [](const auto& r) { return !r; });
    for (presentation::KillInfo* k : world_.FindObjectsOfType<presentation::KillInfo>(true)) {
        // Pointer identity, not text, marks a line as printed, so two equal kills give two lines.
        if (std::any_of(seen_.begin(), seen_.end(), [&](const auto& r) { return r.get() == k; })) continue;
        seen_.emplace_back(k);
        const std::string killer = k->name1Text ? k->name1Text->text : "";
        const std::string killed = k->name2Text ? k->name2Text->text : "";
        out_("kill: " + (killer.empty() ? std::string("-") : killer) + " [" + ItemName(k->image.get()) +
             "] " + killed);
    }
}

}  // namespace velkor_bot
