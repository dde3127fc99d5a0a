/*
 * Finds a redis-server, picks a port for it and runs it as a child that tests can disturb through
 * signals. The port is chosen once, when the object is built, and Start uses it again, so Url
 * stays true across Kill and Start. Start returns after the server has answered a PING, which
 * means that a test can connect straight away. Pause and Resume need a running child, while Kill
 * may be called at any time and is also what the destructor does.
 */
#pragma once
// A throw-away redis-server on a free loopback port, holding nothing on disk, that a test can pause,
// kill and start again on the same port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// The redis-server on PATH (or Debian's place for it); empty when there is none.
inline std::string RedisServerBinary() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    dirs += ":/usr/bin:/usr/sbin";
    size_t start = 0;
    // The bound includes the length itself, so an empty last piece is still visited and then
    // skipped by the end > start check below.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / "redis-server";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// A loopback TCP port nobody listens on at the moment of asking.
inline int FreeTcpPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // sin_port stays 0, which asks the system for a free port; getsockname then tells which one it
    // chose. Closing the socket frees it for the server.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    // The port is held in network byte order and has to be turned round before it is used as a
    // number.
    return ntohs(a.sin_port);
}

class RedisProcess {
public:
    // The port is settled before Start runs, which passes it to the server.
    explicit RedisProcess(std::string binary) : binary_(std::move(binary)), port_(FreeTcpPort()) { Start(); }
    ~RedisProcess() { Kill(); }

    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    // Must not be called while a server runs: pid_ is overwritten, and the old child could no
    // longer be stopped.
    void Start() {
        const std::string port = std::to_string(port_);
        // Without daemonizing the server stays the direct child, so pid_ is the process that the
        // signals and waitpid must reach.
        std::vector<std::string> args{binary_, "--port",       port, "--bind",      "127.0.0.1", "--save",
                                      "",      "--appendonly", "no", "--daemonize", "no",        "--logfile",
                                      ""};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&pid_, binary_.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " + binary_);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The process exists before it listens, so it is probed every 10 ms for up to ten seconds.
        while (!Answers()) {
            if (std::chrono::steady_clock::now() > until)
                throw std::runtime_error("redis-server did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void Kill() {
        // Makes a second call harmless, such as the destructor's after a test has killed the
        // server itself.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // waitpid has returned by now, so the old server is gone and its port can be bound again
        // by Start.
        pid_ = -1;
    }
    // Stopped, it holds its connections and its data but answers nothing.
    void Pause() { ::kill(pid_, SIGSTOP); }
    void Resume() { ::kill(pid_, SIGCONT); }

private:
    bool Answers() const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = false;
        // While the server is not listening yet connect fails, which counts as no answer and not
        // as an error.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::write(fd, "PING\r\n", 6) == 6) {
            // Zeroed and read one byte short of its size, so the reply always ends in a NUL and
            // can be made into a string.
            char reply[16] = {};
            ok = ::read(fd, reply, sizeof reply - 1) > 0 && std::string(reply).starts_with("+PONG");
        }
        ::close(fd);
        return ok;
    }

    std::string binary_;
    int port_;
    pid_t pid_ = -1;
};

}  // namespace testing_support
