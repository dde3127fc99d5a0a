#include "presentation/ui_updater.h"

#include "platform/core/world.h"
#include "presentation/kill_info.h"

namespace presentation {

UIUpdater* UIUpdater::Instance() { return platform::World::Current().Singleton<UIUpdater>(); }

void UIUpdater::Awake() {
    world().SetSingleton<UIUpdater>(this);
    DisablePlayerControlUis();
}

void UIUpdater::OnCancelThrow(bool cancel) {
    if (throwForceText) throwForceText->SetColor(cancel ? common::Color::Red() : common::Color::White());
}

void UIUpdater::EnablePlayerControlUis() {
    for (auto& o : playerControlUis)
        if (o) o->SetActive(true);
}

void UIUpdater::DisablePlayerControlUis() {
    for (auto& o : playerControlUis)
        if (o) o->SetActive(false);
}

void UIUpdater::SetPlayerObject(platform::GameObject* player) {
    RemoveTargetPlayer();
    if (!player) return;
    _targetPlayer = player;
}

void UIUpdater::RemoveTargetPlayer() {
    if (!_targetPlayer) return;
    _targetPlayer = nullptr;
}

void UIUpdater::ShowNameTag(const std::string& nameStr, platform::GameObject* target) {
    platform::Text* tag = nameTag.get();
    if (!tag) return;
    tag->SetText(nameStr);
    nameTagTarget_ = target;
    tag->gameObject().SetActive(true);
}

void UIUpdater::HideNameTag() {
    if (platform::Text* tag = nameTag.get()) tag->gameObject().SetActive(false);
    nameTagTarget_ = nullptr;
}

void UIUpdater::OnBoundPlayerChange(platform::GameObject*, platform::GameObject* player) { SetPlayerObject(player); }

void UIUpdater::NewKillInfo(std::string name1, std::string name2, platform::SpriteRef sprite) {
    if (!killInfoPrefab || !killInfos) return;
    platform::GameObject& line = world().Instantiate(killInfoPrefab, {}, 0, &killInfos->transform());
    if (auto* k = line.GetComponentInChildren<KillInfo>(true)) k->SetInfo(std::move(name1), std::move(name2), std::move(sprite));
}

void UIUpdater::ServerHint(std::string text) {
    platform::Text* t = serverHint.get();
    if (!t) return;
    t->SetText(std::move(text));
    t->gameObject().SetActive(false);
    t->gameObject().SetActive(true);
}

void UIUpdater::ServerHintStay(std::string text) {
    if (serverHintStay) serverHintStay->SetText(std::move(text));
}

void UIUpdater::Describe(platform::TypeBuilder<UIUpdater>& t) {
    t.Field("killInfoPrefab", &UIUpdater::killInfoPrefab)
        .Field("killInfos", &UIUpdater::killInfos)
        .Field("serverHint", &UIUpdater::serverHint)
        .Field("serverHintStay", &UIUpdater::serverHintStay)
        .Field("boundPlayerNameTag", &UIUpdater::boundPlayerNameTag)
        .Field("nameTag", &UIUpdater::nameTag)
        .Field("throwForceText", &UIUpdater::throwForceText)
        .Field("playerControlUis", &UIUpdater::playerControlUis)
        .Operation("EnablePlayerControlUis", &UIUpdater::EnablePlayerControlUis)
        .Operation("DisablePlayerControlUis", &UIUpdater::DisablePlayerControlUis)
        .Operation("RemoveTargetPlayer", &UIUpdater::RemoveTargetPlayer)
        .Operation("ServerHint", &UIUpdater::ServerHint)
        .Operation("ServerHintStay", &UIUpdater::ServerHintStay);
}

VELKOR_COMPONENT(UIUpdater);

}  // namespace presentation
