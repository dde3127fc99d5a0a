// `cmake --install` into a temporary prefix, then the installed server run as its systemd unit would
// run it: the unit's command line with the example environment file's values, from a folder that has
// nothing to do with the build, without VELKOR_ASSETS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/child_process.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A folder under the temporary directory, removed with everything in it when the test ends.
struct TempDir {
    fs::path path;
    explicit TempDir(const char* name) {
        std::string tmpl = (fs::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
        path = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Runs a shell command with its output in `log`; true on exit status 0.
bool Shell(const std::string& command, const fs::path& log) {
    return std::system((command + " >'" + log.string() + "' 2>&1").c_str()) == 0;
}

bool Install(const fs::path& prefix, const fs::path& log) {
    return Shell(std::string("'") + CMAKE_COMMAND_PATH + "' --install '" + VELKOR_BINARY_DIR +
                     "' --prefix '" + prefix.string() + "'",
                 log);
}

uint16_t FreeLoopbackPort(int type) {
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// KEY=VALUE lines as systemd reads an environment file: comments and blank lines skipped, one pair of
// double quotes around a value removed.
std::map<std::string, std::string> ReadEnvironmentFile(const fs::path& file) {
    std::map<std::string, std::string> env;
    std::istringstream in(ReadFile(file));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        env[line.substr(0, eq)] = value;
    }
    return env;
}

// The unit's ExecStart= with variables expanded as systemd does: "${NAME}" is one argument, "$NAME" is
// split on white space.
std::vector<std::string> ExecStart(const std::string& unit, const std::map<std::string, std::string>& env) {
    std::istringstream lines(unit);
    std::string line;
    while (std::getline(lines, line) && line.rfind("ExecStart=", 0) != 0) {
    }
    std::vector<std::string> argv;
    std::istringstream words(line.substr(std::string("ExecStart=").size()));
    for (std::string word; words >> word;) {
        auto lookup = [&](const std::string& name) {
            auto it = env.find(name);
            return it == env.end() ? std::string() : it->second;
        };
        if (word.rfind("${", 0) == 0 && word.back() == '}') {
            argv.push_back(lookup(word.substr(2, word.size() - 3)));
        } else if (word[0] == '$') {
            std::istringstream split(lookup(word.substr(1)));
            for (std::string part; split >> part;) argv.push_back(part);
        } else {
            argv.push_back(word);
        }
    }
    return argv;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(prefix_.path.empty());
        ASSERT_TRUE(Install(prefix_.path, log_)) << ReadFile(log_);
    }
    fs::path Unit() const { return prefix_.path / "lib/systemd/system/velkor-server.service"; }
    fs::path EnvironmentFile() const { return prefix_.path / "etc/velkor/velkor-server.env"; }

    TempDir prefix_{"velkor-prefix"};
    fs::path log_ = prefix_.path / "install.log";
};

TEST_F(InstallTest, InstalledServerFindsItsAssetsFromAnyFolder) {
    for (const char* binary : {"velkor-server", "velkor-directory", "velkor-bot", "velkor-sim"})
        EXPECT_TRUE(fs::is_regular_file(prefix_.path / "bin" / binary)) << binary;
    EXPECT_TRUE(fs::is_regular_file(prefix_.path / "share/velkor/assets/scenes/retake.json"));
    ASSERT_TRUE(fs::is_regular_file(Unit()));
    ASSERT_TRUE(fs::is_regular_file(EnvironmentFile()));

    const std::string unit = ReadFile(Unit());
    EXPECT_NE(unit.find("EnvironmentFile=" + EnvironmentFile().string() + "\n"), std::string::npos) << unit;
    auto env = ReadEnvironmentFile(EnvironmentFile());
    for (const char* key : {"VELKOR_PORT", "VELKOR_NAME", "VELKOR_MAX", "VELKOR_MIN", "VELKOR_MODE",
                            "VELKOR_MAP", "VELKOR_URL"})
        EXPECT_FALSE(env[key].empty()) << key;
    // What an operator edits: a free port, and a directory address where nothing answers.
    const uint16_t port = FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_NE(port, 0);
    env["VELKOR_PORT"] = std::to_string(port);
    env["VELKOR_URL"] = "127.0.0.1:" + std::to_string(FreeLoopbackPort(SOCK_STREAM)) + "/velkor-support";
    std::vector<std::string> argv = ExecStart(unit, env);
    ASSERT_FALSE(argv.empty()) << unit;
    EXPECT_EQ(argv[0], (prefix_.path / "bin/velkor-server").string());

    // The process sees the environment file's variables, as under systemd, and nothing pointing at the
    // source tree; it runs from a folder outside both the build and the prefix.
    ::unsetenv("VELKOR_ASSETS");
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    TempDir elsewhere("velkor-cwd");
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.path);
    e2e::ChildProcess server(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
    fs::current_path(before);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.WaitFor("server start on port:" + std::to_string(port), 20)) << server.Output();
    EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(InstallTest, ReinstallKeepsTheOperatorsEnvironmentFile) {
    { std::ofstream(EnvironmentFile(), std::ios::app) << "VELKOR_SERVER_ARGS=-stats 60\n"; }
    const std::string edited = ReadFile(EnvironmentFile());
    ASSERT_TRUE(Install(prefix_.path, log_)) << ReadFile(log_);
    EXPECT_EQ(ReadFile(EnvironmentFile()), edited);
    // The pristine example stays next to the assets for comparison.
    EXPECT_NE(ReadFile(prefix_.path / "share/velkor/velkor-server.env"), edited);
}

TEST_F(InstallTest, UnitFilePassesSystemdAnalyzeVerify) {
    if (std::string(SYSTEMD_ANALYZE).empty() || !fs::exists(SYSTEMD_ANALYZE))
        GTEST_SKIP() << "systemd-analyze is not installed";
    const fs::path out = prefix_.path / "verify.log";
    EXPECT_TRUE(Shell(std::string("'") + SYSTEMD_ANALYZE + "' verify '" + Unit().string() + "'", out))
        << ReadFile(out);
    // verify reports most unit-file mistakes as warnings with exit status 0.
    EXPECT_EQ(ReadFile(out), "");
}

}  // namespace
