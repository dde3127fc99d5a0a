/*
 * Launches Chromium on two pipes and turns its asynchronous messages into blocking calls. The
 * constructor spawns the process, attaches to a page and sets the size of its viewport, so the
 * object is ready for Open once it is built. Open, Evaluate and Screenshot all go through Call,
 * which sends one numbered message and reads until the reply with that number arrives. Bytes read
 * beyond that reply wait in buffer_ for the next call. Calls must therefore follow one another and
 * not overlap between threads.
 */
#pragma once
// A real headless Chromium driven over its DevTools pipe (file descriptors 3 and 4, messages ended by
// a NUL byte): open a page, evaluate script in it, take a screenshot.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// Goes through the directories of PATH in order and then /usr/bin, trying both names in each. The
// result is empty when neither is found, so a caller can tell that no browser is installed.
inline std::string ChromiumBinary() {
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        for (const char* name : {"chromium", "chromium-browser"}) {
            auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
            // An empty PATH entry, as in "/bin::/usr/bin", has end equal to start and is skipped
            // instead of being tried as a relative path.
            if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

class HeadlessBrowser {
public:
    HeadlessBrowser(const std::string& binary, int width, int height) {
        // Named by process id alone, so a test program should have one browser alive at a time; a
        // second would share the profile and lose it when the first is destroyed.
        profile_ = std::filesystem::temp_directory_path() / ("velkor-chromium-" + std::to_string(::getpid()));
        int toBrowser[2], fromBrowser[2];
        if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The browser reads commands from descriptor 3 and writes answers to 4. The pipes' own
        // descriptors are close-on-exec, so these copies are what it is left with.
        posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
        posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // No sandbox: test containers often run as root, where Chromium's sandbox will not start.
        std::vector<std::string> args{binary,
                                      "--headless",
                                      "--no-sandbox",
                                      "--disable-gpu",
                                      "--no-first-run",
                                      "--remote-debugging-pipe",
                                      "--user-data-dir=" + profile_.string(),
                                      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                      "about:blank"};
        // The pointers lead into args, which must stay unchanged until the spawn.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        // The names are from the test's side: out_ carries commands to the browser and in_ brings
        // its answers.
        out_ = toBrowser[1];
        in_ = fromBrowser[0];
        if (rc != 0) throw std::runtime_error("cannot start " + binary);
        // No session exists yet, so this call and the next ones address the browser itself and
        // pass false.
        auto targets = Call("Target.getTargets", {}, false);
        std::string target;
        for (auto& t : targets["targetInfos"])
            if (t["type"] == "page") target = t["targetId"];
        // The browser may not have opened its first page yet; one is then made.
        if (target.empty()) target = Call("Target.createTarget", {{"url", "about:blank"}}, false)["targetId"];
        // With flatten, messages for the page travel on the same pipe marked with a sessionId, not
        // wrapped inside other messages. Call adds that mark from here on.
        session_ =
            Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false)["sessionId"];
        // Headless windows have a least width; a phone's viewport is emulated instead.
        Call("Emulation.setDeviceMetricsOverride",
             {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", true}});
    }
    ~HeadlessBrowser() {
        ::close(out_);
        ::close(in_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // The browser has been waited for by now, so it no longer writes to the profile while that
        // is removed.
        std::error_code ec;
        std::filesystem::remove_all(profile_, ec);
    }

    // Opens `url` and waits for its load to finish.
    void Open(const std::string& url) {
        Call("Page.navigate", {{"url", url}});
        // Up to 200 looks 25 ms apart, so some five seconds plus the calls themselves. A page
        // still loading after that is not reported, and the caller goes on with it as it is.
        for (int i = 0; i < 200 && Evaluate("document.readyState") != "complete"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The value of a script expression (a promise is awaited).
    nlohmann::json Evaluate(const std::string& expression) {
        auto r = Call("Runtime.evaluate",
                      {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
        // A script that throws still gets an ordinary reply from the protocol, so Call does not
        // see it as an error and it has to be checked here.
        if (r.contains("exceptionDetails")) throw std::runtime_error("script failed: " + r.dump());
        // An expression that yields undefined has no "value" in its reply and comes back as a JSON
        // null.
        return r["result"].value("value", nlohmann::json());
    }
    // The page as PNG bytes.
    std::string Screenshot() {
        auto data = Call("Page.captureScreenshot", {{"format", "png"}})["data"].get<std::string>();
        return Base64Decoded(data);
    }

private:
    // Returns the "result" of the reply and throws if the browser reports an error, closes its
    // pipe or stays silent for 30 seconds.
    nlohmann::json Call(const std::string& method, nlohmann::json params, bool inSession = true) {
        nlohmann::json message{{"id", ++lastId_}, {"method", method}, {"params", std::move(params)}};
        if (inSession) message["sessionId"] = session_;
        std::string text = message.dump();
        // dump writes a NUL inside a string as an escape, so this byte is the one zero in the
        // message and marks its end.
        text.push_back('\0');
        // A pipe may take just part of a long message, so the rest is offered again.
        for (size_t sent = 0; sent < text.size();) {
            ssize_t n = ::write(out_, text.data() + sent, text.size() - sent);
            if (n <= 0) throw std::runtime_error("the browser went away");
            sent += static_cast<size_t>(n);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            // One read can bring several messages or a piece of one. Whole ones are taken off the
            // front, and an unfinished tail stays until more bytes arrive.
            for (size_t end; (end = buffer_.find('\0')) != std::string::npos;) {
                auto reply = nlohmann::json::parse(buffer_.substr(0, end), nullptr, false);
                buffer_.erase(0, end + 1);
                // Events carry no id and read as 0, which never matches because ids start at 1.
                // They are dropped here, as is a late reply to an earlier call.
                if (reply.is_object() && reply.value("id", 0) == lastId_) {
                    if (reply.contains("error"))
                        throw std::runtime_error(method + ": " + reply["error"].dump());
                    return reply["result"];
                }
            }
            if (std::chrono::steady_clock::now() > until) throw std::runtime_error(method + ": no answer");
            pollfd p{in_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[65536];
            ssize_t n = ::read(in_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("the browser went away");
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    static std::string Base64Decoded(const std::string& text) {
        // Each character adds six bits, and a byte is taken as soon as eight are there. For "TWFu"
        // the values are 19, 22, 5 and 46: after two there are 12 bits and 1238 >> 4 gives 77,
        // "M", with four bits left over; the next two complete "a" and "n".
        std::string out;
        unsigned value = 0;
        int bits = 0;
        for (char c : text) {
            int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
            // Padding and line breaks carry no bits. In "TQ==" the two letters give "M", and the
            // four bits left over are never written.
            if (v < 0) continue;
            value = (value << 6) | static_cast<unsigned>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                // Bits already written remain higher up in value; the mask cuts them off, so their
                // running out of the top does no harm.
                out.push_back(static_cast<char>((value >> bits) & 0xFF));
            }
        }
        return out;
    }

    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    int lastId_ = 0;
    std::string session_;
    std::string buffer_;
    std::filesystem::path profile_;
};

}  // namespace testing_support
