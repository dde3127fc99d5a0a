/*
 * Turns menu button calls into session requests and shows how server list refreshes went.
 * MatchLauncher only leaves a request in the world's SessionRequests slot and starts nothing
 * itself. ServerBrowserStatus writes each refresh result to its text line and prompts once per run
 * of failures.
 */
#include "menus/session_requests.h"

#include <fmt/format.h>

#include "menus/loading_screen.h"
#include "menus/prompt_screen.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"

namespace menus {

void MatchLauncher::Ask(SessionRequest r, bool loading) {
    // The loading screen is drawn this frame; the app loads the match scene after it.
    if (loading)
        if (LoadingScreen* l = LoadingScreen::Instance()) l->BeginLoad("正在加载场景... ...");
    // A request still waiting in the slot is replaced: Host followed by Leave before the next Take
    // yields only Leave.
    world().Get<SessionRequests>().Ask(std::move(r));
}

void MatchLauncher::PlayOffline() {
    Ask({.action = SessionAction::PlayOffline}, true);
}

void MatchLauncher::HostMatch() {
    Ask({.action = SessionAction::Host}, true);
}

void MatchLauncher::JoinServer() {
    // Address and port are copied into the request at this moment, so connection data changed
    // afterwards does not redirect a join already asked for.
    const auto& to = world().Get<platform::NetworkManager>().transport().connectionData;
    Ask({.action = SessionAction::Join, .address = to.address, .port = to.port}, true);
}

void MatchLauncher::LeaveMatch() {
    Ask({.action = SessionAction::Leave}, true);
}

void MatchLauncher::Describe(platform::TypeBuilder<MatchLauncher>& t) {
    t.Operation("PlayOffline", &MatchLauncher::PlayOffline)
        .Operation("HostMatch", &MatchLauncher::HostMatch)
        .Operation("JoinServer", &MatchLauncher::JoinServer)
        .Operation("LeaveMatch", &MatchLauncher::LeaveMatch);
}

void ServerBrowserStatus::Start() {
    if (platform::Text* t = statusText.get()) t->SetText("正在获取服务器列表……");
}

void ServerBrowserStatus::OnReloaded(int32_t servers) {
    // Success arms the prompt again: after failure, failure, success, failure, the first and the
    // last failure prompt.
    _prompted = false;
    if (platform::Text* t = statusText.get())
        t->SetText(servers > 0 ? fmt::format("共 {} 个服务器，点击加入", servers) : "暂无可加入的服务器");
}

void ServerBrowserStatus::OnReloadFailed() {
    if (platform::Text* t = statusText.get()) t->SetText("无法连接服务器列表，正在重试……");
    // The status line above is rewritten on every failure; only the prompt is held back.
    if (_prompted) return;
    _prompted = true;
    if (PromptScreen* p = PromptScreen::Instance())
        p->ShowPromptScreen("无法连接服务器列表，请检查网络后重试", [] {});
}

void ServerBrowserStatus::Describe(platform::TypeBuilder<ServerBrowserStatus>& t) {
    t.Field("statusText", &ServerBrowserStatus::statusText)
        .Operation("OnReloaded", &ServerBrowserStatus::OnReloaded)
        .Operation("OnReloadFailed", &ServerBrowserStatus::OnReloadFailed);
}

VELKOR_COMPONENT(MatchLauncher);
VELKOR_COMPONENT(ServerBrowserStatus);

}  // namespace menus
