/*
 * Three small components report or set program-wide values: one writes the application version
 * into a text widget, one passes a frame rate to the application, one shows frame time on the
 * overlay. The last smooths the frame time in Update and turns it into a label in LateUpdate, so
 * the label includes the current frame.
 */
#include "menus/app_config.h"

#include <fmt/format.h>

#include "platform/core/application.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/ui/overlay.h"
#include "platform/ui/widgets.h"

namespace menus {

void VersionText::Start() {
    if (auto* t = GetComponent<platform::Text>())
        t->SetText(std::string("Version ") + platform::Application::version());
}

void InitBasicConfig::Awake() {
    world().app().targetFrameRate = targetFrameRate;
}

void ShowFPS::Update() {
    // Moves a tenth of the way to the newest frame time, so single spikes barely show. From 0,
    // steady 20 ms frames give 2 ms, then 3.8 ms: the first labels read far too fast.
    _deltaTime += (world().unscaledDeltaTime() - _deltaTime) * 0.1f;
}

void ShowFPS::LateUpdate() {
    // A dedicated server draws nothing: formatting the label there every frame would be for no one.
    if (world().app().platform == platform::Platform::LinuxServer || !world().presents()) return;
    auto& overlay = world().Get<platform::Overlay>();
    const common::Vec2 screen = overlay.screenSize;
    const float w = screen.x, h = screen.y;
    platform::OverlayLabel label;
    label.x = h * 10 / 100;
    label.y = 0;
    label.width = w;
    label.height = h * 5 / 100;
    // Whole-number arithmetic, rounded down: a height of 719 gives 35.
    label.fontSize = static_cast<int>(h) * 5 / 100;
    label.color = common::Color::White();
    // No guard for the first frame: a zero frame time reads as an infinite rate.
    label.text = fmt::format("{:.1f} ms ({:.0f} fps)", _deltaTime * 1000.0f, 1.0f / _deltaTime);
    overlay.Set(this, std::move(label));
}

void ShowFPS::OnDisable() {
    world().Get<platform::Overlay>().Remove(this);
}

void VersionText::Describe(platform::TypeBuilder<VersionText>&) {}

void InitBasicConfig::Describe(platform::TypeBuilder<InitBasicConfig>& t) {
    t.Field("targetFrameRate", &InitBasicConfig::targetFrameRate);
}

void ShowFPS::Describe(platform::TypeBuilder<ShowFPS>&) {}

VELKOR_COMPONENT(VersionText);
VELKOR_COMPONENT(InitBasicConfig);
VELKOR_COMPONENT(ShowFPS);

}  // namespace menus
