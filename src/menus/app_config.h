#pragma once
// The version label, the frame-rate setting and the on-screen frame-time counter.
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace menus {

class VersionText : public platform::Component {
public:
    void Start() override;
    static void Describe(platform::TypeBuilder<VersionText>& t);
};

class InitBasicConfig : public platform::Component {
public:
    int32_t targetFrameRate = 60;
    void Awake() override;
    static void Describe(platform::TypeBuilder<InitBasicConfig>& t);
};

class ShowFPS : public platform::Component {
public:
    void Update() override;
    // Adds this frame's label to the screen's overlay.
    void LateUpdate() override;
    void OnDisable() override;
    float deltaTime() const { return _deltaTime; }
    static void Describe(platform::TypeBuilder<ShowFPS>& t);

private:
    float _deltaTime = 0;
};

}  // namespace menus
