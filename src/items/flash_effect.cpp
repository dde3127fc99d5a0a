/*
 * Plays three effects, each with its own clock running along its own curve. The EffectTime calls
 * move a clock back from the end; Update then advances it and passes the curve's value to the
 * matching setter, which clamps it and raises an event or sets the volume. A clock at or past its
 * last key is idle, and once all three are, the component stops updating. Code that moves a clock
 * back must therefore call RestWhenDone afterwards.
 */
#include "items/flash_effect.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace items {

namespace {

float End(const common::Curve& curve) {
    return curve.lastKey().time;
}

// Moves the animation time back so that `time` seconds of the curve are left; never forwards.
void Extend(float& animationTime, const common::Curve& curve, float time) {
    // With a curve ending at 5 and `time` 2 the start is 3: an idle clock at 5 goes back to 3,
    // while one at 1 still has 4 seconds left and stays. A `time` of 7 gives -2, so the effect
    // lasts longer than its curve. A `time` of 0 leaves an idle clock idle.
    const float start = End(curve) - time;
    if (animationTime > start) animationTime = start;
}

}  // namespace

void FlashEffect::Awake() {
    // Nothing runs until a flash moves a clock back.
    _flashEffectAnimationTime = End(flashEffectDegreeCurve);
    _ghostEffectAnimationTime = End(ghostEffectDegreeCurve);
    _tinnitusEffectAnimationTime = End(tinnitusEffectDegreeCurve);
    _audioSource = GetComponent<platform::AudioSource>();
    // Read before any ringing, because SetTinnitusEffectDegree later writes scaled volumes to this
    // same source. Without a source the start volume stays 1.
    if (platform::AudioSource* source = _audioSource.get()) _startVolume = source->volume;
    RestWhenDone();
}

// Most characters are not flashed most of the time: with every clock at its curve's end, the frame
// loop passes this component by until a flash moves one back.
void FlashEffect::RestWhenDone() {
    // One resting flag covers the whole component, so a single running clock is enough to keep
    // Update going.
    SetUpdateResting(_flashEffectAnimationTime >= End(flashEffectDegreeCurve) &&
                     _ghostEffectAnimationTime >= End(ghostEffectDegreeCurve) &&
                     _tinnitusEffectAnimationTime >= End(tinnitusEffectDegreeCurve));
}

void FlashEffect::FlashEffectTime(float time) {
    Extend(_flashEffectAnimationTime, flashEffectDegreeCurve, time);
    // Wakes the component if the clock moved; without this Update would stay skipped and the
    // effect would never play.
    RestWhenDone();
}

void FlashEffect::GhostEffectTime(float time) {
    Extend(_ghostEffectAnimationTime, ghostEffectDegreeCurve, time);
    RestWhenDone();
    // The view as it is now is what stays burnt in.
    if (AfterImageCapture* capture = ghostSpriteRender()) capture->Render();
}

void FlashEffect::TinnitusEffectTime(float time) {
    Extend(_tinnitusEffectAnimationTime, tinnitusEffectDegreeCurve, time);
    RestWhenDone();
    // Played on every call, even when the request was too short to move the clock.
    if (platform::AudioSource* source = _audioSource.get()) source->Play();
}

void FlashEffect::Update() {
    const float dt = world().deltaTime();
    // The test uses the clock before the step, so the frame that crosses the end is still
    // evaluated. With an end of 5, a clock at 4.99 and a step of 0.02, the curve is read at 5.01
    // and the next frame skips it; the degree then keeps that last value.
    if (_flashEffectAnimationTime < End(flashEffectDegreeCurve)) {
        _flashEffectAnimationTime += dt;
        SetFlashEffectDegree(flashEffectDegreeCurve.Evaluate(_flashEffectAnimationTime));
    }
    if (_ghostEffectAnimationTime < End(ghostEffectDegreeCurve)) {
        _ghostEffectAnimationTime += dt;
        SetGhostEffectDegree(ghostEffectDegreeCurve.Evaluate(_ghostEffectAnimationTime));
    }
    if (_tinnitusEffectAnimationTime < End(tinnitusEffectDegreeCurve)) {
        _tinnitusEffectAnimationTime += dt;
        SetTinnitusEffectDegree(tinnitusEffectDegreeCurve.Evaluate(_tinnitusEffectAnimationTime));
    }
    RestWhenDone();
}

void FlashEffect::SetFlashEffectDegree(float value) {
    _flashEffectDegree = std::clamp(value, 0.0f, 1.0f);
    onFlashEffectDegreeChanged.Raise(_flashEffectDegree);
}

void FlashEffect::SetGhostEffectDegree(float value) {
    _ghostEffectDegree = std::clamp(value, 0.0f, 1.0f);
    onGhostEffectDegreeChanged.Raise(_ghostEffectDegree);
}

void FlashEffect::SetTinnitusEffectDegree(float value) {
    _tinnitusEffectDegree = std::clamp(value, 0.0f, 1.0f);
    // Scales the source's own volume instead of replacing it: degree 0.5 with a start volume of
    // 0.8 gives 0.4.
    if (platform::AudioSource* source = _audioSource.get())
        source->SetVolume(_tinnitusEffectDegree * _startVolume);
}

void FlashEffect::SetGhostSpriteRenderCamera(platform::Camera* camera) {
    // A null camera, or one without a capture, clears both members, and GhostEffectTime then moves
    // its clock without taking a picture.
    _capture = camera ? camera->GetComponent<AfterImageCapture>() : nullptr;
    _captureComponent = dynamic_cast<platform::Component*>(_capture);
}

void FlashEffect::Describe(platform::TypeBuilder<FlashEffect>& t) {
    t.EventField("onFlashEffectDegreeChanged", &FlashEffect::onFlashEffectDegreeChanged)
        .Field("flashEffectDegreeCurve", &FlashEffect::flashEffectDegreeCurve)
        .EventField("onGhostEffectDegreeChanged", &FlashEffect::onGhostEffectDegreeChanged)
        .Field("ghostEffectDegreeCurve", &FlashEffect::ghostEffectDegreeCurve)
        // The HUD sets it in code; data may wire a camera object to it.
        .Operation("GhostSpriteRenderCamera", &FlashEffect::SetGhostSpriteRenderCamera)
        .Field("tinnitusEffectDegreeCurve", &FlashEffect::tinnitusEffectDegreeCurve)
        .Property("FlashEffectDegree", &FlashEffect::SetFlashEffectDegree)
        .Property("GhostEffectDegree", &FlashEffect::SetGhostEffectDegree)
        .Property("TinnitusEffectDegree", &FlashEffect::SetTinnitusEffectDegree)
        .Operation("FlashEffectTime", &FlashEffect::FlashEffectTime)
        .Operation("GhostEffectTime", &FlashEffect::GhostEffectTime)
        .Operation("TinnitusEffectTime", &FlashEffect::TinnitusEffectTime);
}

VELKOR_COMPONENT(FlashEffect);

}  // namespace items
