/*
 * Models playback without producing sound. Play and PlayOneShot queue events for a backend to
 * collect with TakePlays, while Update moves the position of the main clip by game time. Each
 * event carries the stop count at its request, which places it before or after a later Stop.
 */
#include "platform/audio/audio_source.h"

#include "platform/core/world.h"

namespace platform {

void AudioSource::Awake() {
    if (playOnAwake && clip) Play();
}

void AudioSource::Play() {
    time_ = 0;
    // Without a clip the request is still counted and queued, but the source does not become
    // playing.
    playing_ = clip != nullptr;
    paused_ = false;
    ++playCount_;
    // Bounded so a looping caller with no backend draining it cannot grow without end.
    if (plays_.size() < 64) plays_.push_back({clip, volume, false, stopCount_});
}

void AudioSource::Stop() {
    ++stopCount_;
    playing_ = false;
    time_ = 0;
}

void AudioSource::PlayOneShot(const AudioClipRef& c, float volumeScale) {
    if (!c) return;
    ++playCount_;
    // One-shots leave playing_ and time_ alone. The volumes multiply, so 0.5 scaled by 0.5 is
    // queued as 0.25.
    if (plays_.size() < 64) plays_.push_back({c, volume * volumeScale, true, stopCount_});
}

void AudioSource::Update() {
    if (!playing_ || paused_ || !clip) return;
    time_ += world().deltaTime();
    if (time_ >= clip->length()) {
        // A clip of zero length ends even when looping, since subtracting zero would never finish
        // the loop. Otherwise the overshoot is kept: 4.5 seconds into a 2-second clip becomes 0.5.
        if (loop && clip->length() > 0) {
            while (time_ >= clip->length()) time_ -= clip->length();
        } else {
            playing_ = false;
            time_ = 0;
        }
    }
}

void AudioSource::Describe(TypeBuilder<AudioSource>& t) {
    t.Field("clip", &AudioSource::clip)
        .Field("volume", &AudioSource::volume)
        .Field("loop", &AudioSource::loop)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("spatial", &AudioSource::spatial)
        .Operation("Play", &AudioSource::Play)
        .Operation("Stop", &AudioSource::Stop)
        .Operation("SetVolume", &AudioSource::SetVolume);
}

VELKOR_COMPONENT(AudioSource);

VELKOR_COMPONENT(AudioListener);

}  // namespace platform
