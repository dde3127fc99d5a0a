#pragma once
// Shared set-up of the movement, posture and recoil integration tests: a character template with
// default tuning, spawned by the server for an owner.
#include <gtest/gtest.h>

#include <string>

#include "character/health_state_manage.h"
#include "character/move_speed_calculator.h"
#include "character/movement_control.h"
#include "character/posture_control.h"
#include "character/recoil_simulate.h"
#include "character/speed_offset_when_hurt.h"
#include "integration/harness/harness.h"
#include "integration/harness/temp_assets.h"
#include "platform/physics/rigidbody2d.h"

namespace movetest {

// Every movement component at its code defaults, the hurt curve
// 0 -> 0, 10 -> -0.2, 40 -> -0.5, 50 -> -2 (straight lines), recovery 0.5 per second.
inline const char* kMoverTemplate = R"({
  "name": "Mover",
  "tag": "Player",
  "layer": "players",
  "components": [
    {"type": "NetworkObject"},
    {"type": "Rigidbody2D", "freezeRotation": true},
    {"type": "CircleCollider2D", "radius": 0.25},
    {"type": "HealthStateManage"},
    {"type": "MovementControl"},
    {"type": "MoveSpeedCalculator"},
    {"type": "SpeedOffsetWhenHurt",
     "speedOffsetCurve": {"linear": [[0, 0], [10, -0.2], [40, -0.5], [50, -2]]},
     "speedOffsetRecoverSpeed": 0.5},
    {"type": "RecoilSimulate"},
    {"type": "PostureControl"}
  ]
})";

class MovementTest : public ::testing::Test {
protected:
    MovementTest() { assets.Write("templates/mover.json", kMoverTemplate); }

    // A character spawned on the server for `owner` (0: the server or host itself).
    static platform::NetworkObject& Spawn(nettest::Peer& server, uint64_t owner = 0) {
        platform::World::Scope s(server.world());
        auto& g = server->Instantiate("templates/mover.json");
        auto* o = g.GetComponent<platform::NetworkObject>();
        o->SpawnWithOwnership(owner);
        return *o;
    }

    nettest::TempAssets assets;
};

}  // namespace movetest
