#pragma once
// The JSON form of a game server's record in the directory, read and written in this one place by the
// game server's directory client and by the directory service, so the two cannot drift apart.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace common {

struct ServerRecord {
    int32_t id = 0;
    std::string name;
    // Game servers leave it empty; the directory fills it with the address it saw them send from.
    std::string address;
    int32_t port = 0;
    int32_t maxPlayer = 0;
    int32_t currentPlayer = 0;

    bool operator==(const ServerRecord&) const = default;

    // The codec below, as members for the game server's side.
    nlohmann::ordered_json ToJsonObject() const;
    std::string ToJson() const { return ToJsonObject().dump(); }
    static std::optional<ServerRecord> FromJson(const nlohmann::ordered_json& json,
                                                std::string* error = nullptr);
};

// One object with every key, in field order: {"id","name","address","port","maxPlayer","currentPlayer"}.
nlohmann::ordered_json ServerRecordToJson(const ServerRecord& record);

// Reads a record: a missing key leaves its field at 0 or empty, keys not named above are ignored. A
// value of the wrong type (or an integer outside 32 bits) gives none, with `error` naming the key, e.g.
// `"port" must be a 32-bit integer, not "1"`.
std::optional<ServerRecord> ServerRecordFromJson(const nlohmann::ordered_json& json,
                                                 std::string* error = nullptr);

// The readers of single keys, for documents that carry more than a record (the directory's store).
std::optional<std::string> ReadInt32(const nlohmann::ordered_json& object, const char* key, int32_t& out);
std::optional<std::string> ReadString(const nlohmann::ordered_json& object, const char* key,
                                      std::string& out);

}  // namespace common
