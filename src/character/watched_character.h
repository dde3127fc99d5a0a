#pragma once
// Which character this peer's view is bound to, and the notice when that changes. The view's binder
// (presentation) is the only writer; code below the view (the inventory, the flash) reads it here
// instead of reaching up into the binder. One per world.
#include "platform/core/event.h"
#include "platform/core/game_object.h"
#include "platform/core/object.h"
#include "platform/core/world.h"

namespace character {

struct WatchedCharacter {
    explicit WatchedCharacter(platform::World&) {}
    platform::Ref<platform::GameObject> character;
    // (previous character, new character); either may be null.
    platform::Event<platform::GameObject*, platform::GameObject*> onChange;

    static WatchedCharacter& Current() { return platform::World::Current().Get<WatchedCharacter>(); }
    static platform::GameObject* Get() { return Current().character.get(); }
    static bool Is(const platform::GameObject* c) { return c && Get() == c; }
};

}  // namespace character
