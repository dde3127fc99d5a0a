#pragma once
// The record a dedicated server exchanges with the directory service.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace session {

struct ServerInfo {
    int32_t id = 0;
    std::string name;
    // Servers leave it empty; the directory fills it with the address it saw them send from.
    std::string address;
    int32_t port = 0;
    int32_t maxPlayer = 0;
    int32_t currentPlayer = 0;

    bool operator==(const ServerInfo&) const = default;

    // One object with the keys in field order, every key written (the shared server-record codec).
    nlohmann::ordered_json ToJsonObject() const;
    std::string ToJson() const { return ToJsonObject().dump(); }

    // A missing key leaves its field at 0 or empty, other keys are ignored. A value of the wrong type
    // (or an integer out of range) gives none, with `error` naming the key.
    static std::optional<ServerInfo> FromJson(const nlohmann::ordered_json& json,
                                              std::string* error = nullptr);
};

}  // namespace session
