#pragma once
// The directory's HTTP service: the four endpoints over the server table, the expiry sweep and the
// store. `Main` is the whole velkor-directory program.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "directory/http_server.h"
#include "directory/list_store.h"
#include "directory/metrics.h"
#include "directory/options.h"
#include "directory/redis_list_store.h"
#include "directory/server_table.h"
#include "directory/store.h"

namespace directory {

class Service {
public:
    Service(Options options, LogFn log);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Reads the store and binds the port; an error text when it cannot.
    std::optional<std::string> Start();
    // The port listened on (the chosen one when the options asked for 0).
    int port() const { return port_; }
    // The metrics port; 0 without --metrics.
    int metricsPort() const { return metrics_ ? metrics_->port() : 0; }
    // Serves until Stop; then writes the store a last time.
    void Run();
    // From any thread; Run returns soon after.
    void Stop();

    ServerTable& table() { return table_; }
    std::string Describe() const { return list_ ? list_->Describe() : "not started"; }

private:
    HttpAnswer Handle(const HttpRequestIn& req);
    HttpAnswer Refuse(const HttpRequestIn& req, int status, const std::string& why);
    std::string_view EndpointOf(const HttpRequestIn& req) const;
    void Sweep();
    void Save();
    // The table changed: the sweep thread writes the store soon, so no answer waits for the disk.
    void SaveSoon();
    void Log(LogKind kind, const std::string& line) const {
        if (log_) log_(kind, line);
    }

    Options options_;
    LogFn log_;
    ServerTable table_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<ListStore> list_;
    std::unique_ptr<Metrics> metrics_;
    std::unique_ptr<HttpServer> server_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    bool saveWanted_ = false;
    std::mutex sweepMutex_;
    std::condition_variable sweepWake_;
    std::thread sweeper_;
    std::mutex saveErrorMutex_;
    std::string lastSaveError_;
};

// Steady seconds for the table, wall-clock seconds for the store.
double SteadyNow();
double WallNow();

// velkor-directory: parses the options, serves until SIGINT or SIGTERM; the process's exit code.
int Main(int argc, char** argv);

}  // namespace directory
