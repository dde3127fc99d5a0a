#include "client/audio/audio_system.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "client/audio/clip_cache.h"
#include "common/tags.h"
#include "platform/core/preferences.h"
#include "platform/core/transform.h"
#include "platform/render/camera.h"

namespace client {

using platform::AudioSource;

namespace {

// One mixer channel's sound. Channels belong to the process, so several worlds (tests) share them.
struct Voice {
    bool used = false;
    const AudioSystem* owner = nullptr;
    platform::Ref<AudioSource> source;
    ClipCache::Chunk chunk;
    bool oneShot = false, loop = false, music = false, spatial = true;
    // A one-shot keeps the volume it was played with; the main sound follows its source's volume.
    float volume = 1;
    // Last known place, so a sound whose object is gone rings out where it was.
    common::Vec2 position;
    float loudness = 0, left = 1, right = 1;
    uint64_t startedMs = 0;
    float length = 0;
    // What the channel was last set to; the mixer is told only of changes (each call locks it).
    int mixVolume = -1, mixLeft = -1, mixRight = -1;
};

struct Device {
    bool tried = false, open = false;
    std::string error;
    ClipCache cache;
    std::array<Voice, AudioSystem::kChannels> voices;
};

Device& Dev() {
    // Left to the exit handler below, not to static destruction, so chunks go before the device.
    static Device* device = new Device;
    return *device;
}

void Release(Voice& v) {
    v = Voice{};
}

void CloseDevice() {
    Device& d = Dev();
    if (!d.open) return;
    Mix_HaltChannel(-1);
    for (Voice& v : d.voices) Release(v);
    d.cache.Clear();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    d.open = false;
}

void OpenDevice(Device& d) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        d.error = std::string("no audio device, the game stays silent: ") + SDL_GetError();
        return;
    }
    // Ogg support is needed for the music only; without it those clips log and stay silent.
    Mix_Init(MIX_INIT_OGG);
    // 1024 frames at 44.1 kHz: 23 ms between a shot and its sound, small enough for a phone's mixer.
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        d.error = std::string("no audio device, the game stays silent: ") + Mix_GetError();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_AllocateChannels(AudioSystem::kChannels);
    d.open = true;
    std::atexit(CloseDevice);
}

bool IsMusic(const std::string& path) {
    return path.starts_with(AudioSystem::kMusicFolder);
}

// The camera that draws on the screen: the deepest enabled one without a target texture.
const platform::Camera* ScreenCamera(const platform::World& world) {
    const platform::Camera* best = nullptr;
    for (const platform::Camera* c : world.FindObjectsOfType<platform::Camera>())
        if (c->isActiveAndEnabled() && !c->targetTexture && (!best || c->depth > best->depth)) best = c;
    return best;
}

}  // namespace

AudioSystem::AudioSystem(platform::World& world) : world_(world) {}

AudioSystem::~AudioSystem() {
    Device& d = Dev();
    if (!d.open) return;
    for (int ch = 0; ch < kChannels; ++ch)
        if (d.voices[ch].used && d.voices[ch].owner == this) {
            Mix_HaltChannel(ch);
            Release(d.voices[ch]);
        }
}

AudioSystem* AudioSystem::Attach(platform::World& world, std::string& error) {
    Device& d = Dev();
    if (!d.tried) {
        d.tried = true;
        OpenDevice(d);
    }
    if (!d.open) {
        error = d.error;
        return nullptr;
    }
    if (AudioSystem* existing = world.Find<AudioSystem>()) return existing;
    AudioSystem& sys = world.Get<AudioSystem>();
    // What was asked before the device was there is past; a sound still going on (music started by
    // the first scene) is taken up from the start.
    for (AudioSource* s : world.FindObjectsOfType<AudioSource>(true)) {
        s->TakePlays();
        SourceState& st = sys.sources_[s];
        st.source = s;
        st.stopsSeen = s->stopCount();
        st.adopt = s->isPlaying();
    }
    return &sys;
}

namespace {
// A volume out of a file may be anything: out of range it is clamped, not a number it is ignored.
void SetVolume(float& volume, float v) {
    if (!std::isnan(v)) volume = std::clamp(v, 0.0f, 1.0f);
}
}  // namespace

void AudioSystem::SetMasterVolume(float v) {
    SetVolume(master_, v);
}
void AudioSystem::SetEffectsVolume(float v) {
    SetVolume(effects_, v);
}
void AudioSystem::SetMusicVolume(float v) {
    SetVolume(music_, v);
}

int AudioSystem::activeVoices() const {
    const Device& d = Dev();
    int n = 0;
    for (int ch = 0; ch < kChannels; ++ch)
        if (d.voices[ch].used && d.voices[ch].owner == this && Mix_Playing(ch)) ++n;
    return n;
}

int AudioSystem::VoicesOf(const AudioSource& source) const {
    const Device& d = Dev();
    int n = 0;
    for (int ch = 0; ch < kChannels; ++ch)
        if (d.voices[ch].used && d.voices[ch].source.get() == &source && Mix_Playing(ch)) ++n;
    return n;
}

