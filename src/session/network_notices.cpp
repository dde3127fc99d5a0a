/*
 * Passes notices about kills, hints, sounds and the camera to the code that presents them. Each of
 * the four components enters itself as its world's singleton in Awake, and Instance() finds it
 * there. Kill, hint and sound handlers raise their event first and then act, through a NoticeHooks
 * function or the audio source. NetworkHelper forwards camera and visibility orders to
 * ClientCameraControl, which owns the single fixed visibility point.
 */
#include "session/network_notices.h"

#include "common/tags.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "session/player_info.h"

namespace session {

using platform::World;

// One set of hooks serves the whole process, whereas the singletons below belong to a world, so a
// hook once set also applies to worlds made later.
NoticeHooks& NoticeHooks::Get() {
    static NoticeHooks hooks;
    return hooks;
}

// ---------------------------------------------------------------- NetworkUIUpdater

NetworkUIUpdater* NetworkUIUpdater::Instance() {
    return World::Current().Singleton<NetworkUIUpdater>();
}
void NetworkUIUpdater::Awake() {
    world().SetSingleton<NetworkUIUpdater>(this);
}

// Either player may be null: the log then says "nobody" and the notice carries an empty name.
void NetworkUIUpdater::NewKillInfo(PlayerInfo* killed, PlayerInfo* killer, const items::ItemType* itemType) {
    const auto& kindOf = NoticeHooks::Get().killItemTypeId;
    // Without the hook the id stays empty, which counts as a kill with nothing.
    const std::string itemTypeId = kindOf ? kindOf(itemType, killer) : std::string();
    auto who = [](PlayerInfo* p) {
        return p ? fmt::format("\"{}\" (client {})", p->nickname.Value().str, p->OwnerClientId())
                 : std::string("nobody");
    };
    platform::LogInfo("kill: {} killed {} with {}", who(killer), who(killed),
                      itemTypeId.empty() ? std::string("nothing") : itemTypeId);
    // The log line comes before this return, so a kill without an item id is still recorded
    // although no notice goes out.
    if (itemTypeId.empty()) return;
    // The notice names the killer first and the killed second, the reverse of this method's
    // parameters.
    std::string name1 = killer ? killer->nickname.Value().str : std::string();
    std::string name2 = killed ? killed->nickname.Value().str : std::string();
    NewKillInfoClientRpc(name1, name2, itemTypeId);
}

void NetworkUIUpdater::OnNewKillInfo(const std::string& name1, const std::string& name2,
                                     const std::string& itemTypeId) {
    // Subscribers hear of the kill even when no display hook is set.
    onKillInfoReceived.Raise(name1, name2, itemTypeId);
    if (const auto& show = NoticeHooks::Get().showKillInfo) show(name1, name2, itemTypeId);
}

void NetworkUIUpdater::OnServerHint(const std::string& text) {
    onServerHintReceived.Raise(text);
    if (const auto& show = NoticeHooks::Get().showHint) show(text);
}

void NetworkUIUpdater::OnServerHintStay(const std::string& text) {
    onServerHintStayReceived.Raise(text);
    if (const auto& show = NoticeHooks::Get().showStayingHint) show(text);
}

void NetworkUIUpdater::Describe(platform::TypeBuilder<NetworkUIUpdater>& t) {
    t.EventField("onKillInfoReceived", &NetworkUIUpdater::onKillInfoReceived)
        .EventField("onServerHintReceived", &NetworkUIUpdater::onServerHintReceived)
        .EventField("onServerHintStayReceived", &NetworkUIUpdater::onServerHintStayReceived);
}

// ---------------------------------------------------------------- NetworkSoundPlayer

NetworkSoundPlayer* NetworkSoundPlayer::Instance() {
    return World::Current().Singleton<NetworkSoundPlayer>();
}

void NetworkSoundPlayer::Awake() {
    world().SetSingleton<NetworkSoundPlayer>(this);
    // Looked up once; a source added to the object afterwards is not picked up.
    _audioSource = GetComponent<platform::AudioSource>();
}

void NetworkSoundPlayer::OnPlaySound(int32_t soundIndex) {
    // Raised before the checks, so subscribers also get indices that have no clip, and sounds on
    // an object without an audio source.
    onSoundReceived.Raise(soundIndex);
    // With three clips only 0 to 2 pass, and an empty list turns every index away. The negative
    // test must stay ahead of the cast to size_t below, which would make -1 a huge index.
    if (soundIndex < 0 || soundIndex >= static_cast<int32_t>(audioClips.size()) || !_audioSource) return;
    _audioSource->SetClip(audioClips[static_cast<size_t>(soundIndex)]);
    _audioSource->Play();
}

void NetworkSoundPlayer::Describe(platform::TypeBuilder<NetworkSoundPlayer>& t) {
    t.Field("audioClips", &NetworkSoundPlayer::audioClips)
        .EventField("onSoundReceived", &NetworkSoundPlayer::onSoundReceived);
}

// ---------------------------------------------------------------- NetworkHelper

NetworkHelper* NetworkHelper::Instance() {
    return World::Current().Singleton<NetworkHelper>();
}
void NetworkHelper::Awake() {
    world().SetSingleton<NetworkHelper>(this);
}

void NetworkHelper::OnSetCameraTransform(common::Vec2 position, common::Vec2 direction) {
    // Without a camera control in the world the order is dropped, not kept for later.
    if (auto* c = ClientCameraControl::Instance()) c->SetCameraTransform(position, direction);
}
void NetworkHelper::OnSetVisibilityPoint(common::Vec2 position) {
    if (auto* c = ClientCameraControl::Instance()) c->SetVisibilityPoint(position);
}
void NetworkHelper::OnRemoveVisibilityPoint() {
    if (auto* c = ClientCameraControl::Instance()) c->RemoveVisibilityPoint();
}

void NetworkHelper::OnBindNextAny() {
    if (const auto& bind = NoticeHooks::Get().bindNextAny) bind();
}

void NetworkHelper::Describe(platform::TypeBuilder<NetworkHelper>& t) {
    t.EventField("onClientMissingBind", &NetworkHelper::onClientMissingBind);
}

// ---------------------------------------------------------------- ClientCameraControl

ClientCameraControl* ClientCameraControl::Instance() {
    return World::Current().Singleton<ClientCameraControl>();
}
void ClientCameraControl::Awake() {
    world().SetSingleton<ClientCameraControl>(this);
}

void ClientCameraControl::SetCameraTransform(common::Vec2 position, common::Vec2 direction) {
    platform::Camera* cam = targetCamera.get();
    if (!cam) return;
    auto& t = cam->transform();
    // A Vec2 has no depth, so the camera keeps its own z: one at z -10 stays at -10 wherever it is
    // moved.
    t.SetPosition(common::Vec3(position, t.position().z));
    // The direction becomes the camera's up axis, so (1, 0) puts world right at the top of the
    // view.
    t.SetUp(direction);
}

void ClientCameraControl::SetVisibilityPoint(common::Vec2 position) {
    // Only one fixed point may feed the visible area: a second one would write the same mesh.
    RemoveVisibilityPoint();
    // The lookup may find no holder, and the result is handed on unchecked, so the feedVisibleArea
    // hook has to cope with null.
    platform::GameObject* holder = world().FindWithTag(common::SceneObjectTags::VisibilityAreaMesh);
    platform::GameObject& point = world().Instantiate(visibilityPointPrefab, common::Vec3(position, 0), 0);
    // Remembered whether or not a hook is set, so that the next RemoveVisibilityPoint can destroy
    // it.
    _visibilityPoint = &point;
    if (const auto& feed = NoticeHooks::Get().feedVisibleArea) feed(holder, point);
}

// Does nothing when there is no point, which lets SetVisibilityPoint call it every time.
void ClientCameraControl::RemoveVisibilityPoint() {
    if (platform::GameObject* p = _visibilityPoint.get()) world().Destroy(p);
    _visibilityPoint = nullptr;
}

void ClientCameraControl::Describe(platform::TypeBuilder<ClientCameraControl>& t) {
    t.Field("visibilityPointPrefab", &ClientCameraControl::visibilityPointPrefab)
        .Field("targetCamera", &ClientCameraControl::targetCamera)
        .Operation("RemoveVisibilityPoint", &ClientCameraControl::RemoveVisibilityPoint);
}

VELKOR_COMPONENT(NetworkUIUpdater);
VELKOR_COMPONENT(NetworkSoundPlayer);
VELKOR_COMPONENT(NetworkHelper);
VELKOR_COMPONENT(ClientCameraControl);

}  // namespace session
