#pragma once
// The dedicated server's Prometheus metrics at http://0.0.0.0:PORT/metrics: players, rounds, kills,
// CPU per fixed step, missed fixed steps, and traffic (bytes and packets each way, in all and per
// connected client). Sampled on the main thread once a second; the exposer's thread only reads.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace prometheus {
class Registry;
class Exposer;
class Counter;
class Gauge;
}  // namespace prometheus

namespace platform {
class World;
}

class ServerMetrics {
public:
    explicit ServerMetrics(platform::World& world);
    ~ServerMetrics();

    // Serves on every interface at `port` (0: any free port); an error text when it cannot.
    std::optional<std::string> Serve(int port);
    int port() const { return port_; }
    // Each frame; samples once a second.
    void Tick();

private:
    struct Series;
    void Sample();

    platform::World& world_;
    std::shared_ptr<prometheus::Registry> registry_;
    std::unique_ptr<Series> series_;
    std::unique_ptr<prometheus::Exposer> exposer_;
    int port_ = 0;
    std::chrono::steady_clock::time_point next_{};
};
