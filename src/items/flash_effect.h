#pragma once
// The blinding a flash grenade leaves on a character, played over time by three curves: the
// white-out, the after-image (a frozen capture of the view) and the ear ringing. Flashes start or
// extend an effect; the HUD listens to the white-out and after-image degrees.
#include "common/curve.h"
#include "platform/anim/curve_codec.h"
#include "platform/audio/audio_source.h"
#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/registry.h"
#include "platform/render/camera.h"

namespace items {

// A capture of the view that the after-image freezes (the camera's CameraSpriteRender is one).
// Declared here so that the flash does not reach up into the view.
class AfterImageCapture {
public:
    virtual void Render() = 0;

protected:
    ~AfterImageCapture() = default;
};

class FlashEffect : public platform::Component {
public:
    // x = seconds of effect time, y = degree (0 none, 1 full); the last key ends the effect.
    platform::Event<float> onFlashEffectDegreeChanged;
    common::Curve flashEffectDegreeCurve;
    platform::Event<float> onGhostEffectDegreeChanged;
    common::Curve ghostEffectDegreeCurve;
    common::Curve tinnitusEffectDegreeCurve;

    // Start or extend an effect so that at least `time` seconds of its curve remain; a shorter
    // request never cuts a running effect short.
    void FlashEffectTime(float time);
    void GhostEffectTime(float time);
    void TinnitusEffectTime(float time);

    // Degrees are clamped to [0, 1]. The white-out and after-image setters raise their event every
    // time (the HUD's overlays follow them); the ringing's sets the ringing volume.
    float FlashEffectDegree() const { return _flashEffectDegree; }
    void SetFlashEffectDegree(float value);
    float GhostEffectDegree() const { return _ghostEffectDegree; }
    void SetGhostEffectDegree(float value);
    float TinnitusEffectDegree() const { return _tinnitusEffectDegree; }
    void SetTinnitusEffectDegree(float value);

    // The camera whose capture becomes the after-image (its CameraSpriteRender), or none. The HUD
    // sets it when it shows this character and clears it when it stops.
    void SetGhostSpriteRenderCamera(platform::Camera* camera);
    AfterImageCapture* ghostSpriteRender() const { return _captureComponent ? _capture : nullptr; }

    // Seconds into each curve (at the curve's end when idle).
    float flashEffectAnimationTime() const { return _flashEffectAnimationTime; }
    float ghostEffectAnimationTime() const { return _ghostEffectAnimationTime; }
    float tinnitusEffectAnimationTime() const { return _tinnitusEffectAnimationTime; }
    float startVolume() const { return _startVolume; }

    void Awake() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<FlashEffect>& t);

private:
    void RestWhenDone();
    float _flashEffectDegree = 0;
    platform::Ref<platform::AudioSource> _audioSource;
    float _flashEffectAnimationTime = 0;
    float _ghostEffectDegree = 0;
    float _ghostEffectAnimationTime = 0;
    // The capture, and its component to know that it still exists.
    AfterImageCapture* _capture = nullptr;
    platform::Ref<platform::Component> _captureComponent;
    float _tinnitusEffectDegree = 0;
    float _tinnitusEffectAnimationTime = 0;
    float _startVolume = 1;
};

}  // namespace items
