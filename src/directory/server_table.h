#pragma once
// The directory's list of running game servers: who registered what from which address, when each was
// last heard from, and the rules that keep one server's entry out of another's hands. Thread-safe: the
// HTTP service calls it from its worker threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace directory {

// What a game server sends: its record as JSON. `id` is the id the server believes it has.
struct Submission {
    int32_t id = 0;
    std::string name;
    int32_t port = 0;
    int32_t maxPlayer = 0;
    int32_t currentPlayer = 0;
};

struct Entry {
    int32_t id = 0;
    std::string name;
    // The source address it registered from: it owns the entry and is what clients connect to.
    std::string address;
    int32_t port = 0;
    int32_t maxPlayer = 0;
    int32_t currentPlayer = 0;
    // The id the server uses when it differs from `id`: an entry made by an update carries the id the
    // server sent (2 after a failed registration), so its heartbeats still find it.
    int32_t claimedId = 0;
    // Steady-clock seconds.
    double lastSeen = 0;
    // This entry's element of the list answer, kept up to date by the table.
    std::string listJson;
};

enum class LogKind { Info, Warning, Error };

// A request the table does not carry out: the HTTP status of the answer and the reason its text gives.
struct Refusal {
    int status = 0;
    std::string why;
};

// How many entries one source address, and the whole directory, may hold. The total keeps the list
// answer well under the game client's 8 MiB answer limit (an entry is at most about 430 bytes).
struct Limits {
    size_t perAddress = 512;
    size_t total = 10000;
    static constexpr size_t kMostTotal = 16000;
};
using LogFn = std::function<void(LogKind, const std::string&)>;

class ServerTable {
public:
    static constexpr size_t kMaxBodyBytes = 4096;
    static constexpr size_t kMaxNameChars = 64;
    // A game server uses id 2 until its registration is answered, so the directory never gives it out.
    static constexpr int32_t kUnregisteredId = 2;

    ServerTable(double ttlSeconds, LogFn log, Limits limits = {});

    // Reads a record sent by a game server; an error text (for a 400 answer) when it breaks the rules.
    static std::variant<Submission, std::string> Parse(std::string_view body);

    // POST /server: the id of the entry for (source, port), made now or refreshed when it exists; 0
    // when a new entry would pass a limit (`refused` then says which).
    int32_t Register(const Submission& s, const std::string& source, double now, Refusal* refused = nullptr);
    // POST /server/update: true when the sender's entry for (source, port) was updated or made; false
    // when a new entry would pass a limit.
    bool Update(const Submission& s, const std::string& source, double now, Refusal* refused = nullptr);
    // GET /server/heartbeat/{id}: true when an entry of `source` known by `id` was refreshed.
    bool Heartbeat(int32_t id, const std::string& source, double now);
    // Removes (and logs) entries not heard from for the TTL; true when any went.
    bool Expire(double now);
    // GET /server/list: the JSON array of live entries in id order; rebuilt only when it changed.
    std::shared_ptr<const std::string> ListJson(double now);

    std::vector<Entry> entries() const;
    size_t size() const;
    double ttl() const { return ttl_; }
    // Counts every change; `listVersion` only those that show in the list (heartbeats do not).
    uint64_t generation() const;

    // The store's form: entries with their last-seen time on the wall clock.
    nlohmann::ordered_json Snapshot(double now, double wallNow, uint64_t* generation = nullptr) const;
    // Replaces the table from a snapshot; an error text (and no change) when it does not read.
    std::optional<std::string> Restore(const nlohmann::ordered_json& snapshot, double now, double wallNow);

private:
    Entry* FindByEndpoint(const std::string& address, int32_t port);
    Entry* FindById(int32_t id);
    static void Render(Entry& e);
    Entry& Add(const Submission& s, const std::string& source, double now, int32_t claimedId);
    std::optional<Refusal> RoomFor(const std::string& source) const;
    int32_t NextId();
    bool ExpireLocked(double now);
    void Changed(bool listChanged);
    void Log(LogKind kind, const std::string& line) const;

    const double ttl_;
    LogFn log_;
    const Limits limits_;
    mutable std::mutex mutex_;
    // In id order, which is registration order.
    std::vector<Entry> entries_;
    int32_t nextId_ = 1;
    uint64_t generation_ = 0;
    uint64_t listVersion_ = 0;
    uint64_t cachedVersion_ = ~uint64_t{0};
    std::shared_ptr<const std::string> cachedList_;
    // No entry can expire before this time (last-seen times only grow).
    double nextExpiry_ = 0;
};

}  // namespace directory
