#pragma once
// The platform log: information, warning and error lines with time and peer name, to the console,
// optionally to a file, and to a capture that tests read.
#include <fmt/format.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace platform {

enum class LogLevel { Info, Warning, Error };
// Text: "[time] [peer] [level] message" lines for people. Json: one object per line for log
// collectors, {"time":"2026-01-02T03:04:05.678Z","peer":"server","level":"info","message":"..."}.
enum class LogFormat { Text, Json };

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
public:
    explicit Log(std::string peerName);
    ~Log();

    void Write(LogLevel level, std::string_view text);
    void Info(std::string_view text) { Write(LogLevel::Info, text); }
    void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
    void Error(std::string_view text) { Write(LogLevel::Error, text); }
    // A warning written once per key for the life of this log.
    void WarningOnce(std::string_view key, std::string_view text);

    const std::string& peerName() const { return peerName_; }
    void SetPeerName(std::string name);

    // Lines are kept for tests when capture is on (the default keeps the last few thousand).
    const std::vector<LogLine>& captured() const { return captured_; }
    void ClearCaptured() { captured_.clear(); }
    // Number of captured lines that contain `text` (at `level`, or any level).
    int Count(std::string_view text) const;
    int Count(LogLevel level, std::string_view text) const;
    bool Contains(std::string_view text) const { return Count(text) > 0; }

    // Process-wide console settings: VELKOR_LOG_LEVEL (info|warning|error|off) and VELKOR_LOG_FILE.
    static void SetConsoleLevel(LogLevel level);
    static void SetConsoleEnabled(bool on);
    // Process-wide, for every log made after and before the call.
    static void SetFormat(LogFormat format);
    // Sees every line written by any log of the process (after escaping), from the writing thread:
    // for counters that follow what the log reports. One observer; an empty function removes it.
    using Observer = std::function<void(LogLevel, std::string_view peer, std::string_view text)>;
    static void SetObserver(Observer observer);

private:
    void Format();

    std::string peerName_;
    std::shared_ptr<spdlog::logger> logger_;
    std::vector<LogLine> captured_;
    std::set<std::string, std::less<>> onceKeys_;
};

// `text` as one line a terminal shows as it is: control characters (C0, DEL, C1) and bytes that are not
// UTF-8 become escapes (\n, \t, \x1b, \xff), so a peer's text can neither forge a log line nor drive
// the terminal. Everything the log writes goes through it.
std::string EscapeControl(std::string_view text);
// `text` as the inside of a JSON string (quotes, backslashes and control characters escaped).
std::string JsonEscaped(std::string_view text);

// Writes to the current world's log (or the process log when no world is current).
Log& CurrentLog();
template <typename... A>
void LogInfo(fmt::format_string<A...> f, A&&... a) {
    CurrentLog().Info(fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void LogWarning(fmt::format_string<A...> f, A&&... a) {
    CurrentLog().Warning(fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void LogError(fmt::format_string<A...> f, A&&... a) {
    CurrentLog().Error(fmt::format(f, std::forward<A>(a)...));
}

}  // namespace platform
