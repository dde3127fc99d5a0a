#pragma once
// Small sound players driven by animation events, their own timers or other components. None is
// networked: sounds everyone must hear are made on each client by whoever sends the client RPC.
#include <vector>

#include "character/footstep_maker.h"
#include "platform/audio/audio_source.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace items {

using platform::AudioClipRef;
using platform::AudioSource;

class AnimationSoundPlayer : public platform::Component {
public:
    std::vector<AudioClipRef> audioClips;
    // Whether the local view is bound to the character holding this object (set by the inventory).
    bool isBindedPlayer = true;

    void Awake() override;
    void PlaySound(int32_t clipIndex);
    // Sounds only the player who views the holder should hear (handling noises).
    void PlaySoundLocal(int32_t clipIndex);
    static void Describe(platform::TypeBuilder<AnimationSoundPlayer>& t);

private:
    platform::Ref<AudioSource> _audioSource;
};

class AudioClipsStore : public platform::Component, public character::FloorSounds {
public:
    std::vector<AudioClipRef> audioClips;
    const std::vector<AudioClipRef>& floorClips() const override { return audioClips; }
    // A clip picked uniformly from the whole list; null for an empty list.
    AudioClipRef GetRandomAudioClip();
    static void Describe(platform::TypeBuilder<AudioClipsStore>& t);
};

class EnvironmentSoundsMaker : public platform::Component {
public:
    float changeClipLeftTime = 1;
    void Awake() override;
    void Start() override;
    void Update() override;
    static void Describe(platform::TypeBuilder<EnvironmentSoundsMaker>& t);

private:
    void ChangeClip();
    platform::Ref<AudioSource> _audioSource;
    platform::Ref<AudioClipsStore> _audioClipsStore;
};

// A one-shot sound object: plays one random clip and removes itself after the clip's length.
class RandomPlayAudio : public platform::Component, public character::FootstepSound {
public:
    std::vector<AudioClipRef> audioClips;
    void SetClips(const std::vector<AudioClipRef>& clips) override { audioClips = clips; }
    void Awake() override;
    void Start() override;
    static void Describe(platform::TypeBuilder<RandomPlayAudio>& t);

private:
    platform::Ref<AudioSource> _audioSource;
};

class VolumeSetter : public platform::Component {
public:
    float volume = 1;
    platform::Ref<AudioSource> target;
    void Awake() override;
    void Start() override { UpdateVolume(); }
    void UpdateVolume();
    static void Describe(platform::TypeBuilder<VolumeSetter>& t);
};

class MainMenuBgm : public platform::Component {
public:
    std::vector<AudioClipRef> trueBgmList;
    std::vector<AudioClipRef> fakeBgmList;
    AudioClipRef wrongSound;
    bool playOnAwake = false;
    float fakeProbability = 0.01f;

    void Awake() override;
    void Play();
    void PlayTrueBgm();
    void PlayFakeBgm();
    void PlayWrongSound();
    static void Describe(platform::TypeBuilder<MainMenuBgm>& t);

private:
    void PlayClip(const AudioClipRef& clip);
    platform::Ref<AudioSource> _audioSource;
};

}  // namespace items
