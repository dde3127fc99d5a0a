/*
 * Turns the world's running totals into Prometheus series and serves them over HTTP. Two paths
 * feed the series: a log observer adds to the round and kill counters as matching lines are
 * logged, and a sampler that Tick lets through about once a second copies clocks, CPU time and
 * transport totals into gauges. The per-step and per-client figures are differences between two
 * samples, so each sample leaves its readings in Series for the next one. Sampling does not depend
 * on Serve, which only opens the port.
 */
#include "server_metrics.h"

#include <fmt/format.h>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"

namespace {

// Adds a family with a single unlabelled series. The registry owns the series, so the returned
// reference holds only while the registry lives.
prometheus::Gauge& Gauge(prometheus::Registry& r, const char* name, const char* help) {
    return prometheus::BuildGauge().Name(name).Help(help).Register(r).Add({});
}
prometheus::Counter& Counter(prometheus::Registry& r, const char* name, const char* help) {
    return prometheus::BuildCounter().Name(name).Help(help).Register(r).Add({});
}

// User plus system time of the whole process, all threads included. Seconds and microseconds are
// summed apart: 2 s + 1 s and 700000 us + 600000 us give 3 + 1.3 = 4.3.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

// The references point into the registry. ServerMetrics declares registry_ before series_, so the
// registry is destroyed after them.
struct ServerMetrics::Series {
    prometheus::Gauge& players;
    prometheus::Counter& rounds;
    prometheus::Counter& kills;
    prometheus::Gauge& fixedSteps;
    prometheus::Gauge& missedSteps;
    prometheus::Gauge& cpuSeconds;
    prometheus::Gauge& cpuPerStep;
    prometheus::Gauge& bytesSent;
    prometheus::Gauge& bytesReceived;
    prometheus::Gauge& packetsSent;
    prometheus::Gauge& packetsReceived;
    prometheus::Gauge& bytesSentPerClient;
    prometheus::Gauge& bytesReceivedPerClient;
    prometheus::Gauge& packetsSentPerClient;
    prometheus::Gauge& packetsReceivedPerClient;
    // The previous sample, for the per-second figures.
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    double cpu = 0, steps = 0;
    double sent = 0, received = 0, packetsOut = 0, packetsIn = 0;
};

ServerMetrics::ServerMetrics(platform::World& world)
    : world_(world), registry_(std::make_shared<prometheus::Registry>()) {
    auto& r = *registry_;
    // The initializers are matched to the fields by position. Nearly all are gauges, so two
    // swapped lines would still compile and publish under each other's names.
    series_.reset(new Series{
        Gauge(r, "velkor_players", "Connected clients"),
        Counter(r, "velkor_rounds_total", "Rounds started"),
        Counter(r, "velkor_kills_total", "Kills"),
        // Totals the game keeps are exposed as gauges set to them (counters only add).
        Gauge(r, "velkor_fixed_steps", "Fixed simulation steps run since start"),
        Gauge(r, "velkor_missed_steps", "Fixed steps dropped because frames ran late, since start"),
        Gauge(r, "velkor_cpu_seconds", "CPU time of the process (user and system), since start"),
        Gauge(r, "velkor_cpu_seconds_per_step", "CPU time per fixed step over the last second"),
        Gauge(r, "velkor_sent_bytes", "Bytes sent since start"),
        Gauge(r, "velkor_received_bytes", "Bytes received since start"),
        Gauge(r, "velkor_sent_packets", "Packets sent since start"),
        Gauge(r, "velkor_received_packets", "Packets received since start"),
        Gauge(r, "velkor_sent_bytes_per_client_per_second", "Bytes sent per connected client, last second"),
        Gauge(r, "velkor_received_bytes_per_client_per_second",
              "Bytes received per connected client, last second"),
        Gauge(r, "velkor_sent_packets_per_client_per_second",
              "Packets sent per connected client, last second"),
        Gauge(r, "velkor_received_packets_per_client_per_second",
              "Packets received per connected client, last second"),
    });
    // Without this baseline the first CPU-per-step figure would also carry the CPU time spent
    // before the metrics existed.
    series_->cpu = CpuSeconds();
    // Rounds and kills are counted from the lines the game logs for them, the one place both are told.
    Series* s = series_.get();
    // The match is on the wording of the log: "round 3 starts: ..." counts as a round, "round 3
    // ..." without " starts: " does not. Rewording those lines in the game stops the counters
    // without any error.
    platform::Log::SetObserver([s](platform::LogLevel level, std::string_view, std::string_view text) {
        if (level != platform::LogLevel::Info) return;
        if (text.starts_with("kill: ")) s->kills.Increment();
        if (text.starts_with("round ") && text.find(" starts: ") != std::string_view::npos)
            s->rounds.Increment();
    });
}

ServerMetrics::~ServerMetrics() {
    // The observer holds a bare pointer to the Series, so it is removed here, before the members
    // are destroyed.
    platform::Log::SetObserver(nullptr);
}

std::optional<std::string> ServerMetrics::Serve(int port) {
    try {
        // One thread answers the scrapes. The constructor throws when the port cannot be opened,
        // and the catch turns that into the returned text.
        exposer_ = std::make_unique<prometheus::Exposer>(fmt::format("0.0.0.0:{}", port), 1);
    } catch (const std::exception& e) {
        return fmt::format("cannot serve metrics on TCP port {}: {}", port, e.what());
    }
    exposer_->RegisterCollectable(registry_);
    // With port 0 the system picks the port, so the real number is known only after the exposer
    // listens.
    auto ports = exposer_->GetListeningPorts();
    port_ = ports.empty() ? port : ports.front();
    return std::nullopt;
}

void ServerMetrics::Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    // Counted from now and not from the old deadline, so a long stall is followed by one sample,
    // not a burst of them.
    next_ = now + std::chrono::seconds(1);
    Sample();
}

