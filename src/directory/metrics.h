#pragma once
// The directory's Prometheus metrics, served over HTTP at /metrics on a port of their own: requests
// by endpoint and answer status, how long they took, and the servers listed.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace prometheus {
class Registry;
class Exposer;
}  // namespace prometheus

namespace directory {

class Metrics {
public:
    Metrics();
    ~Metrics();

    // Serves /metrics on ADDRESS:PORT (0: any free port); an error text when it cannot.
    std::optional<std::string> Serve(const std::string& address, int port);
    int port() const { return port_; }

    // One answered request: the endpoint it was for (register, update, list, heartbeat, status,
    // other), its status and its time.
    void Request(std::string_view endpoint, int status, double seconds);
    void Listed(size_t servers);

private:
    struct Families;
    std::shared_ptr<prometheus::Registry> registry_;
    std::unique_ptr<Families> families_;
    std::unique_ptr<prometheus::Exposer> exposer_;
    int port_ = 0;
};

}  // namespace directory
