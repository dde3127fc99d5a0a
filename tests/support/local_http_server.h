#pragma once
// A real HTTP server on a free loopback port for tests of HTTP clients, recording what it receives,
// and a loop that steps a world in real time until something has happened.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/world.h"

namespace testing_support {

struct ReceivedRequest {
    std::string method, path, body, contentType, remoteAddr;
};

class LocalHttpServer {
public:
    // Handlers are added before Start.
    httplib::Server server;

    explicit LocalHttpServer(std::string host = "127.0.0.1") : host_(std::move(host)) {
        server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(mutex_);
            received_.push_back(
                {req.method, req.path, req.body, req.get_header_value("Content-Type"), req.remote_addr});
        });
    }
    ~LocalHttpServer() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }

    void Start() {
        port_ = server.bind_to_any_port(host_);
        if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int port() const { return port_; }
    std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }

    std::vector<ReceivedRequest> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::string host_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> received_;
};

// A loopback TCP port that was free a moment ago (nothing listens there).
inline int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot find a free loopback port");
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Steps `world` with real time passing until `done` holds or `seconds` have passed; returns `done()`.
inline bool PumpUntil(platform::World& world, const std::function<bool()>& done, double seconds = 5) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        world.Frame(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Steps `world` for `seconds` of real time.
inline void PumpFor(platform::World& world, double seconds) {
    PumpUntil(
        world, [] { return false; }, seconds);
}

}  // namespace testing_support
