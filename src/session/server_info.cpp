/*
 * Copies a server record's six fields to and from the common record, whose codec does the JSON
 * work; when that codec cannot read a value, the caller gets nullopt and its `error` pointer has
 * been handed to the codec.
 */
#include "session/server_info.h"

#include "common/server_record.h"

namespace session {

namespace {

common::ServerRecord RecordOf(const ServerInfo& s) {
    return {s.id, s.name, s.address, s.port, s.maxPlayer, s.currentPlayer};
}

}  // namespace

nlohmann::ordered_json ServerInfo::ToJsonObject() const {
    return common::ServerRecordToJson(RecordOf(*this));
}

std::optional<ServerInfo> ServerInfo::FromJson(const nlohmann::ordered_json& j, std::string* error) {
    auto r = common::ServerRecordFromJson(j, error);
    if (!r) return std::nullopt;
    return ServerInfo{r->id,   std::move(r->name), std::move(r->address),
                      r->port, r->maxPlayer,       r->currentPlayer};
}

}  // namespace session
