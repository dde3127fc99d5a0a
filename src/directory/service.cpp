/*
 * Joins the HTTP server, the list backend, the optional file store and the metrics into one
 * process. Start has to succeed before Run, which serves requests on the calling thread while a
 * sweeper thread expires entries and writes the store. Requests change the list and only ask for a
 * save, so no answer waits for the disk. Stop sets a flag, wakes the sweeper and stops the server,
 * after which Run joins the sweeper and saves once more. Main reads the options, hands stop
 * signals to a thread of their own and drives the service through these steps.
 */
#include "directory/service.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#include "directory/status_page.h"
#include "platform/core/log.h"

namespace directory {

// For ages and timeouts: a change of the system time does not move it.
double SteadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// For times that must keep their meaning after a restart, as in the store.
double WallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Service::Service(Options options, LogFn log)
    : options_(std::move(options)),
      log_(std::move(log)),
      table_(options_.ttl, log_, Limits{options_.maxPerAddress, options_.maxServers}) {}

Service::~Service() {
    Stop();
    // Run joins the sweeper itself; this covers a Run left by an exception, since destroying a
    // joinable thread ends the process.
    if (sweeper_.joinable()) sweeper_.join();
}

// Returns the reason when the service cannot run. The store is loaded before the port is bound, so
// the first client already sees the restored servers.
std::optional<std::string> Service::Start() {
    if (!options_.redis.empty()) {
        auto address = ParseRedisUrl(options_.redis);
        if (auto* error = std::get_if<std::string>(&address)) return *error;
        auto redis =
            std::make_unique<RedisListStore>(std::get<RedisAddress>(address), options_.ttl,
                                             Limits{options_.maxPerAddress, options_.maxServers}, log_);
        if (auto error = redis->Connect()) return *error;
        // The store takes its place only once connected, so a failed connection returns with list_
        // unset.
        list_ = std::move(redis);
    } else {
        list_ = std::make_unique<TableListStore>(
            table_, options_.store.empty() ? "in memory" : "store " + options_.store);
    }
    if (!options_.store.empty()) {
        store_ = std::make_unique<Store>(options_.store);
        auto loaded = store_->Load(table_, SteadyNow(), WallNow());
        // A load that is not ok ends the start, while one that is merely damaged goes on with a
        // warning.
        if (!loaded.ok) return loaded.message;
        Log(loaded.damaged ? LogKind::Warning : LogKind::Info, loaded.message);
    }
    HttpLimits limits;
    limits.requestSeconds = options_.requestTimeout;
    limits.maxBodyBytes = ServerTable::kMaxBodyBytes;
    limits.maxConnections = options_.maxConnections;
    // Connections past the descriptors this process may open would fail in accept instead of getting
    // an answer; keep some for the store and the log.
    rlimit files{};
    // A soft limit of 1024 descriptors allows at most 992 connections. The test for more than 64
    // means the subtraction always leaves at least 33.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur > 64)
        limits.maxConnections = std::min<size_t>(limits.maxConnections, files.rlim_cur - 32);
    // One address can never be allowed more than the whole server accepts.
    limits.maxConnectionsPerAddress = std::min(limits.maxConnectionsPerAddress, limits.maxConnections);
    server_ = std::make_unique<HttpServer>(
        limits,
        [this](const HttpRequestIn& req) {
            // Without metrics the request skips both clock reads.
            if (!metrics_) return Handle(req);
            const auto start = std::chrono::steady_clock::now();
            HttpAnswer answer = Handle(req);
            metrics_->Request(
                EndpointOf(req), answer.status,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            return answer;
        },
        [this](const HttpRequestIn& req, int status, const std::string& why) {
            // With an empty method there is no method or path to print, so the line speaks of a
            // connection.
            if (req.method.empty())
                Log(LogKind::Warning,
                    fmt::format("refused a connection from {} ({}): {}",
                                req.remote.empty() ? "an unknown address" : req.remote, status, why));
            else
                Log(LogKind::Warning, fmt::format("refused {} {} from {} ({}): {}", req.method, req.path,
                                                  req.remote, status, why));
        });
    // The hint is added only for a fixed port; port 0 asks for any free one, so a clash is not the
    // likely cause.
    if (auto error = server_->Bind(options_.bind, options_.port))
        return *error + (options_.port ? " - address in use or not available here" : "");
    // Read back from the server, because with port 0 the system picks the number.
    port_ = server_->port();
    if (options_.metricsPort >= 0) {
        metrics_ = std::make_unique<Metrics>();
        if (auto error = metrics_->Serve(options_.bind, options_.metricsPort)) return *error;
    }
    return std::nullopt;
}

// Maps a path to one of a few fixed labels, so paths made up by clients cannot grow the set of
// metrics. The method is ignored: with prefix /dir, both GET and POST on /dir/server count as
// "register", and every heartbeat id shares one label.
std::string_view Service::EndpointOf(const HttpRequestIn& req) const {
    const std::string& p = options_.prefix;
    std::string_view path = req.path;
    if (path == p || path == p + "/" || (p.empty() && path == "/")) return "status";
    if (!path.starts_with(p)) return "other";
    path.remove_prefix(p.size());
    if (path == "/server") return "register";
    if (path == "/server/update") return "update";
    if (path == "/server/list") return "list";
    if (path.starts_with("/server/heartbeat/")) return "heartbeat";
    return "other";
}

HttpAnswer Service::Refuse(const HttpRequestIn& req, int status, const std::string& why) {
    Log(LogKind::Warning,
        fmt::format("refused {} {} from {} ({}): {}", req.method, req.path, req.remote, status, why));
    return {status, why, "text/plain"};
}

// Tries the status page first, then strips the prefix and matches method and path together. A
// known path with the wrong method therefore ends in the 404 at the bottom.
HttpAnswer Service::Handle(const HttpRequestIn& req) {
    const std::string& p = options_.prefix;
    std::string_view path = req.path;
    if (req.method == "GET" && (path == p || path == p + "/" || (p.empty() && path == "/"))) {
        Refusal refused;
        const double at = SteadyNow();
        auto entries = list_->Entries(at, refused);
        if (!entries) return {refused.status, refused.why, "text/plain; charset=utf-8"};
        return {200, RenderStatusPage(*entries, at, options_.statusRefresh), "text/html; charset=utf-8"};
    }
    if (!path.starts_with(p + "/server")) return Refuse(req, 404, "no such endpoint");
    path.remove_prefix(p.size());
    // One time is used for the whole request.
    const double now = SteadyNow();
    // Returns the finished 400 answer when the body is bad, or nothing after filling `out`, so
    // callers may dereference `out` only when no answer came back.
    auto submission = [&](std::optional<Submission>& out) -> std::optional<HttpAnswer> {
        auto parsed = ServerTable::Parse(req.body);
        if (auto* why = std::get_if<std::string>(&parsed)) return Refuse(req, 400, *why);
        out = std::get<Submission>(parsed);
        return std::nullopt;
    };
    if (req.method == "POST" && path == "/server") {
        std::optional<Submission> sub;
        if (auto refused = submission(sub)) return *refused;
        Refusal full;
        int32_t id = list_->Register(*sub, req.remote, now, full);
        // Zero is the refusal value and never a new id; the status and text then come from `full`.
        if (id == 0) return {full.status, full.why, "text/plain"};
        SaveSoon();
        return {200, std::to_string(id), "text/plain"};
    }
    if (req.method == "POST" && path == "/server/update") {
        std::optional<Submission> sub;
        if (auto refused = submission(sub)) return *refused;
        Refusal full;
        if (!list_->Update(*sub, req.remote, now, full)) return {full.status, full.why, "text/plain"};
        SaveSoon();
        return {200, "true", "text/plain"};
    }
    if (req.method == "GET" && path == "/server/list") {
        Refusal refused;
        auto list = list_->ListJson(now, refused);
        if (!list) return {refused.status, refused.why, "text/plain"};
        return {200, *list, "application/json"};
    }
    constexpr std::string_view kBeat = "/server/heartbeat/";
    // A further slash after the id, as in /server/heartbeat/7/x, does not match and gets the 404.
    if (req.method == "GET" && path.starts_with(kBeat) &&
        path.find('/', kBeat.size()) == std::string_view::npos) {
        const std::string_view text = path.substr(kBeat.size());
        int32_t id = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        // from_chars stops at the first character that does not fit, so the end is compared too:
        // "7x" stops early, "2147483648" is out of range, and both get 400.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            return Refuse(req, 400, fmt::format("server id must be a 32-bit integer, not \"{}\"", text));
        Refusal refused;
        auto ok = list_->Heartbeat(id, req.remote, now, refused);
        // No value means the list could not be asked, while a value of false means the sender has
        // no such entry; that is still a 200, with "false" as its text.
        if (!ok) return {refused.status, refused.why, "text/plain"};
        return {200, *ok ? "true" : "false", "text/plain"};
    }
    return Refuse(req, 404, "no such endpoint");
}

void Service::SaveSoon() {
    if (!store_) return;
    {
        // Setting the flag under the mutex keeps it from falling between the sweeper's test and
        // its wait, where the wake-up would be lost. Requests that arrive close together share one
        // save.
        std::lock_guard lock(sweepMutex_);
        saveWanted_ = true;
    }
    sweepWake_.notify_all();
}

// Called by the sweeper and, once that is joined, by Run, so two saves do not overlap.
void Service::Save() {
    if (!store_) return;
    auto error = store_->Save(table_, SteadyNow(), WallNow());
    std::lock_guard lock(saveErrorMutex_);
    // A store that keeps failing with the same text is logged once, not on each sweep. A different
    // error is logged again, and so is the first success after a failure.
    if (error && *error != lastSaveError_) Log(LogKind::Error, *error + "; the list is kept in memory");
    if (!error && !lastSaveError_.empty())
        Log(LogKind::Info, "store " + store_->path().string() + " written again");
    lastSaveError_ = error ? *error : std::string();
}

void Service::Sweep() {
    // Expiries show in the list at once either way; the sweep logs them and writes heartbeats to the store.
    const auto period = std::chrono::duration<double>(std::clamp(options_.ttl / 4, 0.05, 1.0));
    std::unique_lock lock(sweepMutex_);
    while (!stopping_) {
        // Also returns when the period runs out with no flag set, which is how heartbeats, which
        // ask for no save, reach the store.
        sweepWake_.wait_for(lock, period, [this] { return stopping_ || saveWanted_; });
        if (stopping_) break;
        // Cleared before the save starts, so a change made during it sets the flag again and gets
        // a round of its own.
        saveWanted_ = false;
        // Released during the slow work, or SaveSoon and Stop would block request threads and
        // shutdown.
        lock.unlock();
        list_->Expire(SteadyNow());
        Save();
        if (metrics_) {
            Refusal refused;
            if (auto entries = list_->Entries(SteadyNow(), refused)) metrics_->Listed(entries->size());
        }
        lock.lock();
    }
}

void Service::Run() {
    sweeper_ = std::thread([this] { Sweep(); });
    if (!stopping_) server_->Run();
    // The server loop may end without a call to Stop; the sweeper must still be told, or the join
    // below would wait forever.
    Stop();
    sweeper_.join();
    // The sweeper leaves without saving when it is stopped, so the last changes are written here.
    list_->Expire(SteadyNow());
    Save();
}

// May be called repeatedly and from other threads, as the signal thread and the destructor do.
void Service::Stop() {
    {
        std::lock_guard lock(sweepMutex_);
        stopping_ = true;
    }
    sweepWake_.notify_all();
    // Null when Start failed before it made the server.
    if (server_) server_->Stop();
}

// Exits with 2 for bad options, 1 when the service cannot start and 0 after a normal stop or the
// help text.
int Main(int argc, char** argv) {
    auto parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "velkor-directory: %s\n", error->c_str());
        return 2;
    }
    const Options options = std::get<Options>(parsed);
    if (options.help) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }

    // Stop signals are taken by one thread with sigwait, so every other thread runs undisturbed.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before any thread is started: threads inherit the mask, and one without it could
    // take the signal and end the process before sigtimedwait sees it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (options.logFormat == "json") platform::Log::SetFormat(platform::LogFormat::Json);
    platform::Log log("directory");
    std::mutex logMutex;
    LogFn logFn = [&](LogKind kind, const std::string& line) {
        // Lines come from request threads, the sweeper and the signal thread, so they are written
        // one at a time.
        std::lock_guard lock(logMutex);
        if (kind == LogKind::Info) log.Info(line);
        if (kind == LogKind::Warning) log.Warning(line);
        if (kind == LogKind::Error) log.Error(line);
    };

    Service service(options, logFn);
    if (auto error = service.Start()) {
        logFn(LogKind::Error, *error);
        std::fprintf(stderr, "velkor-directory: %s\n", error->c_str());
        return 1;
    }
    const std::string where = fmt::format("http://{}:{}{}", options.bind, service.port(), options.prefix);
    logFn(LogKind::Info,
          fmt::format("listening on {} (ttl {} s, {})", where, options.ttl, service.Describe()));
    if (service.metricsPort())
        logFn(LogKind::Info,
              fmt::format("metrics on http://{}:{}/metrics", options.bind, service.metricsPort()));
    // For scripts and tests that asked for any free port.
    std::printf("velkor-directory listening on %s\n", where.c_str());
    // Output to a pipe is buffered, and a script waiting for this line would not see it without
    // the flush.
    std::fflush(stdout);

    std::atomic<bool> served{false};
    std::thread signals([&] {
        while (!served) {
            // Wakes every 200 ms to look at `served`, so the thread also ends when Run returns
            // without a signal.
            timespec wait{0, 200'000'000};
            int sig = sigtimedwait(&stopSignals, nullptr, &wait);
            if (sig <= 0) continue;
            logFn(LogKind::Info, fmt::format("stopping on {}", sig == SIGINT ? "SIGINT" : "SIGTERM"));
            // A stop that lands before the server loop has started is repeated until it takes.
            while (!served) {
                service.Stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    });
    service.Run();
    // Must be set before the join, since both loops of the signal thread end only on this flag.
    served = true;
    signals.join();
    if (options.redis.empty())
        logFn(LogKind::Info, fmt::format("stopped with {} servers listed", service.table().size()));
    else
        logFn(LogKind::Info, "stopped; the list stays in " + service.Describe());
    return 0;
}

}  // namespace directory
