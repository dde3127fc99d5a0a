#include "directory/service.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/core/log.h"

namespace directory {

namespace {

// Set when a handler has logged its own refusal, so the access hook does not log it again.
thread_local bool t_refusalLogged = false;

std::string EscapeForPattern(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '.') out += '\\';
        out += c;
    }
    return out;
}

// The address that sent the request; IPv4 clients of an IPv6 socket appear as themselves.
std::string Source(const httplib::Request& req) {
    constexpr std::string_view kMapped = "::ffff:";
    const std::string& a = req.remote_addr;
    if (a.starts_with(kMapped) && a.find('.') != std::string::npos) return a.substr(kMapped.size());
    return a;
}

}  // namespace

double SteadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double WallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Service::Service(Options options, LogFn log)
    : options_(std::move(options)), log_(std::move(log)), table_(options_.ttl, log_) {}

Service::~Service() {
    Stop();
    if (sweeper_.joinable()) sweeper_.join();
}

std::optional<std::string> Service::Start() {
    if (!options_.store.empty()) {
        store_ = std::make_unique<Store>(options_.store);
        auto loaded = store_->Load(table_, SteadyNow(), WallNow());
        if (!loaded.ok) return loaded.message;
        Log(loaded.damaged ? LogKind::Warning : LogKind::Info, loaded.message);
    }
    server_ = std::make_unique<httplib::Server>();
    auto& s = *server_;
    // Each open connection holds a worker while it waits, so idle keep-alive connections are let go
    // soon; heartbeats of a thousand servers then need only a few workers at a time.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    s.set_keep_alive_timeout(1);
    s.set_keep_alive_max_count(1000);
    s.set_read_timeout(5);
    s.set_write_timeout(5);
    s.set_payload_max_length(ServerTable::kMaxBodyBytes);
    // Address reuse lets a restart bind at once; port sharing (the library's default too) would let a
    // second directory on the same port take half of the requests with a table of its own.
    s.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Route();
    if (options_.port == 0)
        port_ = s.bind_to_any_port(options_.bind);
    else
        port_ = s.bind_to_port(options_.bind, options_.port) ? options_.port : -1;
    if (port_ <= 0)
        return fmt::format("cannot listen on {}:{} (address in use or not available here)", options_.bind,
                           options_.port);
    return std::nullopt;
}

void Service::Refuse(const httplib::Request& req, httplib::Response& res, int status,
                     const std::string& why) {
    res.status = status;
    res.set_content(why, "text/plain");
    Log(LogKind::Warning,
        fmt::format("refused {} {} from {} ({}): {}", req.method, req.path, Source(req), status, why));
    t_refusalLogged = true;
}

void Service::Route() {
    auto& s = *server_;
    const std::string p = EscapeForPattern(options_.prefix);

    auto submission = [this](const httplib::Request& req,
                             httplib::Response& res) -> std::optional<Submission> {
        if (req.body.size() > ServerTable::kMaxBodyBytes) {
            Refuse(req, res, 413, fmt::format("body is larger than {} bytes", ServerTable::kMaxBodyBytes));
            return std::nullopt;
        }
        auto parsed = ServerTable::Parse(req.body);
        if (auto* why = std::get_if<std::string>(&parsed)) {
            Refuse(req, res, 400, *why);
            return std::nullopt;
        }
        return std::get<Submission>(parsed);
    };

    s.Post(p + "/server", [this, submission](const httplib::Request& req, httplib::Response& res) {
        auto sub = submission(req, res);
        if (!sub) return;
        int32_t id = table_.Register(*sub, Source(req), SteadyNow());
        Save();
        res.set_content(std::to_string(id), "text/plain");
    });
    s.Post(p + "/server/update", [this, submission](const httplib::Request& req, httplib::Response& res) {
        auto sub = submission(req, res);
        if (!sub) return;
        bool ok = table_.Update(*sub, Source(req), SteadyNow());
        Save();
        res.set_content(ok ? "true" : "false", "text/plain");
    });
    s.Get(p + "/server/list", [this](const httplib::Request&, httplib::Response& res) {
        auto list = table_.ListJson(SteadyNow());
        res.set_content(*list, "application/json");
    });
    s.Get(p + "/server/heartbeat/([^/]*)", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string text = req.matches[1];
        int32_t id = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            return Refuse(req, res, 400, fmt::format("server id must be a 32-bit integer, not \"{}\"", text));
        bool ok = table_.Heartbeat(id, Source(req), SteadyNow());
        res.set_content(ok ? "true" : "false", "text/plain");
    });

    s.set_exception_handler([this](const httplib::Request& req, httplib::Response& res,
                                   std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        Log(LogKind::Error, fmt::format("{} {} from {} failed: {}", req.method, req.path, Source(req), what));
        res.status = 500;
        res.set_content("internal error", "text/plain");
        t_refusalLogged = true;
    });
    s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_refusalLogged = false;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Refusals made before a handler runs (an unknown path, a body over the limit).
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (res.status >= 400 && !t_refusalLogged)
            Log(LogKind::Warning,
                fmt::format("refused {} {} from {} ({}){}", req.method, req.path, Source(req), res.status,
                            res.status == 413 ? ": body is larger than 4096 bytes" : ""));
        t_refusalLogged = false;
    });
}

void Service::Save() {
    if (!store_) return;
    auto error = store_->Save(table_, SteadyNow(), WallNow());
    std::lock_guard lock(saveErrorMutex_);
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
        sweepWake_.wait_for(lock, period);
        if (stopping_) break;
        lock.unlock();
        table_.Expire(SteadyNow());
        Save();
        lock.lock();
    }
}

void Service::Run() {
    sweeper_ = std::thread([this] { Sweep(); });
    if (!stopping_) server_->listen_after_bind();
    Stop();
    sweeper_.join();
    table_.Expire(SteadyNow());
    Save();
}

void Service::Stop() {
    {
        std::lock_guard lock(sweepMutex_);
        stopping_ = true;
    }
    sweepWake_.notify_all();
    if (server_) server_->stop();
}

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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    platform::Log log("directory");
    std::mutex logMutex;
    LogFn logFn = [&](LogKind kind, const std::string& line) {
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
    logFn(LogKind::Info, fmt::format("listening on {} (ttl {} s, {})", where, options.ttl,
                                     options.store.empty() ? "in memory" : "store " + options.store));
    // For scripts and tests that asked for any free port.
    std::printf("velkor-directory listening on %s\n", where.c_str());
    std::fflush(stdout);

    std::atomic<bool> served{false};
    std::thread signals([&] {
        while (!served) {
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
    served = true;
    signals.join();
    logFn(LogKind::Info, fmt::format("stopped with {} servers listed", service.table().size()));
    return 0;
}

}  // namespace directory
