/*
 * Turns a chosen posture into two numbers on sibling components: the movement's base speed and the
 * recoil's angle factor. A change enters through SetCurrentPosture, which drops repeats and
 * unknown values, tells the listeners, stores the posture and then has Apply write both numbers.
 * The siblings are looked up at the start or at the first change, whichever comes first.
 */
#include "character/posture_control.h"

#include <fmt/format.h>

#include "character/movement_control.h"
#include "character/recoil_simulate.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace character {

void PostureControl::Start() {
    FindSiblings();
}

// Looks up just the references that are still empty, so repeated calls are cheap.
void PostureControl::FindSiblings() {
    if (!_movementControl) _movementControl = GetComponent<MovementControl>();
    if (!_recoilSimulate) _recoilSimulate = GetComponent<RecoilSimulate>();
}

void PostureControl::SetCurrentPosture(Posture value) {
    if (value == posture) return;
    // A number cast to the enum may match no posture, such as 3. Without this check Apply would
    // treat it as Run.
    if (value != Posture::Run && value != Posture::Walk && value != Posture::Squat) {
        world().log().Warning(fmt::format("PostureControl on \"{}\": unknown posture {}; ignored",
                                          gameObject().name, static_cast<int32_t>(value)));
        return;
    }
    // Apply comes last, so listeners still find the old speed and recoil factor too.
    onPostureChanged.Raise(posture, value);
    posture = value;
    Apply(value);
}

void PostureControl::Apply(Posture value) {
    // The controls may write the posture before this component's first frame.
    FindSiblings();
    const bool squat = value == Posture::Squat;
    if (MovementControl* m = _movementControl.get())
        m->currentSpeed = squat ? squadSpeed : (value == Posture::Walk ? walkSpeed : runSpeed);
    if (RecoilSimulate* r = _recoilSimulate.get())
        r->recoilAngleCoefficient = squat ? squatRecoilAngleCoefficient : standRecoilAngleCoefficient;
}

void PostureControl::Describe(platform::TypeBuilder<PostureControl>& t) {
    t.Field("runSpeed", &PostureControl::runSpeed)
        .Field("walkSpeed", &PostureControl::walkSpeed)
        .Field("squadSpeed", &PostureControl::squadSpeed)
        .Field("standRecoilAngleCoefficient", &PostureControl::standRecoilAngleCoefficient)
        .Field("squatRecoilAngleCoefficient", &PostureControl::squatRecoilAngleCoefficient)
        .EventField("onPostureChanged", &PostureControl::onPostureChanged)
        .Property("CurrentPosture", &PostureControl::SetCurrentPosture);
}

VELKOR_COMPONENT(PostureControl);

}  // namespace character