// The step count is floored after adding 1e-6 because a quotient of doubles may land just under a
// whole number: 0.3 / 0.1 gives 2.9999999999999996, which would count as 2 steps instead of 3.
void ServerMetrics::Sample() {
    Series& s = *series_;
    const auto now = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(now - s.at).count();
    // Outside a fixed step time() is the frame clock, whose steps all ran; what real time ran ahead
    // of it was clamped away by the longest allowed frame.
    const double steps = std::floor(world_.time() / world_.fixedDeltaTime + 1e-6);
    // Real time 100.5 s against a frame clock of 100.0 s at 0.02 s per step is 25 missed steps.
    // The result is negative when the frame clock is slightly ahead, hence the clamp to 0 below.
    const double missed = std::floor((world_.realtimeSinceStartup() - world_.time()) / world_.fixedDeltaTime);
    const double cpu = CpuSeconds();
    s.fixedSteps.Set(steps);
    s.missedSteps.Set(std::max(0.0, missed));
    s.cpuSeconds.Set(cpu);
    // From 10.00 to 10.12 CPU seconds over 60 new steps gives 0.002 s per step. With no new step
    // there is nothing to divide by, and the gauge keeps its last value.
    if (steps > s.steps) s.cpuPerStep.Set((cpu - s.cpu) / (steps - s.steps));
    size_t clients = 0;
    if (auto* net = world_.Find<platform::NetworkManager>()) {
        clients = net->ConnectedClientsList().size();
        const auto t = net->transport().stats();
        const double sent = static_cast<double>(t.bytesSent), received = static_cast<double>(t.bytesReceived);
        const double out = static_cast<double>(t.packetsSent), in = static_cast<double>(t.packetsReceived);
        s.bytesSent.Set(sent);
        s.bytesReceived.Set(received);
        s.packetsSent.Set(out);
        s.packetsReceived.Set(in);
        // Divides by the measured time, since a sample comes on the first frame after the second
        // is up. With 4 clients and 1.0 s the factor is 0.25, so 40000 new bytes show as 10000 per
        // client; with no clients it is 0 and so are the rates.
        const double per = clients && wall > 0 ? 1.0 / (static_cast<double>(clients) * wall) : 0;
        s.bytesSentPerClient.Set((sent - s.sent) * per);
        s.bytesReceivedPerClient.Set((received - s.received) * per);
        s.packetsSentPerClient.Set((out - s.packetsOut) * per);
        s.packetsReceivedPerClient.Set((in - s.packetsIn) * per);
        s.sent = sent;
        s.received = received;
        s.packetsOut = out;
        s.packetsIn = in;
    }
    s.players.Set(static_cast<double>(clients));
    s.at = now;
    s.cpu = cpu;
    s.steps = steps;
}
