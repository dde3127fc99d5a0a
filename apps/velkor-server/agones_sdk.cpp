/*
 * Splits the work between the game loop and one worker thread. Tick changes flags and queues
 * request paths under the mutex; Run takes the paths in order, posts them and sends a health ping
 * when one is due. Shutdown bypasses the queue and posts on the caller's thread.
 */
#include "agones_sdk.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/core/log.h"

AgonesSdk::AgonesSdk(double healthSeconds) : healthSeconds_(healthSeconds) {
    if (const char* text = std::getenv("AGONES_SDK_HTTP_PORT"); text && *text) {
        int port = 0;
        // from_chars stops at the first character that is no digit, so "9358x" is caught by the
        // test for the end of the text.
        auto [end, ec] = std::from_chars(text, text + std::strlen(text), port);
        if (ec == std::errc() && *end == '\0' && port > 0 && port < 65536)
            port_ = port;
        else
            platform::LogWarning("AGONES_SDK_HTTP_PORT is not a port (\"{}\"); using 9358", text);
    }
    // Started last, once the port is settled, because the worker reads it without the lock.
    thread_ = std::thread([this] { Run(); });
}

AgonesSdk::~AgonesSdk() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// The flags only ever go from false to true. While listening, player counts of 0, 2, 0 queue
// /ready, then /allocate, then return true, and later calls keep returning true.
bool AgonesSdk::Tick(bool listening, size_t players) {
    std::lock_guard lock(mutex_);
    if (listening && !ready_) {
        ready_ = true;
        queue_.push_back("/ready");
        platform::LogInfo("agones: ready (SDK at localhost:{})", port_);
    }
    if (ready_ && players > 0 && !allocated_) {
        allocated_ = true;
        queue_.push_back("/allocate");
        platform::LogInfo("agones: the first player joined; marked allocated");
    }
    if (allocated_ && players == 0 && !over_) {
        over_ = true;
        platform::LogInfo("agones: every player left; the match is over");
    }
    wake_.notify_all();
    return over_;
}

void AgonesSdk::Post(const std::string& path) {
    httplib::Client client("localhost", port_);
    client.set_connection_timeout(1);
    client.set_read_timeout(2);
    auto r = client.Post(path, "{}", "application/json");
    std::string error;
    if (!r)
        error = "the SDK at localhost:" + std::to_string(port_) + " did not answer (" +
                httplib::to_string(r.error()) + ")";
    else if (r->status != 200)
        error = "the SDK answered " + std::to_string(r->status) + " to " + path;
    // An empty text means success. Only a change is logged, so a first success is silent.
    if (error == lastError_) return;
    if (error.empty())
        platform::LogInfo("agones: the SDK answers again");
    else
        platform::LogWarning("agones: {}", error);
    lastError_ = error;
}

void AgonesSdk::Run() {
    // Logs from this thread go to the process log (there is no world here).
    auto nextHealth = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        while (!queue_.empty()) {
            const std::string path = queue_.front();
            queue_.pop_front();
            // Released during the request, or Tick would block the game loop until the SDK
            // answered.
            lock.unlock();
            Post(path);
            lock.lock();
        }
        if (std::chrono::steady_clock::now() >= nextHealth) {
            lock.unlock();
            Post("/health");
            lock.lock();
            // Counted from the end of the ping, so slow answers do not make pings pile up.
            nextHealth = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(healthSeconds_));
        }
        // The predicate sends the worker back to sleep when Tick notifies without having queued a
        // path.
        wake_.wait_until(lock, nextHealth, [this] { return stopping_ || !queue_.empty(); });
    }
}

void AgonesSdk::Shutdown() {
    platform::LogInfo("agones: shutting down");
    Post("/shutdown");
}
