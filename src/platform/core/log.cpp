#include "platform/core/log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <cstring>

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
                fmt::print(stderr, "cannot open log file {}: {}\n", path, e.what());
            }
        }
    }
};
Sinks& GlobalSinks() {
    static Sinks sinks;
    return sinks;
}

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
}  // namespace

Log::Log(std::string peerName) : peerName_(std::move(peerName)) {
    auto& s = GlobalSinks();
    std::vector<spdlog::sink_ptr> sinks{s.console};
    if (s.file) sinks.push_back(s.file);
    logger_ = std::make_shared<spdlog::logger>(peerName_, sinks.begin(), sinks.end());
    logger_->set_pattern("[%H:%M:%S.%e] [%n] [%l] %v");
    logger_->set_level(spdlog::level::info);
}

Log::~Log() = default;

void Log::SetPeerName(std::string name) {
    peerName_ = std::move(name);
    auto sinks = logger_->sinks();
    logger_ = std::make_shared<spdlog::logger>(peerName_, sinks.begin(), sinks.end());
    logger_->set_pattern("[%H:%M:%S.%e] [%n] [%l] %v");
}

void Log::Write(LogLevel level, std::string_view text) {
    logger_->log(ToSpd(level), "{}", text);
    if (captured_.size() >= kCaptureLimit)
        captured_.erase(captured_.begin(), captured_.begin() + kCaptureLimit / 2);
    captured_.push_back({level, std::string(text)});
}

void Log::WarningOnce(std::string_view key, std::string_view text) {
    if (onceKeys_.contains(key)) return;
    onceKeys_.emplace(key);
    Warning(text);
}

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
    GlobalSinks().console->set_level(on ? spdlog::level::info : spdlog::level::off);
}

Log& CurrentLog() {
    if (World* w = World::CurrentOrNull()) return w->log();
    static Log process("process");
    return process;
}

}  // namespace platform
