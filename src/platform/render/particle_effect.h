#pragma once
// A particle effect model (blood, sparks, smoke puffs): where it points and whether it plays. The
// client backend draws the particles; templates remove the object when it is done.
#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace platform {

class ParticleEffect : public Component {
public:
    float duration = 1;
    bool playOnAwake = true;
    common::Color color = common::Color::White();
    // The direction particles are thrown in (the effect's forward axis in the screen plane).
    common::Vec2 forward{0, 1};

    void Awake() override {
        if (playOnAwake) Play();
    }
    void Play() { playing_ = true; }
    void Stop() { playing_ = false; }
    bool isPlaying() const { return playing_; }
    void SetForward(common::Vec2 f) { forward = f; }
    static void Describe(TypeBuilder<ParticleEffect>& t) {
        t.Field("duration", &ParticleEffect::duration)
            .Field("playOnAwake", &ParticleEffect::playOnAwake)
            .Field("color", &ParticleEffect::color)
            .Field("forward", &ParticleEffect::forward)
            .Operation("Play", &ParticleEffect::Play)
            .Operation("Stop", &ParticleEffect::Stop);
    }

private:
    bool playing_ = false;
};

}  // namespace platform
