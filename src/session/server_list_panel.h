#pragma once
// The menu's server browser: refreshes the directory's list while shown and builds one row per
// server; a row, when clicked, points the client's transport at that server.
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"
#include "session/server_info.h"

namespace session {

class ServerInfoUi : public platform::Component {
public:
    platform::Ref<platform::Text> nameText;
    platform::Ref<platform::Text> playerCountText;

    void Init(const std::string& nameStr, int32_t currentPlayer, int32_t maxPlayer,
              const std::string& address, int32_t port);
    // Sets where the session starter will connect; starts nothing by itself.
    void ConnectServer();
    const std::string& address() const { return _address; }
    int32_t port() const { return _port; }
    static void Describe(platform::TypeBuilder<ServerInfoUi>& t);

private:
    std::string _address;
    int32_t _port = 0;
};

class ServerListPanel : public platform::Component {
public:
    platform::TemplateRef serverInfoUiPrefab;
    // A refresh rebuilt the rows (with their count), or found no usable answer (the rows stay).
    platform::Event<int32_t> onReloaded;
    platform::Event<> onReloadFailed;

    // Refreshes now and every 3 s while enabled; one schedule, stopped while hidden.
    void OnEnable() override;
    void OnDisable() override;
    void ReloadServerInfos();
    const std::vector<platform::Ref<ServerInfoUi>>& rows() const { return _serverInfoUisList; }
    static void Describe(platform::TypeBuilder<ServerListPanel>& t);

private:
    void Rebuild(const std::vector<ServerInfo>& servers);
    std::vector<platform::Ref<ServerInfoUi>> _serverInfoUisList;
};

}  // namespace session
