/*
 * Turns raw pointer input into enter, exit, down, up, click and drag calls on UI handlers. Each
 * event raycasts for the topmost graphic, climbs to the nearest object with a PointerHandler, and
 * sends the calls there. State is kept per pointer id between events: the hovered, pressed and
 * dragged objects and the press position. PointerDown sets the press that later moves and the
 * release depend on.
 */
#include "platform/ui/event_system.h"

#include <functional>

namespace platform {

using common::Vec2;

namespace {
// Depth-first order under each canvas: later widgets are drawn over earlier ones.
void Collect(Transform& t, int canvasOrder, int& index, Vec2 p, std::tuple<int, int, GameObject*>& best) {
    GameObject& o = t.gameObject();
    // An inactive object hides its whole subtree.
    if (!o.activeSelf()) return;
    ++index;
    if (auto* g = o.GetComponent<Graphic>(); g && g->enabled() && g->raycastTarget) {
        if (auto* rt = o.GetComponent<RectTransform>(); rt && rt->screenRect().Contains(p)) {
            // The highest pair of canvas order and index wins, so (1, 2) beats (0, 9). The null
            // test lets the first hit in even when its canvas order is negative.
            std::tuple<int, int, GameObject*> cand{canvasOrder, index, &o};
            if (!std::get<2>(best) ||
                std::make_pair(canvasOrder, index) > std::make_pair(std::get<0>(best), std::get<1>(best)))
                best = cand;
        }
    }
    for (Transform* c : t.children()) Collect(*c, canvasOrder, index, p, best);
}
}  // namespace

GameObject* EventSystem::Raycast(Vec2 position) const {
    std::tuple<int, int, GameObject*> best{0, 0, nullptr};
    for (Canvas* canvas : world_.FindObjectsOfType<Canvas>()) {
        if (!canvas->enabled()) continue;
        int index = 0;
        Collect(canvas->transform(), canvas->sortingOrder, index, position, best);
    }
    return std::get<2>(best);
}

// Lets a hit on a child, such as a label, count for the handler object above it; null when no
// ancestor has one.
GameObject* EventSystem::HandlerObject(GameObject* hit) const {
    for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent())
        if (t->gameObject().GetComponent<PointerHandler>()) return &t->gameObject();
    return nullptr;
}

template <typename Fn>
void EventSystem::Send(GameObject* target, Fn fn) const {
    if (!target) return;
    // A handler may destroy the target, so the reference is tested again before each call.
    Ref<GameObject> keep(target);
    for (PointerHandler* h : target->GetComponents<PointerHandler>())
        if (keep && h->isActiveAndEnabled()) fn(*h);
}

PointerEventData EventSystem::Data(int id, const Pointer& p, Vec2 delta) const {
    return {id, p.position, delta, p.pressPosition};
}

void EventSystem::PointerDown(int id, Vec2 position) {
    World::Scope scope(world_);
    Pointer& p = pointers_[id];
    p.position = position;
    p.pressPosition = position;
    p.down = true;
    p.dragging = false;
    GameObject* target = HandlerObject(Raycast(position));
    // A press anywhere but on the field being typed into leaves it.
    if (InputField* typing = InputField::Focused(); typing && &typing->gameObject() != target)
        typing->DeactivateInputField();
    // Hover is brought up to date before the press, so a touch that arrives without a move still
    // gets its enter before its down.
    if (target != p.hover.get()) {
        Send(p.hover.get(), [&](PointerHandler& h) { h.OnPointerExit(Data(id, p, {})); });
        p.hover = target;
        Send(target, [&](PointerHandler& h) { h.OnPointerEnter(Data(id, p, {})); });
    }
    p.press = target;
    Send(target, [&](PointerHandler& h) { h.OnPointerDown(Data(id, p, {})); });
}

void EventSystem::PointerMove(int id, Vec2 position) {
    World::Scope scope(world_);
    Pointer& p = pointers_[id];
    Vec2 delta = position - p.position;
    p.position = position;
    GameObject* target = HandlerObject(Raycast(position));
    if (target != p.hover.get()) {
        Send(p.hover.get(), [&](PointerHandler& h) { h.OnPointerExit(Data(id, p, delta)); });
        p.hover = target;
        Send(target, [&](PointerHandler& h) { h.OnPointerEnter(Data(id, p, delta)); });
    }
    // Without a held press a move only updates hover.
    if (!p.down || !p.press) return;
    // Measured from the press point, not the last position, so slow moves add up: with a threshold
    // of 10, moves to 6 and then 12 units away start the drag on the second.
    if (!p.dragging && (position - p.pressPosition).Length() >= dragThreshold) {
        p.dragging = true;
        p.drag = p.press;
        Send(p.drag.get(), [&](PointerHandler& h) { h.OnBeginDrag(Data(id, p, delta)); });
    }
    // Also runs on the move that began the drag, and keeps going to the pressed object after the
    // pointer has left it.
    if (p.dragging) Send(p.drag.get(), [&](PointerHandler& h) { h.OnDrag(Data(id, p, delta)); });
}

void EventSystem::PointerUp(int id, Vec2 position) {
    World::Scope scope(world_);
    auto it = pointers_.find(id);
    if (it == pointers_.end()) return;
    Pointer& p = it->second;
    p.position = position;
    GameObject* under = HandlerObject(Raycast(position));
    // The release goes to the object that was pressed, wherever the pointer is now. A click
    // follows only if no drag began and the same handler object is still under the pointer.
    Send(p.press.get(), [&](PointerHandler& h) { h.OnPointerUp(Data(id, p, {})); });
    if (p.dragging)
        Send(p.drag.get(), [&](PointerHandler& h) { h.OnEndDrag(Data(id, p, {})); });
    else if (p.press && under == p.press.get())
        Send(under, [&](PointerHandler& h) { h.OnPointerClick(Data(id, p, {})); });
    // A touch that lifts is gone; the mouse keeps hovering.
    if (id >= 0) {
        // Sent before the erase, because `p` refers into the map entry.
        Send(p.hover.get(), [&](PointerHandler& h) { h.OnPointerExit(Data(id, p, {})); });
        pointers_.erase(it);
        return;
    }
    p.down = false;
    p.dragging = false;
    p.press = nullptr;
    p.drag = nullptr;
}

bool EventSystem::IsPointerOverGameObject(int id) const {
    auto it = pointers_.find(id);
    // Raycasts afresh at the last known position, so a graphic without any handler counts too; an
    // unknown id gives false.
    return it != pointers_.end() && Raycast(it->second.position) != nullptr;
}

bool EventSystem::IsPointerDown(int id) const {
    auto it = pointers_.find(id);
    return it != pointers_.end() && it->second.down;
}

}  // namespace platform
