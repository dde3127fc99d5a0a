/*
 * A single-threaded HTTP server built on epoll. Run waits for events, accepts connections and
 * hands the bytes read to Serve, which parses whole requests, calls the handler and queues replies
 * through Answer or Refuse; Flush sends them. A connection goes from Reading to Writing and back,
 * or on to Draining when it is to be closed. Code that finds a connection finished only marks it
 * dead, and Run or ExpireDeadlines then frees it with Close, so references stay valid down the
 * call chain. Bind comes before Run, and Stop ends Run through an eventfd.
 */
#include "directory/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace directory {

namespace {

using namespace std::chrono_literals;

// How long a connection that is closed after its answer may go on sending before it is cut off: the
// rest of a refused body is read and dropped, so the peer sees the answer rather than a reset.
constexpr auto kDrainTime = 1s;
// At most one line about deadline and connection-limit refusals in this time.
constexpr auto kQuietTime = 10s;

const char* Reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // The handler may choose a status not listed here; clients go by the number, not the
            // phrase.
            return "Status";
    }
}

std::string AddressText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
        return text;
    }
    if (a.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
        // An IPv4 peer on an IPv6 socket arrives in mapped form, with its address in the last four
        // bytes. The text is also the key for counting connections per address, so such a peer
        // needs the same spelling on either kind of socket.
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
            inet_ntop(AF_INET, &in6.sin6_addr.s6_addr[12], text, sizeof text);
            return text;
        }
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        return text;
    }
    return "unknown";
}

// Changes ASCII letters only and, unlike tolower, does not depend on the locale.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decoding cannot fail: a % without two hex digits after it is kept as it stands. "/a%20b" gives
// "/a b", while "/5%" and "/%zz" come out unchanged.
std::string PercentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = 0, lo = 0;
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexDigit(s[i + 1])) >= 0 &&
            (lo = HexDigit(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Accepts what HTTP allows in a method or header name: visible ASCII without separators. A space
// is refused too, so "Host : x" is an error and not a header named Host.
bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
    }
    return true;
}

// What the head of a request says, or why it cannot be read.
struct Head {
    HttpRequestIn request;
    // Stays 0 without a Content-Length header, and the request then has no body.
    size_t contentLength = 0;
    bool keepAlive = true;
    bool expectContinue = false;
    int status = 0;  // non-zero: refused with this status
    std::string why;
};

// Expects the request line and header lines with their line ends, without the closing blank line.
// It stops at the first fault and returns what it has read so far, so a refusal can still carry
// the method and path. Headers it does not use are checked for their form only.
Head ParseHead(std::string_view text) {
    Head h;
    auto fail = [&](int status, std::string why) {
        h.status = status;
        h.why = std::move(why);
        return h;
    };
    size_t lineEnd = text.find("\r\n");
    std::string_view line = text.substr(0, lineEnd);
    text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 2);
    // Splitting at the first and the last space keeps a target with spaces inside in one piece. A
    // line with a single space has sp1 equal to sp2 and is refused.
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1)
        return fail(400, "the request line is not METHOD PATH VERSION");
    h.request.method = std::string(line.substr(0, sp1));
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (!IsToken(h.request.method)) return fail(400, "the method is not a token");
    if (target.empty() || target.front() != '/') return fail(400, "the path does not start with /");
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return fail(505, "only HTTP/1.0 and HTTP/1.1 are served");
    // HTTP/1.1 keeps the connection open unless told otherwise, HTTP/1.0 the other way round; a
    // Connection header below can change either.
    h.keepAlive = version == "HTTP/1.1";
    // The query is cut off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?c=1" gives "/a?b".
    h.request.path = PercentDecoded(target.substr(0, target.find('?')));

    bool lengthSeen = false;
    while (!text.empty()) {
        lineEnd = text.find("\r\n");
        line = text.substr(0, lineEnd);
        text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 2);
        if (line.empty()) break;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
            return fail(400, "a header line is not NAME: VALUE");
        const std::string name = Lower(line.substr(0, colon));
        const std::string_view value = TrimSpace(line.substr(colon + 1));
        if (name == "content-length") {
            size_t n = 0;
            // Nine digits always fit, so stoul cannot throw. The length decides where the next
            // request starts, hence signs, lists and two differing headers are refused; a repeated
            // header with the same number passes.
            bool digits =
                !value.empty() && value.size() <= 9 &&
                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits) n = std::stoul(std::string(value));
            if (!digits || (lengthSeen && n != h.contentLength))
                return fail(400, "Content-Length is not one decimal number");
            h.contentLength = n;
            lengthSeen = true;
        } else if (name == "transfer-encoding") {
            // A chunked body marks its own end in a form that is not parsed here, and its chunks
            // would be taken for the next request.
            return fail(411, "bodies are accepted with Content-Length only");
        } else if (name == "connection") {
            const std::string v = Lower(value);
            if (v.find("close") != std::string::npos) h.keepAlive = false;
            // Tested last, so a value naming both close and keep-alive keeps the connection open.
            if (v.find("keep-alive") != std::string::npos) h.keepAlive = true;
        } else if (name == "expect") {
            if (Lower(value) != "100-continue") return fail(400, "only Expect: 100-continue is understood");
            h.expectContinue = true;
        }
    }
    return h;
}

}  // namespace

