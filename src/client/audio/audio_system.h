#pragma once
// Plays what the world's AudioSource models say through SDL2_mixer: each play becomes a mixer
// channel, positional sounds are set every frame by their distance and side from the listener,
// and the settings menu's master, effects and music volumes scale everything: they are read from the
// world's preferences every frame, so a slider's every movement is heard at once and a saved value
// applies from the first frame of the next start.
#include <cstdint>
#include <map>
#include <string>

#include "client/audio/mixing.h"
#include "common/vec.h"
#include "platform/audio/audio_source.h"
#include "platform/core/world.h"

namespace client {

class AudioSystem : public platform::WorldSystem {
public:
    // Mixer channels: a ten-player firefight (shots with long tails, footsteps, grenades, the bomb)
    // stays under this; past it the quietest one-shot gives way.
    static constexpr int kChannels = 48;
    // Clips under this folder are music (the music volume); every other clip is an effect.
    static constexpr std::string_view kMusicFolder = "sounds/music/";

    explicit AudioSystem(platform::World& world);
    ~AudioSystem() override;

    // Opens the audio device (once per process) and plays `world`'s sounds from its next Draw on.
    // Without a device: null, `error` says why, and the game goes on silent.
    static AudioSystem* Attach(platform::World& world, std::string& error);

    // The preference keys of the three volumes; a key the store lacks leaves its volume as it is.
    std::string masterVolumeKey = "Settings.masterVolume";
    std::string effectsVolumeKey = "Settings.effectsVolume";
    std::string musicVolumeKey = "Settings.musicVolume";

    // 0..1 each; applied from the next frame (a stored setting of the same volume wins over it).
    void SetMasterVolume(float v);
    void SetEffectsVolume(float v);
    void SetMusicVolume(float v);
    float masterVolume() const { return master_; }
    float effectsVolume() const { return effects_; }
    float musicVolume() const { return music_; }

    MixRules rules;

    // Channels sounding for this world now, and those of one source (diagnostics and tests).
    int activeVoices() const;
    int VoicesOf(const platform::AudioSource& source) const;
    // Where positional sounds were heard from in the last frame.
    common::Vec2 listenerPosition() const { return listener_.position; }

    void Draw() override;

private:
    struct SourceState {
        platform::Ref<platform::AudioSource> source;
        uint32_t stopsSeen = 0;
        int mainChannel = -1;
        // Playing already when the system was attached: started at the next frame.
        bool adopt = false;
    };
    struct Listener {
        common::Vec2 position;
        common::Vec2 right{1, 0};
        // No listener and no camera: everything is heard as if at the listener.
        bool present = false;
    };

    Listener FindListener() const;
    void FollowSettings();
    void SyncSource(platform::AudioSource& source, SourceState& state, const Listener& listener);
    void StartVoice(platform::AudioSource& source, SourceState& state, const platform::AudioClipRef& clip,
                    float volume, bool oneShot, const Listener& listener);
    void HaltMain(SourceState& state);
    // Volume 0..1 of a clip before distance: master x its group (effects or music) x `volume`.
    float Loudness(const std::string& clipPath, float volume) const;
    // A free channel, or one taken from a fainter one-shot; -1 when the newcomer should give way.
    int FreeChannel(float loudness);
    // Works out a channel's loudness and stereo levels from its source's place and volume now.
    void Apply(int channel, const Listener& listener);
    // Tells the mixer what Apply worked out, scaled by the bus level.
    void Commit(int channel);

    platform::World& world_;
    float master_ = 1, effects_ = 1, music_ = 1;
    // The loudest the sounds of a frame may add up to (as a power sum), and the level that keeps
    // them under it.
    static constexpr float kHeadroom = 1.2f;
    float bus_ = 1;
    std::map<const platform::AudioSource*, SourceState> sources_;
    Listener listener_;
};

}  // namespace client
