/*
 * Starts the directory binary, learns its port and gives tests the means to talk to it and to read
 * its log. The child's standard output is a pipe on which the constructor waits for the listening
 * line, while its standard error goes to a log file that Log and WaitForLog read afresh. Once
 * construction succeeds the port is known, and Url builds addresses for HttpCall from it. Stop
 * ends and reaps the child and keeps its exit code, and the destructor falls back on it for a
 * child still running. RunDirectoryToExit serves the runs that are expected to end by themselves.
 */
#pragma once
// The real velkor-directory as a child process on a free loopback port, and a blocking HTTP call that
// can send from any loopback address (libcurl binds the client socket to it).
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

struct HttpResult {
    long status = 0;
    std::string text;
    std::string error;
};

// A transport failure is not thrown: error then holds libcurl's text, and status stays 0 if no
// response arrived. Methods other than POST go out as a plain GET without the body.
inline HttpResult HttpCall(const std::string& method, const std::string& url, const std::string& body = {},
                           const std::string& source = {}) {
    HttpResult r;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Tests call this from several threads at once, where libcurl must not use signals for its
    // timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json;charset=utf-8");
    // A header with no value removes libcurl's own Expect, so a larger body is sent without
    // waiting for a 100 Continue.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (method == "POST") {
        // libcurl keeps this pointer and does not copy, so body has to live until the transfer is
        // done; the explicit size lets it hold zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    // The "host!" prefix tells libcurl that an address or host name follows, not the name of a
    // network interface.
    std::string iface = "host!" + source;
    if (!source.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, iface.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.text);
    // The plus turns the lambda into a plain function pointer, which a variadic call needs.
    // Returning anything but s * n would make libcurl abort the transfer.
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
        });
    CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) r.error = curl_easy_strerror(code);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return r;
}

// Runs velkor-directory with `args` to its end (for options that make it exit at once): exit code and
// everything it printed.
inline std::pair<int, std::string> RunDirectoryToExit(const std::vector<std::string>& args) {
    // Bounded, so a directory that does not exit fails the test instead of hanging it.
    std::string command = "timeout 10 '" VELKOR_DIRECTORY_BINARY "'";
    // The shell sees each argument in single quotes, so an argument must not contain one itself.
    for (auto& a : args) command += " '" + a + "'";
    command += " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("popen");
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = ::pclose(p);
    // When the ten seconds run out, timeout itself exits with 124, and that is the code returned.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class DirectoryProcess {
public:
    // `args` come after "--port 0"; a later --port wins.
    explicit DirectoryProcess(std::vector<std::string> args,
                              const std::string& binary = VELKOR_DIRECTORY_BINARY) {
        // The process id keeps test programs running side by side apart, and the counter does so
        // for several directories within one test.
        static int counter = 0;
        logPath_ =
            std::filesystem::temp_directory_path() /
            ("velkor-directory-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".log");
        int out[2];
        // Close-on-exec keeps both ends out of other children; a stray copy of the write end would
        // hide the end of file that tells of a dead directory. The copy dup2 makes as descriptor 1
        // does not carry the flag.
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> argv{binary, "--port", "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // These pointers lead into the strings of argv, which must not change from here until the
        // spawn.
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // Info lines are what the tests read.
        std::vector<std::string> env{"VELKOR_LOG_LEVEL=info"};
        // An inherited level is left out, so the child finds one value for the variable; 17 is the
        // length of "VELKOR_LOG_LEVEL=".
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VELKOR_LOG_LEVEL=", 17) != 0) env.emplace_back(*e);
        std::vector<char*> cenv;
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, cargv.data(), cenv.data());
        // The parent's write end is closed next. Left open, it would keep out_ from ever reaching
        // end of file after the child has died.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + binary);
        }
        out_ = out[0];
        ReadListeningLine();
    }
    ~DirectoryProcess() {
        if (pid_ > 0) Stop(SIGKILL);
        if (out_ >= 0) ::close(out_);
        std::error_code ec;
        std::filesystem::remove(logPath_, ec);
    }

    // The exit code, or -1 when it did not exit by itself within a few seconds (it is then killed).
    int Stop(int sig = SIGTERM) {
        // After the child has been reaped this just repeats the saved code, so a test may call
        // Stop and leave the destructor nothing to do.
        if (pid_ <= 0) return exitCode_;
        ::kill(pid_, sig);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        // With WNOHANG waitpid gives 0 while the child still runs, so the loop looks every 10 ms
        // and turns to SIGKILL after ten seconds.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                return exitCode_ = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A reaped id can be given to another process, so it must not be signalled again.
        pid_ = -1;
        // A death by signal also counts as -1, as after Stop(SIGKILL).
        return exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string Url(const std::string& path, const std::string& prefix = "/velkor-support") const {
        return "http://127.0.0.1:" + std::to_string(port_) + prefix + path;
    }
    // What it logged so far.
    std::string Log() const {
        std::ifstream in(logPath_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits until its log holds `text`.
    bool WaitForLog(const std::string& text, double seconds = 5) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The log is read at least once, even with a wait of zero seconds.
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    void ReadListeningLine() {
        std::string text;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const std::string marker = "listening on http://";
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{out_, POLLIN, 0};
            // Short waits let the loop notice its deadline while the child stays silent.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(out_, buf, sizeof buf);
            // End of file means the child closed its output, most likely by exiting, so there is
            // no point in waiting out the ten seconds.
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
            auto at = text.find(marker);
            if (at == std::string::npos || text.find('\n', at) == std::string::npos) continue;
            // Searching past the marker skips the colon in "http:"; stoi then stops at the first
            // character that is not a digit.
            auto colon = text.find(':', at + marker.size());
            port_ = std::stoi(text.substr(colon + 1));
            return;
        }
        // The exception leaves the constructor, so the destructor will not run; the child and the
        // pipe have to be dealt with here.
        std::string log = Log();
        Stop(SIGKILL);
        ::close(out_);
        out_ = -1;
        throw std::runtime_error("velkor-directory did not start listening: " + log);
    }

    pid_t pid_ = -1;
    // Stays open after the port is read, since a later write by the child to a pipe without a
    // reader would fail.
    int out_ = -1;
    int port_ = 0;
    int exitCode_ = -1;
    std::filesystem::path logPath_;
};

// A server's record as a game server sends it to the directory.
inline std::string Record(const std::string& name, int port, int current = 0, int id = 0, int max = 10) {
    // ordered_json keeps the fields in the order written here, where plain json would sort them by
    // name.
    return nlohmann::ordered_json{{"id", id},     {"name", name},     {"address", ""},
                                  {"port", port}, {"maxPlayer", max}, {"currentPlayer", current}}
        .dump();
}

// The directory's list (empty, and a test failure, when it does not answer 200).
inline nlohmann::json List(const DirectoryProcess& d) {
    auto r = HttpCall("GET", d.Url("/server/list"));
    // A function that returns a value cannot use ASSERT, so the failure is recorded and an empty
    // array lets the caller go on.
    EXPECT_EQ(r.status, 200) << r.error << r.text;
    return r.status == 200 ? nlohmann::json::parse(r.text) : nlohmann::json::array();
}

}  // namespace testing_support
