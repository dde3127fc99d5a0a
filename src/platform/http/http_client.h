#pragma once
// HTTP requests driven by the frame loop: libcurl's multi interface, moved on without waiting in the
// world's network hooks, so no request ever blocks a frame. Callbacks run on the main loop.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/world.h"

namespace platform {

struct HttpRequest {
    // "GET" or "POST"; any other method is sent as a custom request with the body, if any.
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Whole-request limit, connection included; 0 or less: none.
    double timeoutSeconds = 10;
    // Local address to send from; empty: the system's choice (tests use other loopback addresses).
    std::string sourceAddress;
};

struct HttpResponse {
    // The HTTP status; 0 when no answer arrived.
    long status = 0;
    std::string text;
    // Empty on success; otherwise the transport's error text, or "HTTP status N" for an answer of 400
    // or more (followed by the start of the answer's text).
    std::string error;
    bool ok() const { return error.empty(); }
};

class HttpClient : public WorldSystem {
public:
    using Callback = std::function<void(const HttpResponse&)>;
    using RequestId = uint64_t;

    explicit HttpClient(World& world);
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a request. `done` runs once, on the main loop, in the network-receive step of a later
    // frame (never inside Send). With an `owner`, the request is aborted and `done` never runs once the
    // owner has died.
    RequestId Send(HttpRequest request, Callback done, LifeToken owner = nullptr);
    // Aborts a pending request; its callback does not run.
    void Cancel(RequestId id);
    bool IsPending(RequestId id) const;
    size_t pendingCount() const;

    // Moves transfers on without waiting; with `deliver`, also runs the callbacks of finished ones.
    void Poll(bool deliver = true);

    // Finished transfers are delivered at the start of the frame, so game code sees them before its
    // updates; the send step only pushes out what the frame's code started.
    void NetworkReceive() override { Poll(true); }
    void NetworkSend() override { Poll(false); }

    // Larger answers fail with an error rather than growing without bound.
    static constexpr size_t kMaxResponseBytes = size_t{8} << 20;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
