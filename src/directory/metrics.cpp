/*
 * Counts and times answered requests and serves the figures to Prometheus. The constructor
 * registers the metric families in one registry, so recording works whether or not Serve was
 * called. Serve hands that same registry to an HTTP listener, which collects from it at each
 * scrape, while Request and Listed only change values in memory.
 */
#include "directory/metrics.h"

#include <fmt/format.h>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <mutex>

namespace directory {

// References into the registry, which owns the families; registry_ is declared before families_ in
// the class and so outlives it.
struct Metrics::Families {
    prometheus::Family<prometheus::Counter>& requests;
    prometheus::Family<prometheus::Histogram>& seconds;
    prometheus::Gauge& listed;
    std::mutex mutex;
};

Metrics::Metrics() : registry_(std::make_shared<prometheus::Registry>()) {
    auto& requests = prometheus::BuildCounter()
                         .Name("velkor_directory_requests_total")
                         .Help("Requests answered, by endpoint and HTTP status")
                         .Register(*registry_);
    auto& seconds = prometheus::BuildHistogram()
                        .Name("velkor_directory_request_seconds")
                        .Help("Time from a whole request to its answer, by endpoint")
                        .Register(*registry_);
    auto& listed = prometheus::BuildGauge()
                       .Name("velkor_directory_servers")
                       .Help("Servers in the list at its last answer")
                       .Register(*registry_)
                       .Add({});
    families_.reset(new Families{requests, seconds, listed, {}});
}

// Defined here because the header only forward-declares these types, and unique_ptr needs them
// complete to delete them.
Metrics::~Metrics() = default;

std::optional<std::string> Metrics::Serve(const std::string& address, int port) {
    // Brackets keep an IPv6 address's colons apart from the port's: "::1" with 9100 becomes
    // "[::1]:9100".
    const std::string where = address.find(':') != std::string::npos ? fmt::format("[{}]:{}", address, port)
                                                                     : fmt::format("{}:{}", address, port);
    try {
        exposer_ = std::make_unique<prometheus::Exposer>(where, 1);
    } catch (const std::exception& e) {
        return fmt::format("cannot serve metrics on {}: {}", where, e.what());
    }
    exposer_->RegisterCollectable(registry_);
    // With port 0 the system chooses, so the real port is read back from the listener.
    auto ports = exposer_->GetListeningPorts();
    port_ = ports.empty() ? port : ports.front();
    return std::nullopt;
}

void Metrics::Request(std::string_view endpoint, int status, double seconds) {
    // Latency buckets from a fraction of a millisecond (the list in memory) to a slow Redis.
    static const prometheus::Histogram::BucketBoundaries kBuckets{
        0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5};
    const std::string name(endpoint);
    std::lock_guard lock(families_->mutex);
    // Add returns the existing counter for labels seen before, so a repeated endpoint and status
    // keep counting up.
    families_->requests.Add({{"endpoint", name}, {"status", std::to_string(status)}}).Increment();
    families_->seconds.Add({{"endpoint", name}}, kBuckets).Observe(seconds);
}

void Metrics::Listed(size_t servers) {
    families_->listed.Set(static_cast<double>(servers));
}

}  // namespace directory
