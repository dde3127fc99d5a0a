#pragma once
// The directory's HTTP/1.1 server: one thread waits on every connection at once (epoll), so a client
// that sends slowly, or not at all, holds a socket and never a worker. Each request's head and body
// must arrive within a deadline; answers are written without blocking, within a deadline of their own.
// Handlers run on that thread and must be quick (the table's operations are).
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace directory {

struct HttpRequestIn {
    std::string method;
    // Percent-decoded, without the query.
    std::string path;
    std::string body;
    // The sending address; an IPv4 client of an IPv6 socket appears as itself.
    std::string remote;
};

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
};

struct HttpLimits {
    // From a connection's first moment (or the end of its previous answer) until its request's head and
    // body have arrived; a connection that sent nothing is closed quietly, one cut short gets a 408.
    double requestSeconds = 5;
    // From an answer's first byte to its last.
    double writeSeconds = 10;
    size_t maxHeadBytes = 8192;
    size_t maxBodyBytes = 4096;
    size_t maxConnections = 1000;
    size_t maxConnectionsPerAddress = 256;
    // Requests served on one connection before it is closed.
    int maxRequestsPerConnection = 1000;
};

class HttpServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequestIn&)>;
    // Refusals made before a handler runs (a malformed head, a body over the limit, a deadline, too
    // many connections): the request as far as it was read, the status and the reason.
    using RefusalLog = std::function<void(const HttpRequestIn&, int status, const std::string& why)>;

    HttpServer(HttpLimits limits, Handler handler, RefusalLog refusals);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; the port is the chosen one when `port` is 0. An error text when it cannot.
    std::optional<std::string> Bind(const std::string& address, int port);
    int port() const { return port_; }
    // Serves until Stop.
    void Run();
    // From any thread (or a signal-waiting thread); Run returns soon after.
    void Stop();

private:
    struct Connection;
    using Clock = std::chrono::steady_clock;

    void Accept(Clock::time_point now);
    void OnReadable(Connection& c, Clock::time_point now);
    void OnWritable(Connection& c, Clock::time_point now);
    // Reads whole requests out of the buffer and answers them, one at a time.
    void Serve(Connection& c, Clock::time_point now);
    void Answer(Connection& c, int status, const std::string& body, const std::string& contentType,
                bool close, Clock::time_point now);
    void Refuse(Connection& c, const HttpRequestIn& request, int status, const std::string& why,
                Clock::time_point now);
    void Flush(Connection& c, Clock::time_point now);
    void Watch(Connection& c, bool write);
    void Close(int fd);
    void ExpireDeadlines(Clock::time_point now);
    int WaitMilliseconds(Clock::time_point now) const;
    // Whether a refusal line of the kind that comes in floods is to be left out now.
    bool Quiet(Clock::time_point now);
    std::string QuietSuffix();

    HttpLimits limits_;
    Handler handler_;
    RefusalLog refusals_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::map<int, std::unique_ptr<Connection>> connections_;
    std::map<std::string, size_t> perAddress_;
    // Deadline and connection-limit refusals are many when someone holds connections open on purpose:
    // one line now and then, with the count of those left out since the last.
    size_t quieted_ = 0;
    Clock::time_point nextLoudLine_{};
    // Kept open to be given up when descriptors run out, so a connection can still be taken and closed.
    int spareFd_ = -1;
};

}  // namespace directory
