/*
 * Casts a ray from the character's collider along its up direction on each update and shows or
 * hides the HUD's name tag according to the first thing hit.
 */
#include "presentation/name_tag_display_control.h"

#include <array>

#include "common/tags.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "presentation/ui_updater.h"
#include "session/player_info.h"

namespace presentation {

void NameTagDisplayControl::Awake() {
    // PlayerBinder assigns the character's collider to this field when it sets up the view. Until
    // one is set, Update returns early.
    selfCollider = GetComponent<platform::Collider2D>();
    // The name under the crosshair is shown on a screen only.
    if (!world().presents()) SetUpdateResting(true);
}

void NameTagDisplayControl::Update() {
    UIUpdater* hud = UIUpdater::Instance();
    platform::Collider2D* self = selfCollider.get();
    if (!hud || !self) return;
    // The ray starts at the own collider and ignores it; only the first hit counts.
    std::array<platform::RaycastHit2D, 1> hit;
    int n = self->Raycast(transform().up(), hit, detectDistance, detectLayerMask);
    platform::GameObject* other = n > 0 && hit[0].collider ? &hit[0].collider->gameObject() : nullptr;
    // A name needs both the Player tag and a player record. Whatever else is hit first hides the
    // tag, even with a character behind it.
    if (other && other->CompareTag(common::SceneObjectTags::Player))
        if (auto* info = session::PlayerInfo::GetPlayerInfo(other)) {
            hud->ShowNameTag(info->nickname.Value().str, other);
            return;
        }
    hud->HideNameTag();
}

void NameTagDisplayControl::OnDestroy() {
    // PlayerBinder destroys the object holding this component when the view changes. No further
    // Update would then hide the tag, so it is hidden here.
    if (UIUpdater* hud = UIUpdater::Instance()) hud->HideNameTag();
}

void NameTagDisplayControl::Describe(platform::TypeBuilder<NameTagDisplayControl>& t) {
    t.Field("selfCollider", &NameTagDisplayControl::selfCollider)
        .Field("detectLayerMask", &NameTagDisplayControl::detectLayerMask)
        .Field("detectDistance", &NameTagDisplayControl::detectDistance);
}

VELKOR_COMPONENT(NameTagDisplayControl);

}  // namespace presentation