// One accepted socket. `in` holds received bytes not yet served, perhaps several requests sent
// ahead; `out` holds the bytes to send, of which the first `outSent` are already gone.
struct HttpServer::Connection {
    enum class State { Reading, Writing, Draining };
    int fd = -1;
    std::string remote;
    State state = State::Reading;
    std::string in;
    std::string out;
    size_t outSent = 0;
    // The limit of the current state: for a request to arrive in full, for an answer to be sent or
    // for the drain to end. Arriving bytes do not extend it, so a peer that sends a byte now and
    // then gains no time.
    Clock::time_point deadline;
    bool closeAfterWrite = false;
    // Serve parses the same head again whenever more of the body arrives; this keeps it to one 100
    // Continue per request.
    bool continueSent = false;
    bool watchingWrite = false;
    // Set instead of closing at once, because callers further up still use the reference.
    bool dead = false;
    int served = 0;
};

HttpServer::HttpServer(HttpLimits limits, Handler handler, RefusalLog refusals)
    : limits_(limits), handler_(std::move(handler)), refusals_(std::move(refusals)) {
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{.events = EPOLLIN, .data = {.fd = wakeFd_}};
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
    // Held only to be given up: closing it frees one descriptor when Accept finds none left.
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

HttpServer::~HttpServer() {
    for (auto& [fd, c] : connections_) ::close(fd);
    if (listenFd_ >= 0) ::close(listenFd_);
    ::close(wakeFd_);
    ::close(epollFd_);
    if (spareFd_ >= 0) ::close(spareFd_);
}

// Returns the error text, or nothing on success. The resolved addresses are tried in order until
// one can be bound and listened on; if none can, the last error is reported.
std::optional<std::string> HttpServer::Bind(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0)
        return fmt::format("cannot listen on {}:{}: {}", address, port, ::gai_strerror(rc));
    std::string error = "no address";
    for (addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Address reuse lets a restart bind at once; port sharing is left off, so a second directory on
        // the same port fails to start instead of taking half of the requests with a table of its own.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            listenFd_ = fd;
        } else {
            // Read before close, which may overwrite errno.
            error = std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (listenFd_ < 0) return fmt::format("cannot listen on {}:{} ({})", address, port, error);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
    // Asked back from the socket, because with port 0 the system picks the number.
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    epoll_event ev{.events = EPOLLIN, .data = {.fd = listenFd_}};
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
    return std::nullopt;
}

// Only writes to the eventfd and touches no connection, so another thread can call it while Run
// waits.
void HttpServer::Stop() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void HttpServer::Run() {
    epoll_event events[64];
    for (;;) {
        int n = ::epoll_wait(epollFd_, events, 64, WaitMilliseconds(Clock::now()));
        // An interrupted wait leaves n at -1: the event loop below is skipped, but deadlines are
        // still checked.
        if (n < 0 && errno != EINTR) break;
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            // The counter is not read, so the eventfd stays readable and a Stop made before Run is
            // not lost.
            if (fd == wakeFd_) return;
            if (fd == listenFd_) {
                Accept(now);
                continue;
            }
            auto it = connections_.find(fd);
            if (it == connections_.end()) continue;
            Connection& c = *it->second;
            // Hang-ups and errors take the reading path too, where recv or send reports what
            // happened.
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) OnReadable(c, now);
            if (!c.dead && (events[i].events & EPOLLOUT)) OnWritable(c, now);
            if (c.dead) Close(fd);
        }
        ExpireDeadlines(now);
    }
}

