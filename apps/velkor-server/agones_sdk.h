#pragma once
// The game-server side of Agones' lifecycle, through its SDK sidecar's local REST interface
// (http://localhost:$AGONES_SDK_HTTP_PORT, 9358 by default): Ready once the server listens, Health every
// few seconds, Allocate when the first player joins (so the fleet does not scale a game in progress
// away), and Shutdown when the match is over (every player left after the server was allocated) or
// the process is told to stop. Requests run on a thread of their own; the game loop never waits.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class AgonesSdk {
public:
    // Port from AGONES_SDK_HTTP_PORT (9358 when unset or unreadable); `healthSeconds` between pings.
    explicit AgonesSdk(double healthSeconds = 2);
    ~AgonesSdk();

    // From the game loop, each frame: whether it listens and how many players are connected. Returns
    // true once the match is over and the server should stop.
    bool Tick(bool listening, size_t players);
    // Sends Shutdown and waits (at most a few seconds) for it to be answered.
    void Shutdown();
    int port() const { return port_; }

private:
    void Run();
    void Post(const std::string& path);

    int port_ = 9358;
    double healthSeconds_;
    bool ready_ = false, allocated_ = false, over_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stopping_ = false;
    // The last failure's text, so a missing sidecar is logged once, not at every ping.
    std::string lastError_;
    std::thread thread_;
};
