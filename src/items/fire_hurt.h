#pragma once
// Fire damage on a character (server): the fire cells whose trigger areas it stands in, and a hurt
// by the strongest of them at most once per interval, credited to that cell's thrower.
#include <cstdint>
#include <vector>

#include "platform/core/layers.h"
#include "platform/core/registry.h"
#include "platform/net/network_behaviour.h"

namespace character {
class HealthStateManage;
}

namespace items {

class Fire;

class FireHurt : public platform::NetworkBehaviour {
public:
    int32_t fireLayer = platform::Layers::Fire;
    float hurtInterval = 0.4f;

    // The cells the character stands in now (one entry per contact).
    const std::vector<platform::Ref<Fire>>& fires() const { return _fires; }

    void Awake() override;
    void FixedUpdate() override;
    void OnTriggerEnter2D(platform::Collider2D& other) override;
    void OnTriggerExit2D(platform::Collider2D& other) override;
    static void Describe(platform::TypeBuilder<FireHurt>& t);

private:
    void HurtCheck();

    std::vector<platform::Ref<Fire>> _fires;
    platform::Ref<character::HealthStateManage> _healthStateManage;
    double _lastHurtTime = 0;
};

}  // namespace items
