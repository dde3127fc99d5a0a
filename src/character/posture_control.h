#pragma once
// The character's posture (run, walk or squat), chosen every frame by the local controls. It sets the
// movement's base speed and the recoil's strength; it is not replicated.
#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace character {

class MovementControl;
class RecoilSimulate;

class PostureControl : public platform::Component {
public:
    enum class Posture : int32_t { Run = 0, Walk = 1, Squat = 2 };

    platform::Ref<MovementControl> _movementControl;
    platform::Ref<RecoilSimulate> _recoilSimulate;
    float runSpeed = 3;
    float walkSpeed = 1;
    float squadSpeed = 0.5f;
    float standRecoilAngleCoefficient = 1;
    float squatRecoilAngleCoefficient = 0.4f;
    // (old, new); raised before the new posture is stored, so listeners still read the old one.
    platform::Event<Posture, Posture> onPostureChanged;
    Posture posture = Posture::Run;

    Posture CurrentPosture() const { return posture; }
    // Nothing happens when the value is the current posture.
    void SetCurrentPosture(Posture value);

    void Start() override;
    static void Describe(platform::TypeBuilder<PostureControl>& t);

private:
    void FindSiblings();
    void Apply(Posture value);
};

}  // namespace character

template <>
struct platform::EnumNames<character::PostureControl::Posture> {
    static constexpr const char* const names[] = {"Run", "Walk", "Squat"};
    static constexpr int count = 3;
};
