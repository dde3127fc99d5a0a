// GET /server/list against a real velkor-directory on loopback holding 1,000 servers, and the
// directory's memory at that size. Every request goes to 127.0.0.1; Google Benchmark bounds the run.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fstream>
#include <memory>
#include <mutex>

#include "directory/server_table.h"
#include "e2e/directory/directory_process.h"

namespace {

constexpr int kServers = 1000;

long RssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string Record(int i) {
    return R"({"id":0,"name":"Velkor 服务器 )" + std::to_string(i) + R"(","address":"","port":)" +
           std::to_string(10000 + i) + R"(,"maxPlayer":10,"currentPlayer":)" + std::to_string(i % 11) + "}";
}

// One directory for the whole run, filled once.
struct Directory {
    // Every registration comes from 127.0.0.1, past the default per-address limit.
    testing_support::DirectoryProcess process{{"--ttl", "3600", "--max-per-address", "1000"}};
    long rssEmptyKiB = 0, rssFullKiB = 0;
    size_t listBytes = 0;
    Directory() {
        rssEmptyKiB = RssKiB(process.pid());
        httplib::Client c("127.0.0.1", process.port());
        for (int i = 0; i < kServers; ++i) {
            auto r = c.Post("/velkor-support/server", Record(i), "application/json;charset=utf-8");
            if (!r || r->status != 200) throw std::runtime_error("registration failed");
        }
        auto list = c.Get("/velkor-support/server/list");
        listBytes = list ? list->body.size() : 0;
        rssFullKiB = RssKiB(process.pid());
    }
    static Directory& Get() {
        static Directory d;
        return d;
    }
};

void Report(benchmark::State& state) {
    auto& d = Directory::Get();
    state.counters["servers"] = kServers;
    state.counters["list_KiB"] = static_cast<double>(d.listBytes) / 1024;
    state.counters["rss_empty_MiB"] = static_cast<double>(d.rssEmptyKiB) / 1024;
    state.counters["rss_1000_MiB"] = static_cast<double>(d.rssFullKiB) / 1024;
    state.counters["rss_now_MiB"] = static_cast<double>(RssKiB(d.process.pid())) / 1024;
}

// Each thread keeps one connection open, as a browser that refreshes would.
void BM_ListKeepAlive(benchmark::State& state) {
    auto& d = Directory::Get();
    httplib::Client c("127.0.0.1", d.process.port());
    c.set_keep_alive(true);
    for (auto _ : state) {
        auto r = c.Get("/velkor-support/server/list");
        if (!r || r->status != 200) {
            state.SkipWithError("list request failed");
            break;
        }
        benchmark::DoNotOptimize(r->body.data());
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) Report(state);
}
BENCHMARK(BM_ListKeepAlive)->Threads(1)->Threads(4)->Threads(8)->UseRealTime()->MinTime(1.0);

// A new connection for each request.
void BM_ListNewConnection(benchmark::State& state) {
    auto& d = Directory::Get();
    for (auto _ : state) {
        httplib::Client c("127.0.0.1", d.process.port());
        auto r = c.Get("/velkor-support/server/list");
        if (!r || r->status != 200) {
            state.SkipWithError("list request failed");
            break;
        }
        benchmark::DoNotOptimize(r->body.data());
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) Report(state);
}
BENCHMARK(BM_ListNewConnection)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0);

// The table alone: the cached list answer, and the list rebuilt after a count change.
void BM_TableListJson(benchmark::State& state) {
    directory::ServerTable table(3600, nullptr);
    for (int i = 0; i < kServers; ++i)
        table.Register({.name = "Velkor 服务器", .port = 10000 + i, .maxPlayer = 10}, "127.0.0.1", 0);
    const bool rebuild = state.range(0) != 0;
    int n = 0;
    for (auto _ : state) {
        if (rebuild)
            table.Update({.id = 1, .name = "Velkor 服务器", .port = 10000, .currentPlayer = ++n % 10},
                         "127.0.0.1", 1);
        benchmark::DoNotOptimize(table.ListJson(1));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableListJson)->Arg(0)->Arg(1);

}  // namespace
