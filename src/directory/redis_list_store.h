#pragma once
// The list kept in Redis, so any number of directory processes behind one address serve one list.
// Every entry is a key that expires with the TTL; each request is one Lua script, so the owner-by-address
// rule and the limits hold however requests from several directories interleave. Time is Redis' own
// clock, the one clock all directories share.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "directory/list_store.h"

struct redisContext;
struct redisReply;

namespace directory {

struct RedisAddress {
    std::string host;  // empty for a Unix socket
    int port = 6379;
    std::string socket;
    std::string user;
    std::string password;
    int database = 0;
    std::string Text() const;
};

// redis://[[USER]:PASSWORD@]HOST[:PORT][/DB] or unix:///PATH[?db=N]; an error text naming what is wrong.
std::variant<RedisAddress, std::string> ParseRedisUrl(const std::string& url);

class RedisListStore : public ListStore {
public:
    // Keys are KEY_PREFIX + "..."; directories that share a prefix share a list.
    RedisListStore(RedisAddress address, double ttlSeconds, Limits limits, LogFn log,
                   std::string keyPrefix = "velkor:directory:");
    ~RedisListStore() override;

    // Connects and loads the scripts; an error text when Redis cannot be reached or refuses.
    std::optional<std::string> Connect();

    int32_t Register(const Submission& s, const std::string& source, double now, Refusal& refused) override;
    bool Update(const Submission& s, const std::string& source, double now, Refusal& refused) override;
    std::optional<bool> Heartbeat(int32_t id, const std::string& source, double now,
                                  Refusal& refused) override;
    std::shared_ptr<const std::string> ListJson(double now, Refusal& refused) override;
    std::optional<std::vector<Entry>> Entries(double now, Refusal& refused) override;
    void Expire(double now) override;
    std::string Describe() const override;

private:
    struct ReplyFree {
        void operator()(redisReply* r) const;
    };
    using Reply = std::unique_ptr<redisReply, ReplyFree>;
    enum Script { kSave, kHeartbeat, kList, kExpire, kScriptCount };
    struct Listed {
        double redisNow = 0;  // milliseconds
        std::string version;
        double firstExpiry = 0;  // milliseconds; 0 when the list is empty
        std::vector<Entry> entries;
    };

    // The script's reply (an array), or null with `refused` a 503 saying why.
    Reply Run(Script script, std::vector<std::string> args, Refusal& refused);
    std::optional<std::string> ConnectLocked();
    Reply CommandLocked(const std::vector<std::string>& args);
    void LostLocked(const std::string& why);
    int32_t Save(char mode, const Submission& s, const std::string& source, Refusal& refused);
    std::optional<Listed> List(double now, Refusal& refused);
    // The list's version (empty when there is none); nothing when Redis did not answer.
    std::optional<std::string> Version();
    std::string LostText() const;
    void Log(LogKind kind, const std::string& line) const {
        if (log_) log_(kind, line);
    }

    const RedisAddress address_;
    const long long ttlMs_;
    const Limits limits_;
    LogFn log_;
    const std::string prefix_;
    std::mutex mutex_;
    redisContext* context_ = nullptr;
    std::string sha_[kScriptCount];
    // While Redis is away, requests are refused at once and a reconnection is tried now and then, so
    // an unreachable host does not hold every request for a connection timeout.
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::string lastError_;
    bool lost_ = false;
    std::mutex cacheMutex_;
    std::shared_ptr<const std::string> cached_;
    std::string cachedVersion_;
    double cachedUntil_ = 0;
};

}  // namespace directory
