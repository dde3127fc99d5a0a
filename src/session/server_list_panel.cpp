/*
 * Keeps the rows of the server browser in step with the directory's list. While the panel is
 * enabled a repeating call runs ReloadServerInfos, which starts a request; its answer goes to
 * Rebuild, which replaces the rows and raises onReloaded, while a request that ends without an
 * answer raises onReloadFailed and leaves the rows alone. A row keeps the address and port it was
 * given in Init until ConnectServer hands them to the network manager.
 */
#include "session/server_list_panel.h"

#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "session/server_info_api.h"

namespace session {

void ServerInfoUi::Init(const std::string& nameStr, int32_t currentPlayer, int32_t maxPlayer,
                        const std::string& address, int32_t port) {
    if (nameText) nameText->SetText(nameStr);
    if (playerCountText) playerCountText->SetText(fmt::format("{}/{}", currentPlayer, maxPlayer));
    _address = address;
    _port = port;
}

void ServerInfoUi::ConnectServer() {
    world().Get<platform::NetworkManager>().SetConnectionData(_address, static_cast<uint16_t>(_port));
}

void ServerInfoUi::Describe(platform::TypeBuilder<ServerInfoUi>& t) {
    t.Field("nameText", &ServerInfoUi::nameText)
        .Field("playerCountText", &ServerInfoUi::playerCountText)
        .Operation("ConnectServer", &ServerInfoUi::ConnectServer);
}

void ServerListPanel::OnEnable() {
    InvokeRepeating("ReloadServerInfos", 0, 3);
}

void ServerListPanel::OnDisable() {
    // Cancels by the name OnEnable scheduled under; the two strings must stay the same.
    CancelInvoke("ReloadServerInfos");
}

void ServerListPanel::ReloadServerInfos() {
    // The answer may come after the panel is gone, so both lambdas hold a Ref and test it before
    // use.
    platform::Ref<ServerListPanel> self(this);
    // Shared, because the answer's handler sets the flag and the routine below reads it; a bool
    // captured by value would give each its own copy.
    auto answered = std::make_shared<bool>(false);
    auto request = ServerInfoApi::GetServerInfoArray([self, answered](std::vector<ServerInfo> servers) {
        *answered = true;
        if (ServerListPanel* p = self.get()) p->Rebuild(servers);
    });
    // A request that ends without its callback failed (it was logged); the menu says so.
    StartRoutine([self, answered, request]() mutable {
        // Steps the request and stays alive until it reports its end; only then does an unset
        // `answered` mean failure.
        if (!request()) return false;
        if (ServerListPanel* p = self.get(); p && !*answered) p->onReloadFailed.Raise();
        return true;
    });
}

void ServerListPanel::Rebuild(const std::vector<ServerInfo>& servers) {
    // A row destroyed elsewhere gives null here and is skipped.
    for (auto& row : _serverInfoUisList)
        if (ServerInfoUi* r = row.get()) world().Destroy(&r->gameObject());
    _serverInfoUisList.clear();
    for (const ServerInfo& s : servers) {
        platform::GameObject& o = world().Instantiate(serverInfoUiPrefab, {}, 0, &transform());
        auto* row = o.GetComponent<ServerInfoUi>();
        if (!row) continue;
        _serverInfoUisList.emplace_back(row);
        row->Init(s.name, s.currentPlayer, s.maxPlayer, s.address, s.port);
    }
    // The count is of rows made, which is lower than the number of records if an instance had no
    // ServerInfoUi.
    onReloaded.Raise(static_cast<int32_t>(_serverInfoUisList.size()));
}

void ServerListPanel::Describe(platform::TypeBuilder<ServerListPanel>& t) {
    t.Field("serverInfoUiPrefab", &ServerListPanel::serverInfoUiPrefab)
        .EventField("onReloaded", &ServerListPanel::onReloaded)
        .EventField("onReloadFailed", &ServerListPanel::onReloadFailed)
        .Operation("ReloadServerInfos", &ServerListPanel::ReloadServerInfos);
}

VELKOR_COMPONENT(ServerInfoUi);
VELKOR_COMPONENT(ServerListPanel);

}  // namespace session