AudioSystem::Listener AudioSystem::FindListener() const {
    Listener l;
    const platform::Camera* camera = ScreenCamera(world_);
    if (camera) l.right = camera->transform().right();
    // The bound character's listener; the scene's own one stands wherever the camera was put.
    const platform::AudioListener* chosen = nullptr;
    for (const platform::AudioListener* a : world_.FindObjectsOfType<platform::AudioListener>()) {
        if (!a->isActiveAndEnabled()) continue;
        if (!chosen || (chosen->CompareTag(common::SceneObjectTags::SceneListener) &&
                        !a->CompareTag(common::SceneObjectTags::SceneListener)))
            chosen = a;
    }
    if (chosen && !(camera && chosen->CompareTag(common::SceneObjectTags::SceneListener))) {
        l.position = chosen->transform().position().xy();
        l.present = true;
    } else if (camera) {
        l.position = camera->transform().position().xy();
        l.present = true;
    }
    return l;
}

void AudioSystem::FollowSettings() {
    platform::Preferences& prefs = world_.prefs();
    auto follow = [&](const std::string& key, void (AudioSystem::*set)(float), float now) {
        // A value of another kind (a damaged entry) reads as the volume there is.
        if (!key.empty() && prefs.HasKey(key)) (this->*set)(prefs.GetFloat(key, now));
    };
    follow(masterVolumeKey, &AudioSystem::SetMasterVolume, master_);
    follow(effectsVolumeKey, &AudioSystem::SetEffectsVolume, effects_);
    follow(musicVolumeKey, &AudioSystem::SetMusicVolume, music_);
}

void AudioSystem::Draw() {
    Device& d = Dev();
    if (!d.open) return;
    FollowSettings();
    const Listener listener = listener_ = FindListener();
    for (int ch = 0; ch < kChannels; ++ch)
        if (d.voices[ch].used && d.voices[ch].owner == this && !Mix_Playing(ch)) Release(d.voices[ch]);

    const std::vector<AudioSource*> all = world_.FindObjectsOfType<AudioSource>(true);
    // Stops first, so that the channels they free serve this frame's new sounds.
    for (AudioSource* s : all) {
        auto [it, fresh] = sources_.try_emplace(s);
        SourceState& st = it->second;
        if (fresh || st.source.get() != s) st = SourceState{s, s->stopCount(), -1, false};
        if (!s->isActiveAndEnabled()) {
            HaltMain(st);
        } else if (s->stopCount() != st.stopsSeen &&
                   std::none_of(s->plays().begin(), s->plays().end(),
                                [&](const auto& e) { return e.stopsBefore == s->stopCount(); })) {
            HaltMain(st);
            st.stopsSeen = s->stopCount();
        }
    }
    for (AudioSource* s : all) SyncSource(*s, sources_[s], listener);

    for (int ch = 0; ch < kChannels; ++ch) {
        Voice& v = d.voices[ch];
        if (!v.used || v.owner != this) continue;
        // A loop ends with its object (a fire that burnt out); a one-shot rings out.
        if (!v.source && v.loop) {
            Mix_HaltChannel(ch);
            Release(v);
            continue;
        }
        Apply(ch, listener);
    }
    // Many loud sounds at once (a firefight next to the listener) would add up past full scale and
    // clip: everything is turned down together at once, and back up over half a second.
    float power = 0;
    for (int ch = 0; ch < kChannels; ++ch)
        if (d.voices[ch].used && d.voices[ch].owner == this)
            power += d.voices[ch].loudness * d.voices[ch].loudness;
    const float target = std::min(1.0f, kHeadroom / std::sqrt(std::max(power, 1e-6f)));
    bus_ = target < bus_ ? target : std::min(target, bus_ + 2 * world_.unscaledDeltaTime());
    for (int ch = 0; ch < kChannels; ++ch)
        if (d.voices[ch].used && d.voices[ch].owner == this) Commit(ch);
    std::erase_if(sources_, [](const auto& e) { return !e.second.source; });
}

void AudioSystem::SyncSource(AudioSource& s, SourceState& st, const Listener& listener) {
    const std::vector<AudioSource::PlayEvent> plays = s.TakePlays();
    if (!s.isActiveAndEnabled()) {
        HaltMain(st);
        st.stopsSeen = s.stopCount();
        return;
    }
    for (const AudioSource::PlayEvent& e : plays) {
        if (e.stopsBefore != st.stopsSeen) {
            HaltMain(st);
            st.stopsSeen = e.stopsBefore;
        }
        if (e.oneShot) {
            StartVoice(s, st, e.clip, e.volume, true, listener);
        } else {
            HaltMain(st);
            if (e.clip) StartVoice(s, st, e.clip, e.volume, false, listener);
        }
    }
    if (s.stopCount() != st.stopsSeen) {
        HaltMain(st);
        st.stopsSeen = s.stopCount();
    }
    if (st.adopt) {
        st.adopt = false;
        if (s.isPlaying() && s.clip && st.mainChannel < 0)
            StartVoice(s, st, s.clip, s.volume, false, listener);
    }
    if (st.mainChannel >= 0) {
        const bool paused = Mix_Paused(st.mainChannel) != 0;
        if (s.isPaused() && !paused) Mix_Pause(st.mainChannel);
        if (!s.isPaused() && paused) Mix_Resume(st.mainChannel);
    }
}