void HttpServer::Accept(Clock::time_point now) {
    for (;;) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        int fd =
            ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spareFd_ >= 0) {
            // Out of descriptors: take the connection with the spare one and close it at once, or it
            // would wake the loop forever.
            ::close(spareFd_);
            fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) ::close(fd);
            spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (!Quiet(now)) refusals_(HttpRequestIn{}, 503, "out of file descriptors" + QuietSuffix());
            continue;
        }
        // Usually the queue is empty. After another error, level-triggered epoll reports the
        // socket again while connections wait.
        if (fd < 0) return;
        std::string remote = AddressText(from);
        std::string why;
        if (connections_.size() >= limits_.maxConnections)
            why = fmt::format("the directory has {} connections open, its most", connections_.size());
        else if (perAddress_[remote] >= limits_.maxConnectionsPerAddress)
            why = fmt::format("{} has {} connections open, the most one address may have", remote,
                              perAddress_[remote]);
        if (!why.empty()) {
            // Best effort: the answer fits in an empty socket buffer.
            const std::string answer = fmt::format(
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n"
                "Connection: close\r\n\r\n{}",
                why.size(), why);
            [[maybe_unused]] auto sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(fd);
            // Indexing the map creates a zero entry for an address without open connections; it is
            // removed so that refused peers do not fill the map.
            if (perAddress_[remote] == 0) perAddress_.erase(remote);
            if (Quiet(now)) continue;
            refusals_(HttpRequestIn{.remote = remote}, 503, why + QuietSuffix());
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->remote = remote;
        // Counted from the accept, so a peer that connects and sends nothing is closed as well.
        c->deadline = now + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(limits_.requestSeconds));
        ++perAddress_[remote];
        epoll_event ev{.events = EPOLLIN, .data = {.fd = fd}};
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
        connections_.emplace(fd, std::move(c));
    }
}

void HttpServer::OnReadable(Connection& c, Clock::time_point now) {
    // While an answer is being written nothing more is read (its socket waits for room to write), so
    // this is a hang-up or an error, which the write sees.
    if (c.state == Connection::State::Writing || !c.out.empty()) return Flush(c, now);
    // Room for the largest head and body. The size is tested before each read, so `in` can pass
    // the cap by less than one buffer.
    const size_t cap = limits_.maxHeadBytes + limits_.maxBodyBytes + 4;
    char buffer[16384];
    // A peer that sends as fast as it is read would otherwise keep the loop here; the rest waits for
    // the next turn.
    bool ended = false;
    // At most 64 × 16384 bytes, or 1 MiB, per call.
    for (int turn = 0; turn < 64; ++turn) {
        if (c.state == Connection::State::Reading && c.in.size() >= cap) break;
        ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            // While draining, bytes are read only to be dropped.
            if (c.state != Connection::State::Draining) c.in.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        ended = true;
        break;
    }
    if (c.state == Connection::State::Reading) Serve(c, now);
    if (!ended) return;
    // The peer has closed its side: what it sent in full is answered, and then the connection goes.
    if (c.state == Connection::State::Writing)
        c.closeAfterWrite = true;
    else
        c.dead = true;
}

void HttpServer::OnWritable(Connection& c, Clock::time_point now) {
    Flush(c, now);
    // Requests that were sent ahead already lie in `in` and cause no new event, so they have to be
    // picked up here.
    if (!c.dead && c.state == Connection::State::Reading) Serve(c, now);
}

