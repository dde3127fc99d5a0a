/*
 * Turns the command line into an Options value, or into one error text for the user. ParseOptions
 * walks the words in pairs of option and value, and the small parsers above it accept a value only
 * when the whole text fits. The first bad word ends the parse, so a half-filled Options never
 * reaches the caller. Conflicts between options are checked once every word has been read.
 */
#include "directory/options.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "directory/redis_list_store.h"
#include "directory/server_table.h"

namespace directory {

namespace {

// True only when the whole text is a number that fits an int: "80a" stops at the "a" and is
// refused, as are "+80" and " 80". A minus sign is accepted, so callers check the range. `out` may
// already be written when this fails, as with "80a".
bool ParseInt(const std::string& s, int& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Reads into an unsigned type, for which from_chars takes no minus sign, so "-1" is refused
// instead of wrapping to a huge count. Both bounds are inclusive, and `out` is left alone on
// failure.
bool ParseCount(const std::string& s, size_t lo, size_t hi, size_t& out) {
    unsigned long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
    out = static_cast<size_t>(v);
    return true;
}

bool ParseSeconds(const std::string& s, double& out) {
    // Without this an empty text would pass as 0, since strtod would stop where it began, which is
    // also the end.
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // strtod also reads "inf" and "nan", and turns "1e999" into infinity; isfinite refuses them
    // all. A unit, as in "5s", leaves `end` short of the text's end.
    return end == s.c_str() + s.size() && std::isfinite(out);
}

// "/a/b" from "a/b/", "/a/b" or "/"; empty when the path has characters a URL path should not.
std::optional<std::string> NormalisePrefix(std::string p) {
    for (char c : p) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                  c == '~' || c == '/';
        if (!ok) return std::nullopt;
    }
    // Checked before the trimming below, so "a//" is refused rather than shortened, and at most
    // one trailing slash is left to remove.
    if (p.find("//") != std::string::npos) return std::nullopt;
    // "a/b/" becomes "/a/b/" here and "/a/b" after the trimming. "/" ends up as the empty string,
    // which is a valid result and differs from nullopt.
    if (!p.empty() && p.front() != '/') p.insert(p.begin(), '/');
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

// The defaults and limits in this text are typed by hand, so a change to one in the code has to be
// repeated here.
std::string Usage() {
    return "usage: velkor-directory [--port N] [--bind ADDRESS] [--prefix PATH] [--ttl SECONDS]\n"
           "                        [--store FILE | --redis URL] [--metrics PORT] [--log-format text|json]\n"
           "                        [--max-servers N] [--max-per-address N] [--max-connections N]\n"
           "                        [--request-timeout SECONDS]\n"
           "\n"
           "The directory that Velkor dedicated servers register with and that the game's server browser "
           "lists.\n"
           "\n"
           "  --port N         TCP port to listen on (default 8080; 0 picks a free one)\n"
           "  --bind ADDRESS   address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)\n"
           "  --prefix PATH    path before /server... (default /velkor-support; lower case, as game\n"
           "                   servers lower-case their -url)\n"
           "  --ttl SECONDS    a server not heard from for this long leaves the list (default 45)\n"
           "  --store FILE     keep the list in FILE across restarts (default: in memory only)\n"
           "  --redis URL      keep the list in Redis (redis://[[USER]:PASSWORD@]HOST[:PORT][/DB] or\n"
           "                   unix:///PATH), shared by every directory given the same URL\n"
           "  --max-servers N  most servers listed at once (default 10000, at most 16000 so the list stays\n"
           "                   under the game's 8 MiB answer limit)\n"
           "  --max-per-address N  most servers listed for one source address (default 512)\n"
           "  --max-connections N  most open connections (default 1000; also kept under the open-file "
           "limit)\n"
           "  --request-timeout SECONDS  time a connection has to send a whole request (default 5)\n"
           "  --metrics PORT   serve Prometheus metrics at http://BIND:PORT/metrics (0 picks a free port)\n"
           "  --log-format F   text (default) or json: one JSON object per line, for log collectors\n"
           "  --status-refresh SECONDS  how often the status page at PATH/ refreshes itself (default 5)\n"
           "  -h, --help       show this text\n"
           "\n"
           "Endpoints: POST PATH/server, POST PATH/server/update, GET PATH/server/list,\n"
           "GET PATH/server/heartbeat/ID, and the status page GET PATH/. SIGINT or SIGTERM stops it.\n";
}

// Expects the arguments without the program's name, since the first word is already read as an
// option. When an option is repeated, the last value wins.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            // Parsing goes on after the help flag, so a bad option later in the line still gives
            // an error instead of the help.
            o.help = true;
            continue;
        }
        // A new option needs its name here as well as a branch below. With only the branch it is
        // refused as unknown; with only the name, its value is read and silently dropped.
        bool known = a == "--port" || a == "--bind" || a == "--prefix" || a == "--ttl" || a == "--store" ||
                     a == "--max-servers" || a == "--max-per-address" || a == "--max-connections" ||
                     a == "--request-timeout" || a == "--redis" || a == "--status-refresh" ||
                     a == "--metrics" || a == "--log-format";
        if (!known) return fmt::format("unknown option: {} (see --help)", a);
        if (i + 1 >= args.size()) return fmt::format("{} needs a value", a);
        // Takes the next word whatever it looks like, and moves `i` so the loop doesn't read it as
        // an option: "--port --ttl" fails as a bad port, not as a missing value.
        const std::string& v = args[++i];
        if (a == "--port") {
            // Parsing straight into `o` is harmless on failure, because the error text is returned
            // in its place.
            if (!ParseInt(v, o.port) || o.port < 0 || o.port > 65535)
                return fmt::format("invalid value for --port: \"{}\" (expected 0..65535)", v);
        } else if (a == "--bind") {
            if (v.empty()) return std::string("invalid value for --bind: an empty address");
            o.bind = v;
        } else if (a == "--prefix") {
            auto p = NormalisePrefix(v);
            if (!p)
                return fmt::format(
                    "invalid value for --prefix: \"{}\" (expected a lower-case path of a-z, 0-9, - _ . ~ and "
                    "/)",
                    v);
            o.prefix = *p;
        } else if (a == "--ttl") {
            // The upper bound of 1e6 seconds is about eleven and a half days.
            if (!ParseSeconds(v, o.ttl) || o.ttl <= 0 || o.ttl > 1e6)
                return fmt::format("invalid value for --ttl: \"{}\" (expected seconds, more than 0)", v);
        } else if (a == "--max-servers") {
            if (!ParseCount(v, 1, Limits::kMostTotal, o.maxServers))
                return fmt::format("invalid value for --max-servers: \"{}\" (expected 1..{})", v,
                                   Limits::kMostTotal);
        } else if (a == "--max-per-address") {
            // Bounded by the same constant as --max-servers but not compared with the value given
            // there, so the order of the two options doesn't matter.
            if (!ParseCount(v, 1, Limits::kMostTotal, o.maxPerAddress))
                return fmt::format("invalid value for --max-per-address: \"{}\" (expected 1..{})", v,
                                   Limits::kMostTotal);
        } else if (a == "--max-connections") {
            if (!ParseCount(v, 1, 1000000, o.maxConnections))
                return fmt::format("invalid value for --max-connections: \"{}\" (expected 1..1000000)", v);
        } else if (a == "--request-timeout") {
            if (!ParseSeconds(v, o.requestTimeout) || o.requestTimeout <= 0 || o.requestTimeout > 3600)
                return fmt::format("invalid value for --request-timeout: \"{}\" (expected seconds, 0..3600)",
                                   v);
        } else if (a == "--metrics") {
            if (!ParseInt(v, o.metricsPort) || o.metricsPort < 0 || o.metricsPort > 65535)
                return fmt::format("invalid value for --metrics: \"{}\" (expected a port, 0..65535)", v);
        } else if (a == "--log-format") {
            if (v != "text" && v != "json")
                return fmt::format("invalid value for --log-format: \"{}\" (expected text or json)", v);
            o.logFormat = v;
        } else if (a == "--status-refresh") {
            if (!ParseInt(v, o.statusRefresh) || o.statusRefresh < 1 || o.statusRefresh > 3600)
                return fmt::format("invalid value for --status-refresh: \"{}\" (expected seconds, 1..3600)",
                                   v);
        } else if (a == "--redis") {
            // Parsed here only so a malformed URL fails at the start with the parser's own
            // message; the result is dropped and the URL is kept as text.
            auto address = ParseRedisUrl(v);
            if (auto* error = std::get_if<std::string>(&address)) return *error;
            o.redis = v;
        } else if (a == "--store") {
            // An empty name is how Options says that no store was given, so it can't also be a
            // value.
            if (v.empty()) return std::string("invalid value for --store: an empty file name");
            o.store = v;
        }
    }
    // Tested after the loop so that the conflict is found whichever of the two came first.
    if (!o.store.empty() && !o.redis.empty())
        return std::string("--store and --redis cannot be used together: Redis keeps the list itself");
    return o;
}

}  // namespace directory