void AudioSystem::HaltMain(SourceState& st) {
    if (st.mainChannel < 0) return;
    Voice& v = Dev().voices[st.mainChannel];
    if (v.used && v.owner == this && !v.oneShot && v.source == st.source.get()) {
        Mix_HaltChannel(st.mainChannel);
        Release(v);
    }
    st.mainChannel = -1;
}

float AudioSystem::Loudness(const std::string& clipPath, float volume) const {
    return std::clamp(master_ * (IsMusic(clipPath) ? music_ : effects_) * volume, 0.0f, 1.0f);
}

void AudioSystem::StartVoice(AudioSource& s, SourceState& st, const platform::AudioClipRef& clip,
                             float volume, bool oneShot, const Listener& listener) {
    if (!clip) return;
    ClipCache::Chunk chunk = Dev().cache.Get(clip->path());
    if (!chunk) return;
    Voice v;
    v.used = true;
    v.owner = this;
    v.source = &s;
    v.chunk = chunk;
    v.oneShot = oneShot;
    v.loop = !oneShot && s.loop;
    v.music = IsMusic(clip->path());
    v.volume = volume;
    v.spatial = s.spatial;
    v.position = s.transform().position().xy();
    v.startedMs = SDL_GetTicks64();
    v.length = clip->length();
    const float gain =
        v.spatial && listener.present ? DistanceGain((v.position - listener.position).Length(), rules) : 1;
    const float loudness = Loudness(clip->path(), volume) * gain;
    const int ch = FreeChannel(loudness);
    if (ch < 0) return;
    Voice& slot = Dev().voices[ch];
    slot = std::move(v);
    slot.source = &s;
    Apply(ch, listener);
    Commit(ch);
    if (Mix_PlayChannel(ch, chunk.get(), slot.loop ? -1 : 0) < 0) {
        world_.log().WarningOnce("mixer play", std::string("the mixer refused a sound: ") + Mix_GetError());
        Release(slot);
        return;
    }
    if (!oneShot) st.mainChannel = ch;
}

int AudioSystem::FreeChannel(float loudness) {
    Device& d = Dev();
    for (int ch = 0; ch < kChannels; ++ch)
        if (!Mix_Playing(ch)) {
            Release(d.voices[ch]);
            return ch;
        }
    // All busy: the sound with the least left to give (quiet, or nearly over) gives way, if it
    // is quieter than the newcomer. Loops (fire, music) are never cut.
    const uint64_t now = SDL_GetTicks64();
    int victim = -1;
    float least = loudness;
    for (int ch = 0; ch < kChannels; ++ch) {
        const Voice& v = d.voices[ch];
        if (v.loop) continue;
        float left = 1;
        if (v.length > 0) left = std::clamp(1 - float(now - v.startedMs) / 1000.0f / v.length, 0.0f, 1.0f);
        const float score = v.loudness * left;
        if (score < least) {
            least = score;
            victim = ch;
        }
    }
    if (victim >= 0) {
        Mix_HaltChannel(victim);
        Release(d.voices[victim]);
    }
    return victim;
}

void AudioSystem::Apply(int ch, const Listener& listener) {
    Voice& v = Dev().voices[ch];
    float volume = v.volume;
    if (AudioSource* s = v.source.get()) {
        v.position = s->transform().position().xy();
        v.spatial = s->spatial;
        if (!v.oneShot) volume = s->volume;
    }
    float gain = 1;
    StereoLevels levels;
    if (v.spatial && listener.present) {
        const common::Vec2 offset = v.position - listener.position;
        gain = DistanceGain(offset.Length(), rules);
        levels = Pan(offset, listener.right, rules);
    }
    v.loudness = std::clamp(master_ * (v.music ? music_ : effects_) * volume, 0.0f, 1.0f) * gain;
    v.left = levels.left;
    v.right = levels.right;
}

void AudioSystem::Commit(int ch) {
    Voice& v = Dev().voices[ch];
    const int volumeNow = static_cast<int>(std::lround(v.loudness * bus_ * MIX_MAX_VOLUME));
    if (volumeNow != v.mixVolume) Mix_Volume(ch, v.mixVolume = volumeNow);
    const int left = static_cast<int>(std::lround(v.left * 255));
    const int right = static_cast<int>(std::lround(v.right * 255));
    if (left != v.mixLeft || right != v.mixRight) {
        v.mixLeft = left;
        v.mixRight = right;
        Mix_SetPanning(ch, static_cast<Uint8>(left), static_cast<Uint8>(right));
    }
}

}  // namespace client
