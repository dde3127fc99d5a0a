#pragma once
// The four calls of the directory service. Each returns a request routine for the caller to start; a
// failed request, or an answer that does not read as the expected value, is logged and gives no callback.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "session/http_helper.h"
#include "session/server_info.h"

namespace session {

class ServerInfoApi {
public:
    using Routine = HttpHelper::Routine;

    // POST /server: registers; the answer is the new id.
    static Routine CreateServerInfo(const ServerInfo& serverInfo, std::function<void(int32_t)> callback);
    // POST /server/update: the current count (and name and capacity) of a registered server.
    static Routine UpdateServerInfo(const ServerInfo& serverInfo, std::function<void(bool)> callback);
    // GET /server/list: every listed server, in the directory's order.
    static Routine GetServerInfoArray(std::function<void(std::vector<ServerInfo>)> callback);
    // GET /server/heartbeat/{id}: keeps the server listed.
    static Routine Heartbeat(int32_t serverId, std::function<void(bool)> callback);

    // How answers read: a decimal 32-bit integer, or "true"/"false" in any case; white space around
    // either is allowed.
    static std::optional<int32_t> ParseInt(std::string_view text);
    static std::optional<bool> ParseBool(std::string_view text);
    // The list answer is a JSON array; it is read wrapped as {"Items": ...}.
    static std::optional<std::vector<ServerInfo>> ParseList(std::string_view text,
                                                            std::string* error = nullptr);
};

}  // namespace session
