/*
 * Small components that choose a clip, give it to an audio source and start it. Most find the
 * source on their own object in Awake and do nothing later if there is none. Random choices go
 * through PickUniform. EnvironmentSoundsMaker polls the playing clip in Update to decide when to
 * change it, while MainMenuBgm chains its tracks with timers set to the clip lengths. The Describe
 * methods list the fields and operations by name, and the lines at the end register the
 * components.
 */
#include "items/audio_helpers.h"

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace items {

namespace {
// Draws from the current world's random source. An empty list gives null, so a caller that needs
// the clip's length must check the list or the result first.
AudioClipRef PickUniform(const std::vector<AudioClipRef>& clips) {
    if (clips.empty()) return nullptr;
    return clips[static_cast<size_t>(
        platform::World::Current().random().Range(0, static_cast<int32_t>(clips.size())))];
}
}  // namespace

// ---------------------------------------------------------------- AnimationSoundPlayer

void AnimationSoundPlayer::Awake() {
    _audioSource = GetComponent<AudioSource>();
}

void AnimationSoundPlayer::PlaySound(int32_t clipIndex) {
    // An index outside the list, or a missing source, is ignored without a message; the sound
    // already playing goes on.
    if (clipIndex < 0 || clipIndex >= static_cast<int32_t>(audioClips.size()) || !_audioSource) return;
    _audioSource->SetClip(audioClips[static_cast<size_t>(clipIndex)]);
    _audioSource->Play();
}

void AnimationSoundPlayer::PlaySoundLocal(int32_t clipIndex) {
    // The flag is read at each call, so a change of viewer takes effect from the next sound.
    if (isBindedPlayer) PlaySound(clipIndex);
}

void AnimationSoundPlayer::Describe(platform::TypeBuilder<AnimationSoundPlayer>& t) {
    t.Field("audioClips", &AnimationSoundPlayer::audioClips)
        .Field("isBindedPlayer", &AnimationSoundPlayer::isBindedPlayer)
        .Operation("PlaySound", &AnimationSoundPlayer::PlaySound)
        .Operation("PlaySoundLocal", &AnimationSoundPlayer::PlaySoundLocal);
}

// ---------------------------------------------------------------- AudioClipsStore

// Uniform over the whole list: the last clip is as likely as any other.
AudioClipRef AudioClipsStore::GetRandomAudioClip() {
    return PickUniform(audioClips);
}

void AudioClipsStore::Describe(platform::TypeBuilder<AudioClipsStore>& t) {
    t.Field("audioClips", &AudioClipsStore::audioClips);
}

// ---------------------------------------------------------------- EnvironmentSoundsMaker

void EnvironmentSoundsMaker::Awake() {
    _audioSource = GetComponent<AudioSource>();
    _audioClipsStore = GetComponent<AudioClipsStore>();
}

void EnvironmentSoundsMaker::Start() {
    ChangeClip();
}

void EnvironmentSoundsMaker::ChangeClip() {
    if (!_audioSource || !_audioClipsStore) return;
    // The draw does not exclude the current clip, so the same one may play twice in a row.
    _audioSource->SetClip(_audioClipsStore->GetRandomAudioClip());
    _audioSource->Play();
}

void EnvironmentSoundsMaker::Update() {
    if (!_audioSource || !_audioSource->isPlaying() || !_audioSource->clip) return;
    // With a 30 s clip and `changeClipLeftTime` at 1, the change comes once playback reaches 29 s.
    // Clips should be longer than that margin: one of 0.8 s would already qualify at its first
    // check.
    if (_audioSource->clip->length() - _audioSource->time() <= changeClipLeftTime) ChangeClip();
}

void EnvironmentSoundsMaker::Describe(platform::TypeBuilder<EnvironmentSoundsMaker>& t) {
    t.Field("changeClipLeftTime", &EnvironmentSoundsMaker::changeClipLeftTime);
}

// ---------------------------------------------------------------- RandomPlayAudio

void RandomPlayAudio::Awake() {
    _audioSource = GetComponent<AudioSource>();
}

void RandomPlayAudio::Start() {
    // The clips are read here and not in Awake, so whoever creates the object has until Start to
    // call SetClips.
    if (audioClips.empty() || !_audioSource) return;
    AudioClipRef clip = PickUniform(audioClips);
    _audioSource->SetClip(clip);
    _audioSource->Play();
    // Removes the whole game object, not just this component. A null entry in the list gives a
    // delay of 0.
    world().Destroy(&gameObject(), clip ? clip->length() : 0.0f);
}

void RandomPlayAudio::Describe(platform::TypeBuilder<RandomPlayAudio>& t) {
    t.Field("audioClips", &RandomPlayAudio::audioClips);
}

// ---------------------------------------------------------------- VolumeSetter

void VolumeSetter::Awake() {
    // A target that is already set is kept; the object's own source is only the fallback.
    if (!target) target = GetComponent<AudioSource>();
}

void VolumeSetter::UpdateVolume() {
    // Changing `volume` alone has no effect on the source until this runs again.
    if (target) target->SetVolume(volume);
}

void VolumeSetter::Describe(platform::TypeBuilder<VolumeSetter>& t) {
    t.Field("volume", &VolumeSetter::volume)
        .Field("target", &VolumeSetter::target)
        .Operation("UpdateVolume", &VolumeSetter::UpdateVolume);
}

// ---------------------------------------------------------------- MainMenuBgm

void MainMenuBgm::Awake() {
    _audioSource = GetComponent<AudioSource>();
    if (playOnAwake) Play();
}

void MainMenuBgm::PlayClip(const AudioClipRef& clip) {
    if (!_audioSource) return;
    _audioSource->SetClip(clip);
    _audioSource->Play();
}

void MainMenuBgm::Play() {
    // At the default 0.01, about one draw in a hundred picks the fake list.
    if (world().random().Value() < fakeProbability)
        PlayFakeBgm();
    else
        PlayTrueBgm();
}

void MainMenuBgm::PlayTrueBgm() {
    if (trueBgmList.empty()) {
        // Stops whatever is still playing, such as the wrong sound before it, and sets no further
        // timer.
        if (_audioSource) _audioSource->Stop();
        return;
    }
    AudioClipRef clip = PickUniform(trueBgmList);
    PlayClip(clip);
    // Goes back to Play and not to this method, so each true track is followed by a new draw
    // between the lists.
    Invoke("Play", clip->length());
}

void MainMenuBgm::PlayFakeBgm() {
    if (fakeBgmList.empty()) return;
    AudioClipRef clip = PickUniform(fakeBgmList);
    PlayClip(clip);
    // Both timers count from now. With a 60 s fake track and a 3 s wrong sound, the wrong sound
    // starts at 60 s and a true track at 63 s. Going on to PlayTrueBgm keeps a second fake from
    // following directly.
    Invoke("PlayWrongSound", clip->length());
    Invoke("PlayTrueBgm", clip->length() + (wrongSound ? wrongSound->length() : 0.0f));
}

void MainMenuBgm::PlayWrongSound() {
    PlayClip(wrongSound);
}

void MainMenuBgm::Describe(platform::TypeBuilder<MainMenuBgm>& t) {
    t.Field("trueBgmList", &MainMenuBgm::trueBgmList)
        .Field("fakeBgmList", &MainMenuBgm::fakeBgmList)
        .Field("wrongSound", &MainMenuBgm::wrongSound)
        .Field("playOnAwake", &MainMenuBgm::playOnAwake)
        .Field("fakeProbability", &MainMenuBgm::fakeProbability)
        .Operation("Play", &MainMenuBgm::Play)
        .Operation("PlayTrueBgm", &MainMenuBgm::PlayTrueBgm)
        .Operation("PlayFakeBgm", &MainMenuBgm::PlayFakeBgm)
        .Operation("PlayWrongSound", &MainMenuBgm::PlayWrongSound);
}

VELKOR_COMPONENT(AnimationSoundPlayer);
VELKOR_COMPONENT(AudioClipsStore);
VELKOR_COMPONENT(EnvironmentSoundsMaker);
VELKOR_COMPONENT(RandomPlayAudio);
VELKOR_COMPONENT(VolumeSetter);
VELKOR_COMPONENT(MainMenuBgm);

}  // namespace items
