/*
 * Builds the directory requests and turns their text answers into typed values before a caller
 * hears of them. A call hands HttpHelper a path and a handler; the handler reads the answer with
 * ParseInt, ParseBool or ParseList, then either runs the callback or logs what was expected and
 * what came. The handlers hold their own copy of the callback, so the caller's function object
 * need not outlive the call. No state is kept here between requests.
 */
#include "session/server_info_api.h"

#include <cctype>
#include <charconv>
#include <string>

#include "platform/core/log.h"
#include "session/json_helper.h"

namespace session {

namespace {

std::string_view Trim(std::string_view s) {
    // isspace is defined for unsigned char values and EOF; a plain char may be negative, so it is
    // cast first.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The start of an answer, for a log line.
std::string Shown(std::string_view text) {
    constexpr size_t kShown = 120;
    std::string s(text.substr(0, kShown));
    if (text.size() > kShown) s += "...";
    return "\"" + s + "\"";
}

void LogUnreadable(std::string_view call, std::string_view expected, std::string_view text,
                   std::string_view why = {}) {
    platform::LogError("directory answer to {} is not {}: {}{}{}", call, expected, Shown(text),
                       why.empty() ? "" : " - ", why);
}

}  // namespace

std::optional<int32_t> ServerInfoApi::ParseInt(std::string_view text) {
    text = Trim(text);
    // from_chars accepts a minus but no plus, so one leading plus is dropped: "+5" reads as 5.
    // "+-5" keeps its plus and is refused instead of reading as -5, and so is a lone "+".
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must fill the whole text: "12abc" stops at the "a" and is refused. 2147483648
    // does not fit an int32_t and sets `ec`, so it gives nullopt too.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<bool> ServerInfoApi::ParseBool(std::string_view text) {
    text = Trim(text);
    // Lowers `text` but not `word`, so the words passed in must be lower case.
    auto equalsNoCase = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
        return true;
    };
    if (equalsNoCase("true")) return true;
    if (equalsNoCase("false")) return false;
    return std::nullopt;
}

std::optional<std::vector<ServerInfo>> ServerInfoApi::ParseList(std::string_view text, std::string* error) {
    std::string wrapped;
    // The wrapper adds ten characters, nine before the array and one after it.
    wrapped.reserve(text.size() + 10);
    wrapped.append("{\"Items\":").append(text).append("}");
    return JsonHelper::FromJson<ServerInfo>(wrapped, error);
}

ServerInfoApi::Routine ServerInfoApi::CreateServerInfo(const ServerInfo& serverInfo,
                                                       std::function<void(int32_t)> callback) {
    return HttpHelper::PostRequest("/server", serverInfo.ToJson(), [callback](const std::string& text) {
        auto id = ParseInt(text);
        if (!id) return LogUnreadable("POST /server", "a server id", text);
        if (callback) callback(*id);
    });
}

ServerInfoApi::Routine ServerInfoApi::UpdateServerInfo(const ServerInfo& serverInfo,
                                                       std::function<void(bool)> callback) {
    return HttpHelper::PostRequest("/server/update", serverInfo.ToJson(),
                                   [callback](const std::string& text) {
                                       auto ok = ParseBool(text);
                                       if (!ok)
                                           return LogUnreadable("POST /server/update", "true or false", text);
                                       if (callback) callback(*ok);
                                   });
}

ServerInfoApi::Routine ServerInfoApi::GetServerInfoArray(
    std::function<void(std::vector<ServerInfo>)> callback) {
    return HttpHelper::GetRequest("/server/list", [callback](const std::string& text) {
        std::string why;
        auto list = ParseList(text, &why);
        if (!list) return LogUnreadable("GET /server/list", "a list of servers", text, why);
        // The parsed list is moved out, so nothing may read it after the callback.
        if (callback) callback(std::move(*list));
    });
}

ServerInfoApi::Routine ServerInfoApi::Heartbeat(int32_t serverId, std::function<void(bool)> callback) {
    return HttpHelper::GetRequest(
        "/server/heartbeat/" + std::to_string(serverId), [callback](const std::string& text) {
            auto ok = ParseBool(text);
            if (!ok) return LogUnreadable("GET /server/heartbeat", "true or false", text);
            if (callback) callback(*ok);
        });
}

}  // namespace session
