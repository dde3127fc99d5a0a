/*
 * Takes each line from Log::Write through escaping to the spdlog sinks, then to the process-wide
 * observer, then into the log's own capture. The console and file sinks are shared by every Log,
 * so console levels and the format act on the whole process. A registry of living logs lets
 * SetFormat reach those already made. CurrentLog chooses which log the free logging functions
 * write to.
 */
#include "platform/core/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/core/world.h"

namespace platform {

namespace {
constexpr size_t kCaptureLimit = 20000;

struct Sinks {
    std::shared_ptr<spdlog::sinks::sink> console;
    std::shared_ptr<spdlog::sinks::sink> file;
    Sinks() {
        console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        console->set_level(spdlog::level::info);
        // An unset or unrecognised value leaves the level at info.
        if (const char* lvl = std::getenv("VELKOR_LOG_LEVEL")) {
            if (!std::strcmp(lvl, "warning") || !std::strcmp(lvl, "warn"))
                console->set_level(spdlog::level::warn);
            if (!std::strcmp(lvl, "error")) console->set_level(spdlog::level::err);
            if (!std::strcmp(lvl, "off")) console->set_level(spdlog::level::off);
        }
        if (const char* path = std::getenv("VELKOR_LOG_FILE"); path && *path) {
            try {
                file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
            } catch (const std::exception& e) {
                // Goes straight to stderr, because a Log would need the very sinks being built
                // here. The file sink stays null and logging goes on with the console alone.
                fmt::print(stderr, "cannot open log file {}: {}\n", path, e.what());
            }
        }
    }
};
Sinks& GlobalSinks() {
    static Sinks sinks;
    return sinks;
}

std::atomic<LogFormat> gFormat{LogFormat::Text};
// Logs register here so a format chosen after they were made still reaches them.
std::mutex gLogsMutex;
// First used inside a Log constructor, so the set is complete before a static Log is, and is
// destroyed after it. That log's destructor can still erase itself.
std::set<Log*>& Logs() {
    static std::set<Log*> logs;
    return logs;
}
std::mutex gObserverMutex;
Log::Observer& TheObserver() {
    static Log::Observer observer;
    return observer;
}

// One JSON object per line; the message has already been through EscapeControl, so it is valid UTF-8.
class JsonFormatter : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        using namespace std::chrono;
        const auto since = msg.time.time_since_epoch();
        const std::time_t seconds = duration_cast<std::chrono::seconds>(since).count();
        // The part below a whole second: 1500 ms after the epoch gives seconds 1 and millis 500.
        const auto millis = duration_cast<milliseconds>(since).count() % 1000;
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        const char* level = msg.level == spdlog::level::warn  ? "warning"
                            : msg.level == spdlog::level::err ? "error"
                                                              : "info";
        // Doubled braces print as single ones. An escaped newline reaches JsonEscaped as a
        // backslash and an n; its backslash is doubled there, so a JSON reader gets those two
        // characters back and not a line break.
        fmt::format_to(
            std::back_inserter(dest),
            "{{\"time\":\"{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z\",\"peer\":\"{}\",\"level\":\"{}\","
            "\"message\":\"{}\"}}\n",
            utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis,
            JsonEscaped(std::string_view(msg.logger_name.data(), msg.logger_name.size())), level,
            JsonEscaped(std::string_view(msg.payload.data(), msg.payload.size())));
    }
    // spdlog clones the formatter to give each sink its own; there is no state to copy.
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<JsonFormatter>(); }
};

spdlog::level::level_enum ToSpd(LogLevel l) {
    switch (l) {
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Warning:
            return spdlog::level::warn;
        case LogLevel::Error:
            return spdlog::level::err;
    }
    return spdlog::level::info;
}
// Length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t Utf8Length(std::string_view s) {
    // Bytes are read as unsigned, since the shifts and comparisons below would go wrong on a
    // negative char.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    // The lead byte's high bits give the length: C3 >> 5 is 6, so two bytes. A stray continuation
    // byte such as 80 gives 0. The caller must pass at least one byte.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
    if (n == 2 && c < 0xC2) return 0;
    // E0 80 80 would be an overlong form, and ED A0 80 the surrogate U+D800.
    if (n == 3 && ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0))) return 0;
    // F4 90 80 80 would be U+110000, one past the last code point.
    if (n == 4 && ((c == 0xF0 && b(1) < 0x90) || c > 0xF4 || (c == 0xF4 && b(1) >= 0x90))) return 0;
    return n;
}
}  // namespace

