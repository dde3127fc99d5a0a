#include "presentation/ui_updater.h"

#include "platform/core/world.h"
#include "presentation/kill_info.h"

namespace presentation {

UIUpdater* UIUpdater::Instance() { return platform::World::Current().Singleton<UIUpdater>(); }

void UIUpdater::Awake() { world().SetSingleton<UIUpdater>(this); }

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
        .Operation("ServerHint", &UIUpdater::ServerHint)
        .Operation("ServerHintStay", &UIUpdater::ServerHintStay);
}

VELKOR_COMPONENT(UIUpdater);

}  // namespace presentation
