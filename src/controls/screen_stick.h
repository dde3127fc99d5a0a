#pragma once
// A floating on-screen stick: it appears where the finger lands and turns the drag into a direction
// (unit, scaled by distance, or unit plus a stage number).
#include "platform/core/event.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace controls {

class ScreenStick : public platform::PointerHandler {
public:
    enum class StickType { Normal = 0, Linear = 1, Stage = 2 };

    platform::Ref<platform::Image> background;
    platform::Ref<platform::Image> stick;
    platform::Event<common::Vec2> onVectorChange;
    platform::Event<int32_t, int32_t> onStageChange;
    float maxRange = 0;
    StickType stickType = StickType::Normal;
    int32_t stageNumber = 1;
    float deadZone = 0;

    int32_t CurrentStage() const { return _currentStage; }
    // Raises onStageChange(old, new) when the stage changes.
    void SetCurrentStage(int32_t stage);

    void Start() override;
    void OnPointerDown(const platform::PointerEventData& e) override;
    void OnDrag(const platform::PointerEventData& e) override;
    void OnPointerUp(const platform::PointerEventData& e) override;
    void OnDisable() override;
    static void Describe(platform::TypeBuilder<ScreenStick>& t);

private:
    // Follows the finger from the first movement, not only past the drag threshold.
    void Follow(common::Vec2 p);
    void Release();
    common::Vec2 _pointerStartPosition;
    common::Vec2 _stickStartPosition;
    int32_t _currentStage = -1;
    bool _pressed = false;
};

// The screen point where a widget's pivot sits.
common::Vec2 PivotScreenPosition(const platform::RectTransform& r);

}  // namespace controls