std::string EscapeControl(std::string_view text) {
    std::string out;
    size_t done = 0;  // bytes of `text` already in `out`
    // Clean runs are copied in one piece when an escape interrupts them. For a, newline, b: at i =
    // 1 the "a" is copied and the escape added, done becomes 2, and the "b" follows after the
    // loop.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = Utf8Length(text.substr(i));
        // U+0080..U+009F (C2 80..C2 9F) are C1 controls, which terminals act on.
        bool control = n == 0 || (n == 1 && (c < 0x20 || c == 0x7F)) ||
                       (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        if (!control) {
            i += n;
            continue;
        }
        if (out.empty()) out.reserve(text.size() + 16);
        out.append(text.substr(done, i - done));
        // An invalid byte is escaped alone and decoding resumes at the next one; a C1 control has
        // both its bytes escaped, so C2 9B becomes \xc2\x9b.
        size_t bytes = n == 0 ? 1 : n;
        for (size_t k = 0; k < bytes; ++k) {
            const unsigned char x = static_cast<unsigned char>(text[i + k]);
            if (x == '\n')
                out += "\\n";
            else if (x == '\r')
                out += "\\r";
            else if (x == '\t')
                out += "\\t";
            else
                out += fmt::format("\\x{:02x}", x);
        }
        i += bytes;
        done = i;
    }
    // Each escape moves done past at least one byte, so 0 means nothing was escaped.
    if (done == 0) return std::string(text);
    out.append(text.substr(done));
    return out;
}

Log::Log(std::string peerName) : peerName_(std::move(peerName)) {
    auto& s = GlobalSinks();
    std::vector<spdlog::sink_ptr> sinks{s.console};
    if (s.file) sinks.push_back(s.file);
    logger_ = std::make_shared<spdlog::logger>(peerName_, sinks.begin(), sinks.end());
    logger_->set_level(spdlog::level::info);
    // Reading the format and registering happen under one lock, so a SetFormat on another thread
    // either comes first and is seen here, or finds this log in the set.
    std::lock_guard lock(gLogsMutex);
    Format();
    Logs().insert(this);
}

Log::~Log() {
    // Waits for a running SetFormat, which may be using this log.
    std::lock_guard lock(gLogsMutex);
    Logs().erase(this);
}

// Callers hold gLogsMutex. The formatter lands on the shared sinks, which works for all logs
// because the peer name comes with each message.
void Log::Format() {
    if (gFormat == LogFormat::Json)
        logger_->set_formatter(std::make_unique<JsonFormatter>());
    else
        logger_->set_pattern("[%H:%M:%S.%e] [%n] [%l] %v");
}

void Log::SetPeerName(std::string name) {
    peerName_ = std::move(name);
    auto sinks = logger_->sinks();
    // The name is fixed when a logger is made, so renaming builds a new one over the same sinks.
    // Captured lines and once-keys stay.
    logger_ = std::make_shared<spdlog::logger>(peerName_, sinks.begin(), sinks.end());
    std::lock_guard lock(gLogsMutex);
    Format();
}

void Log::SetFormat(LogFormat format) {
    std::lock_guard lock(gLogsMutex);
    gFormat = format;
    for (Log* log : Logs()) log->Format();
}

void Log::SetObserver(Observer observer) {
    std::lock_guard lock(gObserverMutex);
    TheObserver() = std::move(observer);
}

std::string JsonEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte such as C3 would be negative and pass for a control
        // character.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7F)
            out += fmt::format("\\u{:04x}", u);
        else
            out += c;
    }
    return out;
}

void Log::Write(LogLevel level, std::string_view raw) {
    const std::string text = EscapeControl(raw);
    // The text goes in as an argument, so braces in it are not read as format fields.
    logger_->log(ToSpd(level), "{}", text);
    {
        std::lock_guard lock(gObserverMutex);
        // Runs under the observer mutex, so calls never overlap. The observer must not write to a
        // log or call SetObserver: the mutex is not recursive.
        if (auto& observer = TheObserver()) observer(level, peerName_, text);
    }
    // At 20000 lines the oldest 10000 go together, which leaves 10001 after the push. Erasing from
    // the front moves all later lines, so it is done rarely.
    if (captured_.size() >= kCaptureLimit)
        captured_.erase(captured_.begin(), captured_.begin() + kCaptureLimit / 2);
    captured_.push_back({level, text});
}

void Log::WarningOnce(std::string_view key, std::string_view text) {
    // Keys are kept apart from the capture, so ClearCaptured does not let a warning repeat.
    if (onceKeys_.contains(key)) return;
    onceKeys_.emplace(key);
    Warning(text);
}

// Searches the escaped text still in the capture: a newline must be looked for as a backslash and
// an n. An empty text matches each line.
int Log::Count(std::string_view text) const {
    int n = 0;
    for (auto& l : captured_)
        if (l.text.find(text) != std::string::npos) ++n;
    return n;
}

int Log::Count(LogLevel level, std::string_view text) const {
    int n = 0;
    for (auto& l : captured_)
        if (l.level == level && l.text.find(text) != std::string::npos) ++n;
    return n;
}

void Log::SetConsoleLevel(LogLevel level) {
    GlobalSinks().console->set_level(ToSpd(level));
}
void Log::SetConsoleEnabled(bool on) {
    // Turning the console on sets info, whatever level was in force before. The file sink is not
    // affected.
    GlobalSinks().console->set_level(on ? spdlog::level::info : spdlog::level::off);
}

Log& CurrentLog() {
    if (World* w = World::CurrentOrNull()) return w->log();
    // Made on the first call without a current world, and kept until the process ends.
    static Log process("process");
    return process;
}

}  // namespace platform
