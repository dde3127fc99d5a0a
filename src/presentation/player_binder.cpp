/*
 * Decides which character this client watches and connects the camera, the HUD name, the
 * controller, the visible area and the sprite masking to it. BindPlayer undoes the previous
 * binding through UnbindPlayer, sets up the new one and then raises the change event with both
 * objects. Spawning, enabling and despawning start this, and the BindNext methods pick another
 * spawned character. The watched character and the helper state are shared by the binders of a
 * world, so one binder can release what another set up.
 */
#include "presentation/player_binder.h"

#include "character/watched_character.h"
#include "common/tags.h"
#include "platform/core/world.h"
#include "platform/physics/collider2d.h"
#include "presentation/camera_follow.h"
#include "presentation/mesh_updater.h"
#include "presentation/name_tag_display_control.h"
#include "presentation/player_controller.h"
#include "presentation/team_sprite_change.h"
#include "presentation/ui_updater.h"
#include "presentation/visibility_2d.h"
#include "session/network_notices.h"
#include "session/player_info.h"

namespace presentation {

using platform::GameObject;
using platform::Ref;
using platform::World;

namespace {

// What the binder keeps for the whole client (one per world).
struct BinderState {
    explicit BinderState(World&) {}
    Ref<GameObject> localPlayerComponents;
    Ref<platform::AudioListener> sceneListener;
    // Remembers that the search was made, not that it found anything.
    bool listenerSearched = false;
    // Belongs to the event of the bound character's TeamSpriteChange; it must be removed from that
    // same event.
    platform::ListenerId maskListener = 0;
};
BinderState& State() {
    return World::Current().Get<BinderState>();
}
// The bound character itself is kept below the view, where the inventory and the flash read it.
character::WatchedCharacter& Watched() {
    return character::WatchedCharacter::Current();
}

// Returns null when the control, its camera or the follow component is absent, and callers then
// skip the camera.
FollowCamera2D* MainFollowCamera() {
    auto* control = session::ClientCameraControl::Instance();
    platform::Camera* cam = control ? control->targetCamera.get() : nullptr;
    return cam ? cam->GetComponent<FollowCamera2D>() : nullptr;
}

void SetSceneListener(bool on) {
    if (auto* l = State().sceneListener.get()) l->SetEnabled(on);
}

common::Team TeamOf(const PlayerBinder& b) {
    auto* info = session::PlayerInfo::GetPlayerInfo(b.OwnerClientId());
    // A character without a player record counts as having no side, so it does not match a team
    // mate search for a real side.
    return info ? info->teamSide.Value() : common::Team::None;
}

// Every character's binder in a stable order: spawn order.
std::vector<PlayerBinder*> Candidates() {
    std::vector<std::pair<uint64_t, PlayerBinder*>> list;
    for (PlayerBinder* b : World::Current().FindObjectsOfType<PlayerBinder>())
        if (b->IsSpawned()) list.emplace_back(b->NetworkObjectId(), b);
    std::sort(list.begin(), list.end(), [](auto& x, auto& y) { return x.first < y.first; });
    std::vector<PlayerBinder*> out;
    for (auto& [id, b] : list) out.push_back(b);
    return out;
}

}  // namespace

platform::Event<GameObject*, GameObject*>& PlayerBinder::OnBoundPlayerChange() {
    return Watched().onChange;
}
GameObject* PlayerBinder::BoundPlayer() {
    return character::WatchedCharacter::Get();
}
bool PlayerBinder::IsBoundPlayer(const GameObject* player) {
    // The null check matters when nothing is bound: null would otherwise equal the empty binding
    // and count as bound.
    return player && BoundPlayer() == player;
}

void PlayerBinder::Awake() {
    _teamSpriteChange = GetComponent<TeamSpriteChange>();
    _spriteRenderer = GetComponent<platform::SpriteRenderer>();
}

void PlayerBinder::OnNetworkSpawn() {
    if (!IsClient()) return;
    BinderState& s = State();
    if (!s.listenerSearched) {
        // Set before the search, so a scene without such a listener is not searched again at every
        // later spawn.
        s.listenerSearched = true;
        if (GameObject* o = world().FindWithTag(common::SceneObjectTags::SceneListener))
            s.sceneListener = o->GetComponent<platform::AudioListener>();
    }
    // One that came without its place stays inactive until placed: watched from then on.
    if (!BoundPlayer() && gameObject().activeInHierarchy()) BindPlayer(false);
    // The owner's own character replaces whatever is being watched, including a binding made by
    // the line above, and this time the controls are bound too.
    if (IsOwner()) BindPlayer(true);
}

void PlayerBinder::OnEnable() {
    // Catches the character that was inactive when it spawned. It takes the view only if nothing
    // is being watched.
    if (IsSpawned() && IsClient() && !BoundPlayer()) BindPlayer(false);
}

void PlayerBinder::BindPlayer(bool bindControl) {
    BinderState& s = State();
    // A character whose owner has no record has no name to show and cannot be bound.
    session::PlayerInfo* info = session::PlayerInfo::GetPlayerInfo(OwnerClientId());
    // Leaving before UnbindPlayer keeps the current view intact when this character cannot be
    // bound.
    if (!info) return;
    // Read now, because UnbindPlayer clears it and the change event at the end still needs it.
    GameObject* previous = Watched().character.get();
    UnbindPlayer();
    // Must follow UnbindPlayer, which switches the scene's listener back on.
    SetSceneListener(false);
    if (auto* control = session::ClientCameraControl::Instance()) control->RemoveVisibilityPoint();
    GameObject* meshHolder = world().FindWithTag(common::SceneObjectTags::VisibilityAreaMesh);
    MeshUpdater* mesh = meshHolder ? meshHolder->GetComponent<MeshUpdater>() : nullptr;

    if (localPlayerComponentsPrefab) {
        // Created as a child of the character. The references to the character's collider and the
        // scene's mesh lie outside the prefab, so they are filled in on the new copy below.
        GameObject& local = world().Instantiate(localPlayerComponentsPrefab, transform().position(),
                                                transform().rotation(), &transform());
        s.localPlayerComponents = &local;
        if (auto* tag = local.GetComponentInChildren<NameTagDisplayControl>(true))
            tag->selfCollider = GetComponent<platform::Collider2D>();
        if (auto* vis = local.GetComponentInChildren<Visibility2D>(true)) vis->meshUpdater = mesh;
    }
    // UnbindPlayer has already taken the controller's target away, so binding without control
    // leaves the controller with none.
    if (bindControl)
        if (auto* pc = PlayerController::Instance()) pc->SetTargetPlayer(&gameObject());
    if (auto* follow = MainFollowCamera()) follow->target = &gameObject();

    if (_spriteRenderer) _spriteRenderer->SetMaskInteraction(platform::SpriteMaskInteraction::None);
    if (auto* t = _teamSpriteChange.get()) {
        // Raised before our own listener is added, so the other listeners learn of the change and
        // OnSpriteMaskInteractionChange does not run for it.
        t->onSpriteMaskInteractionChange.Raise(platform::SpriteMaskInteraction::None);
        s.maskListener = t->onSpriteMaskInteractionChange.Add(
            [](platform::SpriteMaskInteraction m) { PlayerBinder::OnSpriteMaskInteractionChange(m); },
            life());
    }
    Watched().character = &gameObject();
    if (auto* hud = UIUpdater::Instance())
        if (platform::Text* tag = hud->boundPlayerNameTag.get()) {
            tag->SetText(info->nickname.Value().str);
            tag->gameObject().SetActive(true);
        }
    // Raised last, so a listener that asks for BoundPlayer gets the new character. The first
    // argument is null on a first binding, and both are the same object when a character is bound
    // again, as when an owner's spawn binds twice.
    Watched().onChange.Raise(previous, &gameObject());
}

void PlayerBinder::UnbindPlayer() {
    BinderState& s = State();
    GameObject* bound = Watched().character.get();
    // With nothing bound there is nothing to undo, so BindPlayer can call this every time.
    if (!bound) return;
    if (GameObject* local = s.localPlayerComponents.get()) World::Current().Destroy(local);
    s.localPlayerComponents = nullptr;
    if (auto* pc = PlayerController::Instance()) pc->RemoveTargetPlayer();
    if (auto* hud = UIUpdater::Instance()) hud->RemoveTargetPlayer();
    if (auto* follow = MainFollowCamera()) follow->target = nullptr;
    if (auto* t = bound->GetComponent<TeamSpriteChange>()) {
        t->onSpriteMaskInteractionChange.Remove(s.maskListener);
        // This also runs from OnNetworkDespawn, so the spawned state is checked before the remote
        // call.
        if (t->IsSpawned()) t->UpdateVisibleServerRpc();
    }
    SetSceneListener(true);
    // Cleared only after the steps above. The change event is not raised here; BindPlayer raises
    // it once for the whole switch.
    Watched().character = nullptr;
    if (auto* hud = UIUpdater::Instance())
        if (platform::Text* tag = hud->boundPlayerNameTag.get()) tag->gameObject().SetActive(false);
}

// The requested mask value is ignored: the bound character is always drawn without a mask, so any
// change is answered by setting None again.
void PlayerBinder::OnSpriteMaskInteractionChange(platform::SpriteMaskInteraction) {
    BinderState& s = State();
    GameObject* bound = Watched().character.get();
    if (!bound) return;
    if (auto* r = bound->GetComponent<platform::SpriteRenderer>())
        r->SetMaskInteraction(platform::SpriteMaskInteraction::None);
    auto* t = bound->GetComponent<TeamSpriteChange>();
    if (!t) return;
    // Tell the followers without hearing ourselves again.
    t->onSpriteMaskInteractionChange.Remove(s.maskListener);
    t->onSpriteMaskInteractionChange.Raise(platform::SpriteMaskInteraction::None);
    // Adding gives a new id, which must be stored so that UnbindPlayer removes the right listener.
    s.maskListener = t->onSpriteMaskInteractionChange.Add(
        [](platform::SpriteMaskInteraction m) { PlayerBinder::OnSpriteMaskInteractionChange(m); }, t->life());
}

void PlayerBinder::BindNextAny() {
    GameObject* bound = BoundPlayer();
    auto list = Candidates();
    for (size_t i = 0; i < list.size(); ++i)
        if (&list[i]->gameObject() == bound) {
            // The index wraps: with three candidates and the last one bound, (2 + 1) % 3 gives the
            // first. A lone candidate gets itself again, which OnNetworkDespawn checks for.
            list[(i + 1) % list.size()]->BindPlayer(false);
            return;
        }
}

void PlayerBinder::BindNextTeamMate() {
    session::PlayerInfo* me = session::PlayerInfo::ClientInstance();
    common::Team side = me ? me->teamSide.Value() : common::Team::None;
    GameObject* bound = BoundPlayer();
    for (PlayerBinder* b : Candidates())
        if (&b->gameObject() != bound && TeamOf(*b) == side) {
            b->BindPlayer(false);
            return;
        }
}

void PlayerBinder::BindNext() {
    session::PlayerInfo* me = session::PlayerInfo::ClientInstance();
    // A client with a side watches only that side; one without a record or a side may watch
    // anyone.
    if (me && me->teamSide.Value() != common::Team::None)
        BindNextTeamMate();
    else
        BindNextAny();
}

void PlayerBinder::TryBindNext() {
    GameObject* bound = BoundPlayer();
    if (!bound) return;
    auto* b = bound->GetComponent<PlayerBinder>();
    // A player watching their own character keeps it; only a view of somebody else's moves on.
    if (b && b->IsOwner()) return;
    BindNext();
}

void PlayerBinder::OnNetworkDespawn() {
    // Raised for each despawn, before the client check, so listeners on a server hear it as well.
    onPlayerDespawn.Raise(&gameObject());
    if (!IsClient() || BoundPlayer() != &gameObject()) return;
    BindNext();
    // The view is still here if no other character was found, if the chosen one had no player
    // record, or if the search came back to this one. In each case it must be released before the
    // object goes.
    if (BoundPlayer() == &gameObject()) {
        UnbindPlayer();
        // A client shutting down despawns the notices first; there is nobody left to ask then.
        auto* helper = session::NetworkHelper::Instance();
        if (helper && helper->IsSpawned()) helper->ClientMissingBindServerRpc();
    }
}

void PlayerBinder::Describe(platform::TypeBuilder<PlayerBinder>& t) {
    t.Field("localPlayerComponentsPrefab", &PlayerBinder::localPlayerComponentsPrefab)
        .EventField("onPlayerDespawn", &PlayerBinder::onPlayerDespawn);
}

VELKOR_COMPONENT(PlayerBinder);

namespace {
// The server's view commands for a client with nothing to watch.
[[maybe_unused]] const bool kViewHooksInstalled = [] {
    // Filled in during static initialisation, so the session code can reach the view through these
    // functions.
    auto& hooks = session::NoticeHooks::Get();
    hooks.bindNextAny = [] { PlayerBinder::BindNextAny(); };
    hooks.feedVisibleArea = [](GameObject* meshHolder, GameObject& point) {
        // Without a mesh holder the visible area's meshUpdater is set to null, which also drops an
        // earlier one.
        auto* mesh = meshHolder ? meshHolder->GetComponent<MeshUpdater>() : nullptr;
        if (auto* v = point.GetComponent<Visibility2D>()) v->meshUpdater = mesh;
    };
    return true;
}();
}  // namespace

}  // namespace presentation
