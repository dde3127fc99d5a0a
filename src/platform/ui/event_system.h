#pragma once
// Routes pointers (touches, the mouse) to the topmost widget under them: down, up, click, enter,
// exit and drag, delivered to the nearest object up the parent chain that has a PointerHandler.
#include <map>

#include "platform/core/world.h"
#include "platform/ui/widgets.h"

namespace platform {

class EventSystem {
public:
    explicit EventSystem(World& w) : world_(w) {}
    static EventSystem& Current() { return World::Current().Get<EventSystem>(); }

    void PointerDown(int pointerId, common::Vec2 position);
    void PointerMove(int pointerId, common::Vec2 position);
    void PointerUp(int pointerId, common::Vec2 position);

    // The topmost raycast-target graphic's object at a screen point, or null.
    GameObject* Raycast(common::Vec2 position) const;
    // Whether that pointer is over a widget now (the mouse: id -1 by convention).
    bool IsPointerOverGameObject(int pointerId = -1) const;
    bool IsPointerDown(int pointerId) const;

    // Movement in pixels after which a press becomes a drag.
    float dragThreshold = 10;

private:
    struct Pointer {
        Ref<GameObject> hover, press, drag;
        common::Vec2 position, pressPosition;
        bool down = false, dragging = false;
    };
    GameObject* HandlerObject(GameObject* hit) const;
    template <typename Fn>
    void Send(GameObject* target, Fn fn) const;
    PointerEventData Data(int id, const Pointer& p, common::Vec2 delta) const;

    World& world_;
    std::map<int, Pointer> pointers_;
};

}  // namespace platform
