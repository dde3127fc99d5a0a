#pragma once
// A real match to draw: a dedicated server on one of the game scenes and its clients over the simulated
// network; the first client's world is drawn into a hidden window.
#include <gtest/gtest.h>

#include <memory>

#include "client/render/render_fixture.h"
#include "integration/match/match_fixture.h"
#include "platform/core/layers.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/physics/physics2d.h"
#include "presentation/player_binder.h"

namespace rendertest {

struct MatchView {
    std::unique_ptr<client::Window> window;
    matchtest::Match m;
    nettest::Peer* viewer = nullptr;
    client::Renderer* renderer = nullptr;

    MatchView(const char* scene, int players, int width = 1280, int height = 720,
              std::function<void(platform::World&)> beforeScene = {})
        : window(OpenTestWindow(width, height)), m(scene, std::move(beforeScene)) {
        for (int i = 0; i < players; ++i) m.Connect();
        viewer = m.clients.front();
        if (window) renderer = &client::Renderer::Attach(viewer->world(), *window);
        m.Run(0.5);
    }
    // The character of `of` as the peer `on` holds it.
    platform::GameObject* Character(nettest::Peer& on, nettest::Peer& of) {
        platform::GameObject* server = m.CharacterOf(of);
        if (!server) return nullptr;
        platform::NetworkObject* o =
            on.Find(server->GetComponent<platform::NetworkObject>()->NetworkObjectId());
        return o ? &o->gameObject() : nullptr;
    }
    platform::GameObject* Seen(nettest::Peer& of) { return Character(*viewer, of); }
    // Moves a player's character, and lets the pose reach everybody. The server moves it (it refuses
    // such a jump from the owner) and sends the owner there.
    void Place(nettest::Peer& who, common::Vec2 at, float rotation = 0) {
        {
            platform::World::Scope s(m.server->world());
            platform::GameObject* c = m.CharacterOf(who);
            ASSERT_NE(c, nullptr);
            c->GetComponent<platform::NetworkTransform>()->Teleport(common::Vec3(at), rotation);
        }
        m.Run(0.6);
    }
    platform::Camera* MainCamera() {
        platform::World::Scope s(viewer->world());
        for (auto* c : viewer->world().FindObjectsOfType<platform::Camera>())
            if (!c->targetTexture) return c;
        return nullptr;
    }
    // Pixels that differ between two frames, and how many of them lie outside `rect` (canvas units).
    struct Diff {
        int changed = 0, outside = 0;
    };
    Diff Compare(const rendertest::Pixels& a, const rendertest::Pixels& b, const platform::ScreenRect& rect,
                 float canvasScale) const {
        Diff d;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const Rgb p = a.At(x, y), q = b.At(x, y);
                if (p.r == q.r && p.g == q.g && p.b == q.b) continue;
                ++d.changed;
                if (!rect.Contains(common::Vec2(x + 0.5f, y + 0.5f) / canvasScale)) ++d.outside;
            }
        return d;
    }
    // Draws one more frame of the viewer (every world steps) and reads it back.
    rendertest::Pixels Frame() {
        m.Step();
        return Read(*window);
    }
};

// A spot behind the nearest wall as seen from `from` (and the wall's near face), searching the given
// directions; false when no wall is in reach.
inline bool SpotBehindAWall(common::Vec2 from, common::Vec2& spot, common::Vec2& wallFace, float reach = 6) {
    const auto walls = platform::LayerMask::Of(platform::Layers::Walls) |
                       platform::LayerMask::Of(platform::Layers::Obstacles);
    for (int k = 0; k < 16; ++k) {
        const common::Vec2 dir = common::Rotate({0, 1}, 22.5f * float(k));
        auto hit = platform::Physics2D::Raycast(from, dir, reach, walls);
        if (!hit || hit.distance < 1.5f) continue;
        // Walk through the wall to its far side, then a body's width on.
        for (float d = hit.distance + 0.1f; d < hit.distance + 3; d += 0.05f) {
            const common::Vec2 p = from + dir * d;
            if (platform::Physics2D::OverlapCircle(p, 0.45f, walls)) continue;
            // A spot inside the map, not past its outer wall.
            if (!platform::Physics2D::OverlapPoint(p, platform::LayerMask::Of(platform::Layers::Floor)))
                break;
            spot = p;
            wallFace = hit.point;
            return true;
        }
    }
    return false;
}

}  // namespace rendertest
