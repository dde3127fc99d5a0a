#include "session/json_helper.h"

namespace session {

std::optional<nlohmann::ordered_json> JsonHelper::ItemsOf(std::string_view json, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // A repeated key would otherwise pass as one: count the top level's keys as they are read.
    int topKeys = 0;
    auto countKeys = [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json&) {
        if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1) ++topKeys;
        return true;
    };
    auto doc = nlohmann::ordered_json::parse(json, countKeys, false);
    if (doc.is_discarded()) return fail("not valid JSON");
    if (!doc.is_object() || topKeys != 1 || !doc.contains("Items"))
        return fail("not an object with the single key \"Items\"");
    if (!doc["Items"].is_array()) return fail("\"Items\" is not an array");
    return std::move(doc["Items"]);
}

}  // namespace session
