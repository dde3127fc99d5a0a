#pragma once
// Footstep sounds of a running character: the owner plays one every `stepLength` it covers at
// running speed and has the server tell the other clients to play one where they see it. The sound
// comes from the floor under the character (an AudioClipsStore on the floor collider).
#include <vector>

#include "common/vec.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/field_codec.h"
#include "platform/core/layers.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/net/rpc.h"

namespace character {

class MoveSpeedCalculator;

// The clips of a sound list on a scene object: a floor's footstep sounds (the audio helpers'
// AudioClipsStore) and the sound object that picks one of them (their RandomPlayAudio).
class FloorSounds {
public:
    virtual const std::vector<platform::AudioClipRef>& floorClips() const = 0;

protected:
    ~FloorSounds() = default;
};
class FootstepSound {
public:
    virtual void SetClips(const std::vector<platform::AudioClipRef>& clips) = 0;

protected:
    ~FootstepSound() = default;
};

class FootstepMaker : public platform::NetworkBehaviour {
public:
    // A sound object with a RandomPlayAudio; it gets the floor's clips before it picks one.
    platform::TemplateRef footstepSoundPlayerPrefab;
    // Measured speed below which the character is silent (walking, squatting).
    float minMakeSoundSpeed = 2;
    float stepLength = 0.4f;
    platform::LayerMask floorLayerMask;

    platform::ServerRpc<> MakeFootstepServerRpc{this, "MakeFootstepServerRpc",
                                                &FootstepMaker::OnMakeFootstepServer};
    platform::ClientRpc<> MakeFootstepClientRpc{this, "MakeFootstepClientRpc",
                                                &FootstepMaker::OnMakeFootstepClient};

    void Start() override;
    void FixedUpdate() override;
    static void Describe(platform::TypeBuilder<FootstepMaker>& t);

private:
    void OnMakeFootstepServer();
    void OnMakeFootstepClient();
    // Plays one step on this peer, where it sees the character; nothing without a floor under it.
    void MakeFootstep();
    common::Vec2 Position() const;

    platform::Ref<MoveSpeedCalculator> _moveSpeedCalculator;
    common::Vec2 _lastMakePosition;
};

}  // namespace character
