#include "bots/perception.h"

#include <algorithm>

#include "character/bomb.h"
#include "character/health_state_manage.h"
#include "common/tags.h"
#include "items/flash_effect.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/net/network_object.h"
#include "platform/physics/physics2d.h"
#include "platform/physics/rigidbody2d.h"
#include "presentation/visibility_2d.h"
#include "presentation/visible_area.h"
#include "session/player_info.h"

namespace bots {

using common::Vec2;

bool SightClear(Vec2 from, Vec2 to) {
    // Smoke clouds are triggers, so the filter takes triggers, but only on these three layers.
    static const platform::ContactFilter2D filter =
        platform::ContactFilter2D::ForLayers(platform::LayerMask::Of(platform::Layers::Walls) |
                                                 platform::LayerMask::Of(platform::Layers::Obstacles) |
                                                 platform::LayerMask::Of(platform::Layers::Smoke),
                                             true);
    return !platform::Physics2D::Linecast(from, to, filter);
}

platform::GameObject* FindBomb(platform::World& world) {
    // Asked several times a second by every bot: the kept list of bomb components finds the same
    // object as a search of every object by its tag, in the same order, without that search.
    for (character::Bomb* bomb : world.FindObjectsOfType<character::Bomb>())
        if (bomb->gameObject().CompareTag("Bomb")) return &bomb->gameObject();
    return nullptr;
}

void Perception::Look(platform::World& world, platform::GameObject& self, common::Team side, double now,
                      presentation::Visibility2D* view) {
    for (Contact& c : contacts_) c.visible = false;
    const Vec2 eye = self.transform().position().xy();
    // A white-out blinds: nothing is seen until it fades.
    const auto* flash = self.GetComponent<items::FlashEffect>();
    const bool blind = flash && flash->FlashEffectDegree() > 0.6f;
    bool viewFresh = false;
    if (!blind && view) {
        const float reach = view->detectDistance + 0.5f;
        // Players are the tagged objects with health: the kept list of health components finds them
        // in the same order as a search of every object by tag, without that search.
        const platform::GameObject* previous = nullptr;
        for (auto* h : world.FindObjectsOfType<character::HealthStateManage>()) {
            platform::GameObject* other = &h->gameObject();
            if (other == previous) continue;
            previous = other;
            if (!other->CompareTag(common::SceneObjectTags::Player)) continue;
            if (other == &self || !other->activeInHierarchy()) continue;
            auto* net = other->GetComponent<platform::NetworkObject>();
            auto* health = other->GetComponent<character::HealthStateManage>();
            if (!net || !health || health->CurrentHealth() <= 0) continue;
            const session::PlayerInfo* info = session::PlayerInfo::GetPlayerInfo(net->OwnerClientId());
            if (!IsEnemy(side, info ? info->teamSide.Value() : common::Team::None)) continue;
            const Vec2 p = other->transform().position().xy();
            // The cheap tests first: out of the view's reach, or behind a wall, nobody is in view.
            if ((p - eye).SqrLength() > reach * reach || !SightClear(eye, p)) continue;
            if (!viewFresh) {
                view->Rebuild();
                viewFresh = true;
            }
            if (!presentation::IsInsideVisibleArea(p)) continue;
            auto it = std::find_if(contacts_.begin(), contacts_.end(),
                                   [&](const Contact& c) { return c.networkId == net->NetworkObjectId(); });
            if (it == contacts_.end()) {
                contacts_.push_back({});
                it = contacts_.end() - 1;
                it->networkId = net->NetworkObjectId();
                it->firstSeen = now;
            } else if (now - it->lastSeen > 0.5) {
                // Lost and found again: the reaction starts over.
                it->firstSeen = now;
            }
            it->character = other;
            const double dt = now - it->lastSeen;
            if (dt > 1e-6 && dt < 0.5)
                it->velocity = (p - it->position) / static_cast<float>(dt);
            else
                it->velocity = {};
            it->position = p;
            it->health = health->CurrentHealth();
            it->lastSeen = now;
            it->visible = true;
        }
    }
    std::erase_if(contacts_, [&](const Contact& c) {
        if (!c.character) return true;  // despawned (dead in a round, or gone)
        auto* h = c.character->GetComponent<character::HealthStateManage>();
        return (h && h->CurrentHealth() <= 0) || now - c.lastSeen > memory;
    });
}

const Contact* Perception::NearestVisible(Vec2 from) const {
    const Contact* best = nullptr;
    float bestD = 0;
    for (const Contact& c : contacts_) {
        if (!c.visible) continue;
        const float d = (c.position - from).SqrLength();
        if (!best || d < bestD) {
            best = &c;
            bestD = d;
        }
    }
    return best;
}

const Contact* Perception::LastLost() const {
    const Contact* best = nullptr;
    for (const Contact& c : contacts_)
        if (!c.visible && (!best || c.lastSeen > best->lastSeen)) best = &c;
    return best;
}

int Perception::VisibleCount() const {
    return static_cast<int>(
        std::count_if(contacts_.begin(), contacts_.end(), [](const Contact& c) { return c.visible; }));
}

int Perception::VisibleNear(Vec2 point, float radius) const {
    int n = 0;
    for (const Contact& c : contacts_)
        if (c.visible && (c.position - point).SqrLength() <= radius * radius) ++n;
    return n;
}

}  // namespace bots
