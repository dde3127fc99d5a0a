#include "session/server_info.h"

#include <limits>

namespace session {

namespace {

bool ReadInt(const nlohmann::ordered_json& j, const char* key, int32_t& out, std::string* error) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    bool fits = false;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned())
            fits = it->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
        else
            fits = it->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                   it->get<int64_t>() <= std::numeric_limits<int32_t>::max();
    }
    if (!fits) {
        if (error) *error = std::string("\"") + key + "\" is not a 32-bit integer: " + it->dump();
        return false;
    }
    out = static_cast<int32_t>(it->get<int64_t>());
    return true;
}

bool ReadString(const nlohmann::ordered_json& j, const char* key, std::string& out, std::string* error) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) {
        if (error) *error = std::string("\"") + key + "\" is not a string: " + it->dump();
        return false;
    }
    out = it->get<std::string>();
    return true;
}

}  // namespace

nlohmann::ordered_json ServerInfo::ToJsonObject() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = id;
    j["name"] = name;
    j["address"] = address;
    j["port"] = port;
    j["maxPlayer"] = maxPlayer;
    j["currentPlayer"] = currentPlayer;
    return j;
}

std::optional<ServerInfo> ServerInfo::FromJson(const nlohmann::ordered_json& j, std::string* error) {
    if (!j.is_object()) {
        if (error) *error = "a server record is not a JSON object: " + j.dump();
        return std::nullopt;
    }
    ServerInfo s;
    if (ReadInt(j, "id", s.id, error) && ReadString(j, "name", s.name, error) &&
        ReadString(j, "address", s.address, error) && ReadInt(j, "port", s.port, error) &&
        ReadInt(j, "maxPlayer", s.maxPlayer, error) && ReadInt(j, "currentPlayer", s.currentPlayer, error))
        return s;
    return std::nullopt;
}

}  // namespace session