// Serves the buffered requests in order until no whole one is left or an answer cannot be sent at
// once, which leaves the state at Writing and ends the loop. Only the bytes are kept between
// calls, so an unfinished request is parsed again from its start.
void HttpServer::Serve(Connection& c, Clock::time_point now) {
    while (!c.dead && c.state == Connection::State::Reading && !c.in.empty()) {
        size_t headEnd = c.in.find("\r\n\r\n");
        // The limit includes the blank line: with 8192, a head ending at byte 8192 passes and one
        // ending at 8193 is refused. If no blank line has come yet, the request may wait until the
        // buffer itself exceeds the limit.
        if (headEnd == std::string::npos || headEnd + 4 > limits_.maxHeadBytes) {
            if (c.in.size() > limits_.maxHeadBytes || headEnd != std::string::npos)
                return Refuse(c, HttpRequestIn{.remote = c.remote}, 431,
                              fmt::format("the request head is larger than {} bytes", limits_.maxHeadBytes),
                              now);
            return;
        }
        // The + 2 keeps the line end of the last header and leaves out the blank line.
        Head head = ParseHead(std::string_view(c.in).substr(0, headEnd + 2));
        head.request.remote = c.remote;
        if (head.status) return Refuse(c, head.request, head.status, head.why, now);
        // Judged by the announced length, so the refusal does not wait for the body.
        if (head.contentLength > limits_.maxBodyBytes)
            return Refuse(c, head.request, 413,
                          fmt::format("body is larger than {} bytes", limits_.maxBodyBytes), now);
        // 100 bytes before the blank line and a Content-Length of 20 make 124; bytes beyond that
        // belong to the next request.
        const size_t total = headEnd + 4 + head.contentLength;
        if (c.in.size() < total) {
            // Such a client may hold its body back until it is told to go on. The state stays
            // Reading, as the real answer is still to come.
            if (head.expectContinue && !c.continueSent) {
                c.continueSent = true;
                c.out += "HTTP/1.1 100 Continue\r\n\r\n";
                Flush(c, now);
            }
            return;
        }
        head.request.body = c.in.substr(headEnd + 4, head.contentLength);
        c.in.erase(0, total);
        HttpAnswer answer;
        try {
            answer = handler_(head.request);
        } catch (const std::exception& e) {
            // The cause goes to the refusal log, while the client gets a fixed text. The request
            // was read in full, so the connection can go on to the next one.
            refusals_(head.request, 500, std::string("the handler failed: ") + e.what());
            answer = {500, "internal error", "text/plain"};
        }
        // Counted before the test below, so with a limit of 100 the hundredth answer is the one
        // that closes.
        ++c.served;
        Answer(c, answer.status, answer.body, answer.contentType,
               !head.keepAlive || c.served >= limits_.maxRequestsPerConnection, now);
    }
}

// Appends to `out`, which may still hold an unsent 100 Continue, and tries to send at once. The
// state has to be Writing before Flush runs, since Flush tells a full answer from a 100 Continue
// by it.
void HttpServer::Answer(Connection& c, int status, const std::string& body, const std::string& contentType,
                        bool close, Clock::time_point now) {
    c.out += fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: {}\r\n\r\n",
                         status, Reason(status), contentType, body.size(), close ? "close" : "keep-alive");
    c.out += body;
    c.state = Connection::State::Writing;
    c.closeAfterWrite = close;
    c.deadline = now + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(limits_.writeSeconds));
    Flush(c, now);
}

// Reports the refusal, then sends the reason as the body and closes. Timeouts share the quiet
// period with the refusals in Accept; other statuses are reported every time.
void HttpServer::Refuse(Connection& c, const HttpRequestIn& request, int status, const std::string& why,
                        Clock::time_point now) {
    if (status == 408) {
        if (!Quiet(now)) refusals_(request, status, why + QuietSuffix());
    } else {
        refusals_(request, status, why);
    }
    // What follows in the buffer cannot be told apart from the rest of the refused request.
    c.in.clear();
    Answer(c, status, why, "text/plain", true, now);
}

