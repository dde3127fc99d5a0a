/*
 * Converts game server records to and from JSON. The two single-key readers return a problem as
 * text, and no text both when the value was read and when the key is absent, so a missing key
 * leaves the caller's default in place. ServerRecordFromJson runs them over the fields of a fresh
 * record and returns it if none reports a problem. The members of ServerRecord forward to the free
 * functions.
 */
#include "common/server_record.h"

#include <limits>

namespace common {

std::optional<std::string> ReadInt32(const nlohmann::ordered_json& j, const char* key, int32_t& out) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    bool fits = false;
    // The unsigned case is tested first because is_number_integer is true for it as well. Read as
    // int64_t, 18446744073709551615 would become -1 and pass the range check.
    if (it->is_number_unsigned())
        fits = it->get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()};
    else if (it->is_number_integer())
        fits = it->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
               it->get<int64_t>() <= std::numeric_limits<int32_t>::max();
    // Strings, fractions and null reach this line with fits still false, so 1.0 is refused just
    // like "1". out has not been written at this point.
    if (!fits) return "\"" + std::string(key) + "\" must be a 32-bit integer, not " + it->dump();
    out = static_cast<int32_t>(it->get<int64_t>());
    return std::nullopt;
}

std::optional<std::string> ReadString(const nlohmann::ordered_json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (!it->is_string()) return "\"" + std::string(key) + "\" must be a string, not " + it->dump();
    out = it->get<std::string>();
    return std::nullopt;
}

nlohmann::ordered_json ServerRecordToJson(const ServerRecord& r) {
    // An ordered_json object keeps insertion order, so the order of these assignments is the order
    // of the keys in the text.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = r.id;
    j["name"] = r.name;
    j["address"] = r.address;
    j["port"] = r.port;
    j["maxPlayer"] = r.maxPlayer;
    j["currentPlayer"] = r.currentPlayer;
    return j;
}

std::optional<ServerRecord> ServerRecordFromJson(const nlohmann::ordered_json& j, std::string* error) {
    if (!j.is_object()) {
        if (error) *error = "a server record is not a JSON object";
        return std::nullopt;
    }
    ServerRecord r;
    // All six readers run, left to right, before the loop starts, and the first problem in field
    // order is the one reported. The loop variable is a copy, as the elements of the braced list
    // are const and could not be moved from.
    for (auto problem :
         {ReadInt32(j, "id", r.id), ReadString(j, "name", r.name), ReadString(j, "address", r.address),
          ReadInt32(j, "port", r.port), ReadInt32(j, "maxPlayer", r.maxPlayer),
          ReadInt32(j, "currentPlayer", r.currentPlayer)})
        if (problem) {
            if (error) *error = std::move(*problem);
            return std::nullopt;
        }
    return r;
}

}  // namespace common

namespace common {

nlohmann::ordered_json ServerRecord::ToJsonObject() const {
    return ServerRecordToJson(*this);
}

std::optional<ServerRecord> ServerRecord::FromJson(const nlohmann::ordered_json& json, std::string* error) {
    return ServerRecordFromJson(json, error);
}

}  // namespace common
