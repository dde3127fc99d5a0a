#pragma once
// A sound player on a scene object. Headless it only keeps the model (clip, volume, playing, playback
// position advancing with game time); a client backend plays what the model says.
#include <cstdint>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace platform {

class AudioSource : public Component {
public:
    AudioClipRef clip;
    float volume = 1;
    bool loop = false;
    bool playOnAwake = false;
    // Positional sounds fade with distance from the listener (client backends).
    bool spatial = true;

    void Play();
    void Stop();
    void Pause() { paused_ = true; }
    void UnPause() { paused_ = false; }
    // Plays `c` over whatever plays now, without changing `clip` (backends mix it).
    void PlayOneShot(const AudioClipRef& c, float volumeScale = 1);
    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return paused_; }
    // Seconds into the clip.
    float time() const { return time_; }
    void SetTime(float t) { time_ = t; }
    void SetClip(AudioClipRef c) { clip = std::move(c); }
    void SetVolume(float v) { volume = v; }

    // Every play request since the last TakePlays(), for backends and tests.
    struct PlayEvent {
        AudioClipRef clip;
        float volume;
        bool oneShot;
        // stopCount() when the play was asked for: a backend tells a Stop() after it from one before.
        uint32_t stopsBefore = 0;
    };
    const std::vector<PlayEvent>& plays() const { return plays_; }
    int playCount() const { return playCount_; }
    // Stop() calls so far.
    uint32_t stopCount() const { return stopCount_; }
    std::vector<PlayEvent> TakePlays() { return std::move(plays_); }

    void Awake() override;
    void Update() override;
    static void Describe(TypeBuilder<AudioSource>& t);

private:
    bool playing_ = false;
    bool paused_ = false;
    float time_ = 0;
    int playCount_ = 0;
    uint32_t stopCount_ = 0;
    std::vector<PlayEvent> plays_;
};

// The scene's listener: positional sounds are heard from here.
class AudioListener : public Component {};

}  // namespace platform
