#pragma once
// The request routine of the directory client: builds the URL from the directory's prefix, sends the
// request on the frame loop, and hands the answer's text to the callback, or logs the failure.
#include <functional>
#include <string>
#include <string_view>

namespace session {

class HttpHelper {
public:
    // A request routine: start it on the component it belongs to (Component::StartRoutine); it ends,
    // and its callback is dropped, when that component is destroyed.
    using Routine = std::function<bool()>;
    using TextCallback = std::function<void(const std::string& text)>;

    // Host and port of the directory service, without a scheme, followed by its path.
    static constexpr std::string_view kDefaultUrlPrefix = "127.0.0.1:8080/velkor-support";
    static constexpr std::string_view kJsonContentType = "application/json;charset=utf-8";
    static constexpr double kTimeoutSeconds = 10;

    // GET "http://" + prefix + `url` (a path such as "/server/list").
    static Routine GetRequest(std::string url, TextCallback callback);
    // POST with `data` as the body, sent as JSON.
    static Routine PostRequest(std::string url, std::string data, TextCallback callback);

    // The prefix after refreshing it from the command line ("-url" wins over the default), as every
    // request does before it is sent.
    static std::string RefreshedUrlPrefix();
};

}  // namespace session