// Sends what the socket will take. When it is full, EPOLLOUT leads back here and `outSent` tells
// where to go on. Once everything is out, the state decides between the next request and the
// drain.
void HttpServer::Flush(Connection& c, Clock::time_point now) {
    while (c.outSent < c.out.size()) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
        // default ends the process.
        ssize_t n = ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
        if (n > 0) {
            c.outSent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Watch(c, true);
        c.dead = true;
        return;
    }
    c.out.clear();
    c.outSent = 0;
    Watch(c, false);
    // Only a 100 Continue went out: the request is still arriving and keeps its deadline.
    if (c.state != Connection::State::Writing) return;
    // Shutting just the sending side tells the peer that the answer is complete while its
    // remaining bytes can still be read. The drain ends when the peer closes or the new deadline
    // passes.
    if (c.closeAfterWrite) {
        ::shutdown(c.fd, SHUT_WR);
        c.state = Connection::State::Draining;
        c.deadline = now + kDrainTime;
        return;
    }
    c.state = Connection::State::Reading;
    c.continueSent = false;
    // The next request gets its full time from here, which also limits how long a kept connection
    // may sit idle.
    c.deadline = now + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(limits_.requestSeconds));
}

// Waits for reading or for writing, not both. While an answer is stuck, further input stays in the
// kernel's buffer instead of growing `in`.
void HttpServer::Watch(Connection& c, bool write) {
    if (c.watchingWrite == write) return;
    c.watchingWrite = write;
    epoll_event ev{.events = static_cast<uint32_t>(write ? EPOLLOUT : EPOLLIN), .data = {.fd = c.fd}};
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &ev);
}

void HttpServer::Close(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    const std::string remote = it->second->remote;
    // Undoes the increment in Accept; dropping the entry at zero keeps the map to addresses with
    // open connections.
    if (--perAddress_[remote] == 0) perAddress_.erase(remote);
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    // The table owns the connection, so references to it end here.
    connections_.erase(it);
}

void HttpServer::ExpireDeadlines(Clock::time_point now) {
    // Close erases from the map being walked, so descriptors are collected first and closed after
    // the loop.
    std::vector<int> gone;
    for (auto& [fd, c] : connections_) {
        if (c->dead) {
            gone.push_back(fd);
            continue;
        }
        if (now < c->deadline) continue;
        // A request that arrived in part is answered with 408. That sets a new deadline, so the
        // connection stays unless sending failed.
        if (c->state == Connection::State::Reading && !c->in.empty()) {
            Refuse(*c, HttpRequestIn{.remote = c->remote}, 408,
                   fmt::format("the request did not arrive in full within {} s", limits_.requestSeconds),
                   now);
            if (!c->dead) continue;
        }
        // Idle between requests, an answer nobody reads, or the drain after a last answer.
        gone.push_back(fd);
    }
    for (int fd : gone) Close(fd);
}

// Time until the nearest deadline, at most 1 s, and 0 if one has passed. It is rounded up: with
// 0.4 ms left, rounding down would give 0 and spin the loop until the deadline came.
int HttpServer::WaitMilliseconds(Clock::time_point now) const {
    auto soonest = now + 1s;
    for (auto& [fd, c] : connections_) soonest = std::min(soonest, c->deadline);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 1000));
}

// True when a refusal should go unreported, in which case it is counted. A false answer opens a
// new quiet period: after a line at 0 s, refusals before 10 s are counted and one at 10 s is
// reported.
bool HttpServer::Quiet(Clock::time_point now) {
    if (now < nextLoudLine_) {
        ++quieted_;
        return true;
    }
    nextLoudLine_ = now + kQuietTime;
    return false;
}

// Takes the count and resets it, so it is called once per written line, after Quiet has returned
// false. Seven refusals held back give " (7 more such refusals since the last line)", none an
// empty string.
std::string HttpServer::QuietSuffix() {
    std::string suffix =
        quieted_ ? fmt::format(" ({} more such refusals since the last line)", quieted_) : "";
    quieted_ = 0;
    return suffix;
}

}  // namespace directory
