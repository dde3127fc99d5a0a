// The directory for collectors: request counts and latencies scraped in Prometheus' text format, and
// a log of one JSON object per line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "directory_process.h"

using testing_support::DirectoryProcess;
using testing_support::HttpCall;
using testing_support::Record;

namespace {

// The value of the sample whose line starts with `series` (name and labels as written), or -1.
double Sample(const std::string& scrape, const std::string& series) {
    std::istringstream in(scrape);
    // The space added to the series makes the name match whole: "velkor_directory_servers" finds
    // the line "velkor_directory_servers 2" and gives 2, but passes over a longer name that merely
    // begins the same way.
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(series + " ")) return std::stod(line.substr(series.size() + 1));
    // A missing series gives -1, which no expected value below equals, so it fails its check
    // instead of passing as a zero count.
    return -1;
}

TEST(DirectoryMetrics, RequestsAreCountedByEndpointAndStatusAndTimedAndTheLogIsJsonLines) {
    // Port 0 leaves the choice of the metrics port to the system, so the real one has to be read
    // back from the log.
    DirectoryProcess d({"--metrics", "0", "--log-format", "json", "--ttl", "1"});
    ASSERT_TRUE(d.WaitForLog("/metrics"));
    std::smatch m;
    const std::string log = d.Log();
    // The matches in m point into log, which is why the text is kept in a named string that
    // outlives them.
    ASSERT_TRUE(std::regex_search(log, m, std::regex("metrics on http://127.0.0.1:(\\d+)/metrics"))) << log;
    const std::string metrics = "http://127.0.0.1:" + std::string(m[1]) + "/metrics";

    // The numbers in the table below follow from exactly these seven requests: three go to the
    // register endpoint, two of them accepted and one refused with 400. A request added here
    // changes them.
    HttpCall("POST", d.Url("/server"), Record("one", 5555));
    HttpCall("POST", d.Url("/server"), Record("two", 5556));
    HttpCall("POST", d.Url("/server"), "not json");
    HttpCall("GET", d.Url("/server/list"));
    HttpCall("GET", d.Url("/server/heartbeat/99"));
    HttpCall("GET", d.Url("/"));
    HttpCall("GET", d.Url("/nothing"));
    // The listed count is taken by the sweep.
    std::string scrape;
    // About two seconds of tries. Running out is not reported here; the last scrape then fails the
    // velkor_directory_servers case.
    for (int i = 0; i < 100; ++i) {
        scrape = HttpCall("GET", metrics).text;
        if (Sample(scrape, "velkor_directory_servers") == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    struct Case {
        const char* series;
        double value;
    };
    const Case cases[] = {
        {R"(velkor_directory_requests_total{endpoint="register",status="200"})", 2},
        {R"(velkor_directory_requests_total{endpoint="register",status="400"})", 1},
        {R"(velkor_directory_requests_total{endpoint="list",status="200"})", 1},
        {R"(velkor_directory_requests_total{endpoint="heartbeat",status="200"})", 1},
        {R"(velkor_directory_requests_total{endpoint="status",status="200"})", 1},
        {R"(velkor_directory_requests_total{endpoint="other",status="404"})", 1},
        {R"(velkor_directory_request_seconds_count{endpoint="register"})", 3},
        {R"(velkor_directory_request_seconds_bucket{endpoint="list",le="+Inf"})", 1},
        {"velkor_directory_servers", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(Sample(scrape, c.series), c.value) << c.series << "\n" << scrape;
    EXPECT_GT(Sample(scrape, R"(velkor_directory_request_seconds_sum{endpoint="register"})"), 0);

    // Stopped before the log is read, so that no line is still being written when it is parsed.
    EXPECT_EQ(d.Stop(), 0);
    std::istringstream lines(d.Log());
    int read = 0;
    for (std::string line; std::getline(lines, line); ++read) {
        // With exceptions off a bad line parses to a discarded value, so the assertion can print
        // that line.
        auto j = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(j.is_object()) << line;
        EXPECT_EQ(j["peer"], "directory");
        EXPECT_TRUE(j["message"].is_string()) << line;
    }
    // Keeps an empty log from passing the loop unchecked.
    EXPECT_GT(read, 3);
}

}  // namespace
