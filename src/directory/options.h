#pragma once
// The directory service's command line.
#include <string>
#include <variant>
#include <vector>

namespace directory {

struct Options {
    std::string bind = "127.0.0.1";
    // 0: any free port (the listening line says which).
    int port = 8080;
    // Path before "/server..."; game servers lower-case their -url, so it is lower case.
    std::string prefix = "/velkor-support";
    double ttl = 45;
    // Empty: in memory only.
    std::string store;
    // A Redis URL: the list lives there, shared with every directory given the same one.
    std::string redis;
    // Entries one source address may hold, and all of them (see Limits).
    size_t maxPerAddress = 512;
    size_t maxServers = 10000;
    // Seconds a connection has to send a request's head and body.
    double requestTimeout = 5;
    size_t maxConnections = 1000;
    // The Prometheus metrics port on the bind address; -1: no metrics, 0: any free port.
    int metricsPort = -1;
    // "text" or "json" (one object per line, for log collectors).
    std::string logFormat = "text";
    // Seconds between the status page's refreshes.
    int statusRefresh = 5;
    bool help = false;
};

// The options, or an error text naming the option and the value that is wrong.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);
std::string Usage();

}  // namespace directory
