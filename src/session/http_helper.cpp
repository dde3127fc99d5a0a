#include "session/http_helper.h"

#include <memory>
#include <optional>

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/http/http_client.h"
#include "session/commandline_helper.h"

namespace session {

namespace {

// The prefix is per world, as everything else a process keeps.
struct UrlPrefixSlot {
    explicit UrlPrefixSlot(platform::World&) {}
    std::string urlPrefix{HttpHelper::kDefaultUrlPrefix};
};

// A directory that is down fails every heartbeat and update the same way: one line for the first
// failure of a kind (its error text, whatever the request), a line with the count at 10, 100, 1000, ...
// repeats, and one when requests work again.
struct FailureTally {
    explicit FailureTally(platform::World&) {}
    std::string kind;
    long repeats = 0;
    long failures = 0;

    // Digits vary between the same failures ("after 3 ms", the heartbeat's id); they do not make a kind.
    static std::string KindOf(const std::string& error) {
        std::string kind;
        for (char c : error) {
            if (c >= '0' && c <= '9') {
                if (kind.empty() || kind.back() != '#') kind += '#';
            } else {
                kind += c;
            }
        }
        return kind;
    }
    void Failed(const std::string& method, const std::string& url, const std::string& error) {
        ++failures;
        std::string k = KindOf(error);
        if (k != kind) {
            kind = std::move(k);
            repeats = 1;
            platform::LogError("{} {} failed: {}", method, url, error);
            return;
        }
        ++repeats;
        for (long mark = 10; mark <= repeats; mark *= 10)
            if (mark == repeats)
                platform::LogError("{} {} failed: {} ({} times in a row now)", method, url, error, repeats);
    }
    void Succeeded(const std::string& url) {
        if (failures == 0) return;
        platform::LogInfo("directory requests work again ({} is answered) after {} failed", url, failures);
        failures = 0;
        repeats = 0;
        kind.clear();
    }
};

// Shared by the copies of one routine; its life ends with the routine, which aborts the transfer.
struct RequestState {
    platform::LifeToken life = std::make_shared<platform::Life>();
    bool sent = false;
    std::string url;
    std::optional<platform::HttpResponse> response;
    ~RequestState() { life->alive = false; }
};

HttpHelper::Routine MakeRoutine(std::string method, std::string path, std::string data,
                                HttpHelper::TextCallback callback) {
    auto state = std::make_shared<RequestState>();
    return [state, method = std::move(method), path = std::move(path), data = std::move(data),
            callback = std::move(callback)]() -> bool {
        auto& world = platform::World::Current();
        if (!state->sent) {
            state->sent = true;
            state->url = "http://" + HttpHelper::RefreshedUrlPrefix() + path;
            platform::HttpRequest request{
                .method = method, .url = state->url, .timeoutSeconds = HttpHelper::kTimeoutSeconds};
            if (method == "POST") {
                request.headers.emplace_back("Content-Type", std::string(HttpHelper::kJsonContentType));
                request.body = data;
            }
            std::weak_ptr<RequestState> weak = state;
            world.Get<platform::HttpClient>().Send(
                std::move(request),
                [weak](const platform::HttpResponse& r) {
                    if (auto s = weak.lock()) s->response = r;
                },
                state->life);
            return false;
        }
        if (!state->response) return false;
        const auto& r = *state->response;
        auto& tally = world.Get<FailureTally>();
        if (r.ok()) {
            tally.Succeeded(state->url);
            if (callback) callback(r.text);
        } else {
            tally.Failed(method, state->url, r.error);
        }
        return true;
    };
}

}  // namespace

std::string HttpHelper::RefreshedUrlPrefix() {
    auto& world = platform::World::Current();
    auto& prefix = world.Get<UrlPrefixSlot>().urlPrefix;
    if (CommandlineHelper::HasArg("url")) {
        auto value = CommandlineHelper::GetArg("url");
        if (!value) {
            world.log().WarningOnce("url-missing",
                                    "-url is given without a value; the directory stays at " + prefix);
        } else {
            std::string v = *value;
            // The value is host and path only; a scheme would make "http://http://...".
            if (auto scheme = v.find("://"); scheme != std::string::npos) {
                v.erase(0, scheme + 3);
                world.log().WarningOnce("url-scheme",
                                        "-url " + *value + " should not include a scheme; using " + v);
            }
            prefix = std::move(v);
        }
    }
    return prefix;
}

HttpHelper::Routine HttpHelper::GetRequest(std::string url, TextCallback callback) {
    return MakeRoutine("GET", std::move(url), {}, std::move(callback));
}

HttpHelper::Routine HttpHelper::PostRequest(std::string url, std::string data, TextCallback callback) {
    return MakeRoutine("POST", std::move(url), std::move(data), std::move(callback));
}

}  // namespace session
