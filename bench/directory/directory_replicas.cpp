// Requests per second for GET /server/list and POST /server/update against real velkor-directory
// processes on loopback: the embedded list, and Redis behind one and three directories. A bounded run:
// a fixed number of client threads, each with one keep-alive connection, for a fixed time per case.
// Usage: directory_replicas [SECONDS] [THREADS] [SERVERS]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/directory/directory_process.h"
#include "e2e/directory/redis_process.h"

namespace {

using testing_support::DirectoryProcess;

std::string Record(int i, int current) {
    return R"({"id":0,"name":"Velkor 服务器 )" + std::to_string(i) + R"(","address":"","port":)" +
           std::to_string(10000 + i) + R"(,"maxPlayer":10,"currentPlayer":)" + std::to_string(current) + "}";
}

// Requests per second over all threads; threads take the directories in turn.
double Run(const std::vector<std::unique_ptr<DirectoryProcess>>& directories, bool update, double seconds,
           int threads, int servers) {
    std::atomic<long> done{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t)
        clients.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", directories[static_cast<size_t>(t) % directories.size()]->port());
            c.set_keep_alive(true);
            // As libcurl does (the game server's client): a body sent after its head is not held back.
            c.set_tcp_nodelay(true);
            long n = 0;
            while (!stop) {
                const int server = static_cast<int>((n * threads + t) % servers);
                auto r =
                    update ? c.Post("/velkor-support/server/update", Record(server, static_cast<int>(n % 10)),
                                    "application/json;charset=utf-8")
                           : c.Get("/velkor-support/server/list");
                ++n;
                if (r && r->status == 200)
                    ++done;
                else
                    ++failed;
            }
        });
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& c : clients) c.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) std::fprintf(stderr, "  %ld requests failed\n", failed.load());
    return static_cast<double>(done) / elapsed;
}

void Case(const char* label, const std::vector<std::string>& args, int replicas, double seconds, int threads,
          int servers) {
    std::vector<std::unique_ptr<DirectoryProcess>> directories;
    for (int i = 0; i < replicas; ++i) directories.push_back(std::make_unique<DirectoryProcess>(args));
    httplib::Client c("127.0.0.1", directories[0]->port());
    for (int i = 0; i < servers; ++i)
        if (auto r = c.Post("/velkor-support/server", Record(i, 0), "application/json;charset=utf-8");
            !r || r->status != 200)
            throw std::runtime_error("registration failed");
    const double list = Run(directories, false, seconds, threads, servers);
    const double update = Run(directories, true, seconds, threads, servers);
    std::printf("%-26s %9.0f list/s %9.0f update/s\n", label, list, update);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 3;
    const int threads = argc > 2 ? std::stoi(argv[2]) : 8;
    const int servers = argc > 3 ? std::stoi(argv[3]) : 100;
    std::printf("%d servers listed, %d client threads, %.1f s per figure, loopback\n", servers, threads,
                seconds);
    const std::vector<std::string> common{"--ttl", "3600", "--max-per-address", "16000"};
    Case("embedded, 1 directory", common, 1, seconds, threads, servers);
    const std::string binary = testing_support::RedisServerBinary();
    if (binary.empty()) {
        std::printf("redis-server is not installed: no Redis figures\n");
        return 0;
    }
    for (int replicas : {1, 3}) {
        // A fresh Redis for each case, so each starts from the same list.
        testing_support::RedisProcess redis(binary);
        auto args = common;
        args.insert(args.end(), {"--redis", redis.Url()});
        Case(replicas == 1 ? "Redis, 1 directory" : "Redis, 3 directories", args, replicas, seconds, threads,
             servers);
    }
    return 0;
}
