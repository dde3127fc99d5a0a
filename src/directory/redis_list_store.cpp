/*
 * Keeps a server list in Redis through four Lua scripts that save, refresh, read and expire
 * entries. Script calls go through Run, which sends them one at a time over a single connection,
 * reconnects when it is gone and turns failure into a 503 refusal; Save, Heartbeat, List and
 * Expire then decode the array that comes back. ListJson adds a cache, checked with a plain GET of
 * the version before the full read is spent. Functions ending in Locked expect mutex_ to be held,
 * and where both mutexes are needed cacheMutex_ is taken first.
 */
#include "directory/redis_list_store.h"

#include <fmt/format.h>
#include <hiredis/hiredis.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/server_record.h"

namespace directory {

namespace {

// Keys, all under the prefix P:
//   P s:ID          hash of an entry: j (its list element), a (address), p (port), c (the id the server
//                   uses), t (last heard, Redis ms); expires with the TTL
//   P e:ADDR:PORT   the id of the entry of that endpoint; expires with the TTL
//   P x             sorted set of every id by the time it expires (the list's index)
//   P a:ADDR        sorted set of one address's ids by expiry (its limit and its heartbeats)
//   P d             hash of id -> description, for the line logged when the entry expires
//   P next          the last id given out
//   P v             the list's version: changes with every change a list answer shows; starts from the
//                   clock, so a Redis that restarted empty does not repeat an old version
// Each script starts by reading Redis' clock.
constexpr const char* kPrelude = R"lua(
local P = ARGV[1]
local clock = redis.call('TIME')
local now = tonumber(clock[1]) * 1000 + math.floor(tonumber(clock[2]) / 1000)
local function changed()
  if redis.call('EXISTS', P .. 'v') == 0 then
    redis.call('SET', P .. 'v', clock[1] .. string.format('%06d', tonumber(clock[2])))
  end
  redis.call('INCR', P .. 'v')
end
)lua";

// ARGV: P, mode (r: register, u: update), address, port, the list element after its id, the id sent,
// ttl ms, most per address, most in all, description.
// Reply: {1, id, made (0/1), owner of the id sent when another address} or {0, status, count}.
constexpr const char* kSaveLua = R"lua(
local mode, src, port, tail = ARGV[2], ARGV[3], ARGV[4], ARGV[5]
local sent, ttl = ARGV[6], tonumber(ARGV[7])
local perAddress, total, desc = tonumber(ARGV[8]), tonumber(ARGV[9]), ARGV[10]
local ek = P .. 'e:' .. src .. ':' .. port
local ak = P .. 'a:' .. src
local function save(id)
  local c = id
  if mode == 'u' and sent ~= '0' then c = sent end
  local sk = P .. 's:' .. id
  redis.call('HSET', sk, 'j', '{"id":' .. id .. tail, 'a', src, 'p', port, 'c', c, 't', now)
  redis.call('PEXPIRE', sk, ttl)
  redis.call('SET', ek, id, 'PX', ttl)
  redis.call('ZADD', P .. 'x', now + ttl, id)
  redis.call('ZADD', ak, now + ttl, id)
  redis.call('PEXPIRE', ak, ttl)
  redis.call('HSET', P .. 'd', id, desc)
  changed()
end
local id = redis.call('GET', ek)
if id and redis.call('EXISTS', P .. 's:' .. id) == 1 then
  save(id)
  return {1, tonumber(id), 0, ''}
end
redis.call('ZREMRANGEBYSCORE', ak, '-inf', now)
local live = redis.call('ZCOUNT', P .. 'x', '(' .. now, '+inf')
if live >= total then return {0, 503, live} end
local mine = redis.call('ZCARD', ak)
if mine >= perAddress then return {0, 429, mine} end
local owner = ''
if mode == 'u' then
  local o = redis.call('HGET', P .. 's:' .. sent, 'a')
  if o and o ~= src then owner = o end
end
local nid
repeat
  nid = redis.call('INCR', P .. 'next')
  if nid > 2147483647 then
    redis.call('SET', P .. 'next', 1)
    nid = 1
  end
until nid ~= 2 and redis.call('EXISTS', P .. 's:' .. nid) == 0
save(nid)
return {1, nid, 1, owner}
)lua";

// ARGV: P, id, address, ttl ms. Reply: {1, ''} when refreshed, else {0, owner of the id or ''}.
constexpr const char* kHeartbeatLua = R"lua(
local id, src, ttl = ARGV[2], ARGV[3], tonumber(ARGV[4])
local ak = P .. 'a:' .. src
local refreshed = 0
for _, m in ipairs(redis.call('ZRANGEBYSCORE', ak, '(' .. now, '+inf')) do
  local sk = P .. 's:' .. m
  local h = redis.call('HMGET', sk, 'p', 'c')
  if h[1] and (m == id or h[2] == id) then
    redis.call('HSET', sk, 't', now)
    redis.call('PEXPIRE', sk, ttl)
    redis.call('PEXPIRE', P .. 'e:' .. src .. ':' .. h[1], ttl)
    redis.call('ZADD', P .. 'x', now + ttl, m)
    redis.call('ZADD', ak, now + ttl, m)
    refreshed = refreshed + 1
  end
end
if refreshed > 0 then
  redis.call('PEXPIRE', ak, ttl)
  return {1, ''}
end
return {0, redis.call('HGET', P .. 's:' .. id, 'a') or ''}
)lua";

// ARGV: P. Reply: {now, version, first expiry or 0, id, element, last heard, ...}, live entries only.
constexpr const char* kListLua = R"lua(
local live = redis.call('ZRANGEBYSCORE', P .. 'x', '(' .. now, '+inf', 'WITHSCORES')
local out = {now, redis.call('GET', P .. 'v') or '', tonumber(live[2] or 0)}
for i = 1, #live, 2 do
  local m = live[i]
  local h = redis.call('HMGET', P .. 's:' .. m, 'j', 't')
  if h[1] and h[2] then
    out[#out + 1] = tonumber(m)
    out[#out + 1] = h[1]
    out[#out + 1] = tonumber(h[2])
  end
end
return out
)lua";

// ARGV: P. Reply: {"ID description", ...} of the entries it took off the index. Of several directories
// sweeping at once, one takes each entry, so each expiry is logged once.
constexpr const char* kExpireLua = R"lua(
local gone = redis.call('ZRANGEBYSCORE', P .. 'x', '-inf', now)
local out = {}
for _, m in ipairs(gone) do
  out[#out + 1] = m .. ' ' .. (redis.call('HGET', P .. 'd', m) or '')
  redis.call('HDEL', P .. 'd', m)
end
if #gone > 0 then
  redis.call('ZREMRANGEBYSCORE', P .. 'x', '-inf', now)
  changed()
end
return out
)lua";

// Indexed by the Script enum, as sha_ is, so the order here has to match the enum's. A swapped
// pair would still load, but each request would then run the other's script.
const char* const kScripts[] = {kSaveLua, kHeartbeatLua, kListLua, kExpireLua};

// The whole text has to be the number: "80x" fails because parsing stops before the end, and "+80"
// or " 80" because from_chars takes neither sign nor space in front. A number outside lo..hi is
// still written to out before the false comes back, so callers must not use out after a failure.
bool ParseNumber(std::string_view text, int lo, int hi, int& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out >= lo && out <= hi;
}

// Copies by length, so bytes after a NUL survive. Nil, arrays and a null reply give an empty
// string, which callers read as "no value".
std::string ReplyText(const redisReply* r) {
    if (!r) return {};
    if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS || r->type == REDIS_REPLY_ERROR)
        return std::string(r->str, r->len);
    if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
    return {};
}

// Reads numbers that arrive as text as well as integer replies. Text that does not start with a
// number, and nil, give 0.
long long ReplyInteger(const redisReply* r) {
    if (!r) return 0;
    if (r->type == REDIS_REPLY_INTEGER) return r->integer;
    long long v = 0;
    const std::string text = ReplyText(r);
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

}  // namespace

// User and password are left out, since this text goes into log lines and error messages. An IPv6
// host gets brackets so that its own colons stay apart from the one before the port.
std::string RedisAddress::Text() const {
    if (!socket.empty()) return "unix:" + socket;
    return host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port)
                                               : fmt::format("{}:{}", host, port);
}

std::variant<RedisAddress, std::string> ParseRedisUrl(const std::string& url) {
    RedisAddress a;
    auto bad = [&](const std::string& why) {
        return fmt::format(
            "invalid value for --redis: \"{}\" ({}; expected redis://[[USER]:PASSWORD@]HOST"
            "[:PORT][/DB] or unix:///PATH[?db=N])",
            url, why);
    };
    std::string_view rest = url;
    if (rest.starts_with("unix://")) {
        rest.remove_prefix(7);
        const size_t query = rest.find('?');
        a.socket = std::string(rest.substr(0, query));
        if (a.socket.empty() || a.socket.front() != '/') return bad("the socket path is not absolute");
        if (query != std::string_view::npos) {
            std::string_view q = rest.substr(query + 1);
            if (!q.starts_with("db=") || !ParseNumber(q.substr(3), 0, 1 << 20, a.database))
                return bad("the only query is db=N");
        }
        return a;
    }
    if (!rest.starts_with("redis://")) return bad("the scheme is not redis:// or unix://");
    rest.remove_prefix(8);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        std::string_view db = rest.substr(slash + 1);
        if (!db.empty() && !ParseNumber(db, 0, 1 << 20, a.database))
            return bad("the database is not a number");
    }
    // The last '@' and the first ':' are the separators, so a password may contain both
    // characters: "u:p:1@2@h" gives user "u", password "p:1@2" and host "h". The text is used as
    // written, without percent-decoding. ":secret@h" leaves the user empty, which selects the
    // password-only AUTH later.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view credentials = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        const size_t colon = credentials.find(':');
        if (colon == std::string_view::npos) return bad("the credentials are not [USER]:PASSWORD");
        a.user = std::string(credentials.substr(0, colon));
        a.password = std::string(credentials.substr(colon + 1));
    }
    std::string_view host = authority, port;
    // Brackets keep an IPv6 address's colons from being taken for the port separator: "[::1]:7000"
    // has its ']' at 4, so the host is "::1" and the port "7000".
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return bad("an IPv6 address without its ]");
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return bad("text after the IPv6 address");
        if (!after.empty()) port = after.substr(1);
        if (port.empty() && !after.empty()) return bad("an empty port");
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) return bad("an empty port");
    }
    if (host.empty()) return bad("no host");
    if (host.find_first_of(" \t/?#@") != std::string_view::npos)
        return bad("the host has a character hosts do not");
    // A port that was not given skips the check and leaves the default 6379 in place; a colon with
    // nothing after it was already refused above.
    if (!port.empty() && !ParseNumber(port, 1, 65535, a.port)) return bad("the port is not 1..65535");
    a.host = std::string(host);
    return a;
}

// The deleter is defined here because the header only forward-declares redisReply. Replies come
// from hiredis' allocator and own nested elements, so freeReplyObject has to release them, not
// delete.
void RedisListStore::ReplyFree::operator()(redisReply* r) const {
    if (r) freeReplyObject(r);
}

// Does not connect: that happens in Connect, or in the first Run that finds no connection. The TTL
// is rounded to milliseconds and kept at 1 or more, because Redis rejects SET with PX 0 and
// PEXPIRE with 0 deletes the key. 45 s becomes 45000, while 0.0004 s would round to 0 and becomes
// 1.
RedisListStore::RedisListStore(RedisAddress address, double ttlSeconds, Limits limits, LogFn log,
                               std::string keyPrefix)
    : address_(std::move(address)),
      ttlMs_(std::max(1LL, std::llround(ttlSeconds * 1000))),
      limits_(limits),
      log_(std::move(log)),
      prefix_(std::move(keyPrefix)) {}

RedisListStore::~RedisListStore() {
    if (context_) redisFree(context_);
}

std::string RedisListStore::Describe() const {
    return "Redis at " + address_.Text();
}

std::optional<std::string> RedisListStore::Connect() {
    std::lock_guard lock(mutex_);
    return ConnectLocked();
}

// Needs mutex_ held and context_ not null. Arguments travel with their lengths, so spaces, quotes
// and NUL bytes in a server name need no escaping. A null reply means the connection itself failed
// and the context is no longer usable; an error from Redis comes back as a reply of type ERROR
// instead.
RedisListStore::Reply RedisListStore::CommandLocked(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    return Reply(static_cast<redisReply*>(
        redisCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lengths.data())));
}

// Starts over with a new connection, and ends either with context_ ready and all scripts loaded,
// or with context_ null and an error text. It neither logs nor sets the retry delay: Run does that
// through LostLocked, whereas a failed Connect leaves the next request free to try at once.
std::optional<std::string> RedisListStore::ConnectLocked() {
    if (context_) {
        redisFree(context_);
        context_ = nullptr;
    }
    // One second, for connecting and for each later read or write. LostText names this figure in
    // its message, so the two have to change together.
    const timeval timeout{1, 0};
    context_ = address_.socket.empty()
                   ? redisConnectWithTimeout(address_.host.c_str(), address_.port, timeout)
                   : redisConnectUnixWithTimeout(address_.socket.c_str(), timeout);
    std::string error;
    // hiredis returns null only when it cannot allocate the context; a refused or timed-out
    // connection gives a context with err set, which still has to be freed below.
    if (!context_) {
        error = "out of memory";
    } else if (context_->err) {
        error = context_->errstr;
    } else {
        redisSetTimeout(context_, timeout);
        std::vector<std::vector<std::string>> setup;
        // AUTH goes before SELECT, because a Redis that requires a password refuses other commands
        // until then. The form with a user is for ACL accounts; the short one logs in as the
        // default user.
        if (!address_.password.empty()) {
            if (address_.user.empty())
                setup.push_back({"AUTH", address_.password});
            else
                setup.push_back({"AUTH", address_.user, address_.password});
        }
        // A new connection starts in database 0, so there is nothing to select for it.
        if (address_.database) setup.push_back({"SELECT", std::to_string(address_.database)});
        for (const auto& command : setup) {
            Reply r = CommandLocked(command);
            if (!r) {
                error = context_->errstr;
                break;
            }
            if (r->type == REDIS_REPLY_ERROR) {
                // Only the command's name goes into the error, as the remaining arguments of AUTH
                // are the credentials.
                error = command[0] + ": " + ReplyText(r.get());
                break;
            }
        }
        for (int i = 0; error.empty() && i < kScriptCount; ++i) {
            // The prelude is part of the loaded text, so the SHA that Redis returns covers both,
            // and changing either gives a new SHA. Redis also compiles the script here, so a Lua
            // syntax error shows up on connecting.
            Reply r = CommandLocked({"SCRIPT", "LOAD", std::string(kPrelude) + kScripts[i]});
            if (!r)
                error = context_->errstr;
            else if (r->type != REDIS_REPLY_STRING)
                error = "SCRIPT LOAD: " + ReplyText(r.get());
            else
                sha_[i] = ReplyText(r.get());
        }
    }
    if (error.empty()) return std::nullopt;
    if (context_) redisFree(context_);
    context_ = nullptr;
    return "cannot use Redis at " + address_.Text() + ": " + error;
}

// Drops the connection and holds off the next attempt for 500 ms. A line is logged when the store
// was not yet lost or the reason differs, so an outage that fails the same way on each retry is
// logged once, not twice a second. The text must be built before this call, since it frees the
// context that LostText reads.
void RedisListStore::LostLocked(const std::string& why) {
    if (context_) redisFree(context_);
    context_ = nullptr;
    nextAttempt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    if (!lost_ || why != lastError_)
        Log(LogKind::Error, why + "; answering 503 until it is back (entries stay in Redis)");
    lost_ = true;
    lastError_ = why;
}

// Holds mutex_ for the whole exchange, since a hiredis context cannot be shared by threads at the
// same time. The lost and reachable-again lines are logged under that lock, so the log callback
// must not call back into the store.
RedisListStore::Reply RedisListStore::Run(Script script, std::vector<std::string> args, Refusal& refused) {
    std::lock_guard lock(mutex_);
    auto unavailable = [&] {
        refused = {503, "the directory cannot reach its list store; try again soon"};
        return Reply();
    };
    if (!context_) {
        // Inside the retry delay the request is refused without touching the network; otherwise
        // each one could wait out the connection timeout while holding mutex_.
        if (std::chrono::steady_clock::now() < nextAttempt_) return unavailable();
        if (auto error = ConnectLocked()) {
            LostLocked(*error);
            return unavailable();
        }
        if (lost_) Log(LogKind::Info, "Redis at " + address_.Text() + " is reachable again");
        lost_ = false;
        lastError_.clear();
    }
    // The "0" says that no KEYS follow, so everything after it lands in ARGV: prefix_ is ARGV[1],
    // which the prelude reads as P, and the script's own arguments start at ARGV[2]. This comes
    // after the connection step because that step fills sha_.
    args.insert(args.begin(), {"EVALSHA", sha_[script], "0", prefix_});
    for (int attempt = 0; attempt < 2; ++attempt) {
        Reply r = CommandLocked(args);
        if (!r) {
            LostLocked(LostText());
            return unavailable();
        }
        // Each script returns a table, which arrives as an array even when empty, as from an
        // expiry sweep that found nothing. Other types are treated as refusals.
        if (r->type == REDIS_REPLY_ARRAY) return r;
        const std::string text = ReplyText(r.get());
        // A restarted Redis has forgotten the scripts: load them again once.
        if (attempt == 0 && text.starts_with("NOSCRIPT")) {
            // Reconnecting also reloads all the scripts. Only the first attempt gets here; a
            // second NOSCRIPT falls through to the refusal below, so this cannot loop.
            if (auto error = ConnectLocked()) {
                LostLocked(*error);
                return unavailable();
            }
            args[1] = sha_[script];
            continue;
        }
        // Loading, read-only replica, out of memory: Redis is there but cannot serve.
        LostLocked(fmt::format("Redis at {} refused the request: {}", address_.Text(), text));
        return unavailable();
    }
    return unavailable();
}

// Returns the entry's id, or 0 with refused filled in. The script looks an entry up by address and
// port, not by the id sent, so a server that registers twice from one endpoint keeps its id.
// Choosing the id, checking the limits and writing happen in one script, which Redis runs without
// interleaving other clients.
int32_t RedisListStore::Save(char mode, const Submission& s, const std::string& source, Refusal& refused) {
    // The id must be the first key and the dump compact, as seven characters are cut off by
    // length. `{"id":0,"x":1}` leaves `,"x":1}`, and the script stores `{"id":7,"x":1}` once it
    // has given out 7.
    const std::string element =
        common::ServerRecordToJson({0, s.name, source, s.port, s.maxPlayer, s.currentPlayer}).dump();
    // The element is rendered here, with the id written in by the script: `{"id":0` is its start.
    const std::string tail = element.substr(std::string_view(R"({"id":0)").size());
    const std::string description = fmt::format("\"{}\" at {}:{}", s.name, source, s.port);
    Reply r = Run(kSave,
                  {std::string(1, mode), source, std::to_string(s.port), tail, std::to_string(s.id),
                   std::to_string(ttlMs_), std::to_string(limits_.perAddress), std::to_string(limits_.total),
                   description},
                  refused);
    if (!r) return 0;
    // Both answers of the save script have at least three elements: flag, id and made, or flag,
    // status and count.
    if (r->elements < 3) {
        refused = {503, "the list store gave an answer that does not read"};
        return 0;
    }
    // The script picks the status: 503 when the whole list is at its limit, checked first, and 429
    // when this address is. Either applies only to a new entry; renewing a live one skips the
    // limits.
    if (ReplyInteger(r->element[0]) == 0) {
        const long long status = ReplyInteger(r->element[1]), count = ReplyInteger(r->element[2]);
        refused.status = static_cast<int>(status);
        refused.why = status == 503
                          ? fmt::format("the directory is full: it lists {} servers, its most", count)
                          : fmt::format("{} already has {} servers listed, the most one address may have",
                                        source, count);
        Log(LogKind::Warning,
            fmt::format("refused {} of \"{}\" at {}:{}: {}", mode == 'r' ? "registration" : "update", s.name,
                        source, s.port, refused.why));
        return 0;
    }
    const auto id = static_cast<int32_t>(ReplyInteger(r->element[1]));
    const bool made = ReplyInteger(r->element[2]) != 0;
    const std::string owner = r->elements > 3 ? ReplyText(r->element[3]) : std::string();
    const std::string who = fmt::format("server {} {}", id, description);
    // An update that finds its entry logs nothing, as it is routine. One that had to make an entry
    // is logged, as a warning when the id it sent belongs to another address: that entry stays
    // untouched and the sender gets its own.
    if (mode == 'r')
        Log(LogKind::Info, fmt::format("registered {}{} (max {})", made ? "" : "again: ", who, s.maxPlayer));
    else if (made && !owner.empty())
        Log(LogKind::Warning,
            fmt::format(
                "refused update of server {} from {}: it belongs to {}; listed the sender as {} instead",
                s.id, source, owner, who));
    else if (made)
        Log(LogKind::Info,
            fmt::format("registered {} from an update (it had no entry; it calls itself {})", who, s.id));
    return id;
}

// The caller's time is unused here, as in Update and Heartbeat, because the script reads Redis'
// clock.
int32_t RedisListStore::Register(const Submission& s, const std::string& source, double, Refusal& refused) {
    return Save('r', s, source, refused);
}

// True also when the update created an entry under a different id. The script keeps the id the
// server sent beside the new one: a server calling itself 7 and listed as 12 can go on sending
// heartbeats for 7, and they refresh 12.
bool RedisListStore::Update(const Submission& s, const std::string& source, double, Refusal& refused) {
    return Save('u', s, source, refused) != 0;
}

// Nothing means the store could not answer, with refused set; false means this address has no live
// entry by that id. Only entries of the source address are searched, so a heartbeat cannot prolong
// another address's entry.
std::optional<bool> RedisListStore::Heartbeat(int32_t id, const std::string& source, double,
                                              Refusal& refused) {
    Reply r = Run(kHeartbeat, {std::to_string(id), source, std::to_string(ttlMs_)}, refused);
    if (!r) return std::nullopt;
    if (r->elements >= 1 && ReplyInteger(r->element[0]) == 1) return true;
    const std::string owner = r->elements >= 2 ? ReplyText(r->element[1]) : std::string();
    if (!owner.empty())
        Log(LogKind::Warning,
            fmt::format("refused heartbeat for server {} from {}: it belongs to {}", id, source, owner));
    else
        Log(LogKind::Info, fmt::format("heartbeat for unknown server {} from {}", id, source));
    return false;
}

std::optional<RedisListStore::Listed> RedisListStore::List(double now, Refusal& refused) {
    Reply r = Run(kList, {}, refused);
    if (!r) return std::nullopt;
    Listed listed;
    if (r->elements < 3) {
        refused = {503, "the list store gave an answer that does not read"};
        return std::nullopt;
    }
    listed.redisNow = static_cast<double>(ReplyInteger(r->element[0]));
    listed.version = ReplyText(r->element[1]);
    listed.firstExpiry = static_cast<double>(ReplyInteger(r->element[2]));
    // After the three header values come triples of id, element and last heard. The i + 2 test
    // leaves out an incomplete triple at the end.
    for (size_t i = 3; i + 2 < r->elements; i += 3) {
        Entry e;
        e.id = static_cast<int32_t>(ReplyInteger(r->element[i]));
        e.listJson = ReplyText(r->element[i + 1]);
        // Only the difference between two Redis times is used, so the clocks need not agree: with
        // redisNow 50000, last heard 38000 and now 1000, the entry was heard 12 s ago and lastSeen
        // is 988.
        e.lastSeen = now - (listed.redisNow - static_cast<double>(ReplyInteger(r->element[i + 2]))) / 1000.0;
        listed.entries.push_back(std::move(e));
    }
    // The script returns entries by expiry, an order that heartbeats keep changing; sorting by id
    // keeps the list's order steady between reads.
    std::sort(listed.entries.begin(), listed.entries.end(),
              [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return listed;
}

std::shared_ptr<const std::string> RedisListStore::ListJson(double now, Refusal& refused) {
    // The answer is kept while the list's version stands and no entry in it is due to expire: one GET
    // instead of a script that reads every entry.
    {
        std::lock_guard lock(cacheMutex_);
        // The time test is needed beside the version because an entry passing its expiry changes
        // no version until a sweep removes it.
        if (cached_ && now < cachedUntil_) {
            auto version = Version();
            // An empty version means Redis has no version key, so it cannot vouch for the kept
            // answer even if that was stored with an empty version too.
            if (version && !version->empty() && *version == cachedVersion_) return cached_;
        }
    }
    // cacheMutex_ is free during the full read, so several callers may build the list at once.
    // Each returns its own result, and the last to finish is kept.
    auto listed = List(now, refused);
    if (!listed) return nullptr;
    // Two brackets plus one comma per entry, one comma too many for a list that is not empty:
    // elements of 10 and 20 bytes reserve 34 and use 33.
    size_t bytes = 2;
    for (const auto& e : listed->entries) bytes += e.listJson.size() + 1;
    std::string json;
    json.reserve(bytes);
    json += '[';
    for (size_t i = 0; i < listed->entries.size(); ++i) {
        if (i) json += ',';
        json += listed->entries[i].listJson;
    }
    json += ']';
    // Shared and const, so a caller can go on sending this text after a newer answer has replaced
    // it in the cache.
    auto answer = std::make_shared<const std::string>(std::move(json));
    std::lock_guard lock(cacheMutex_);
    cached_ = answer;
    cachedVersion_ = listed->version;
    // The time left is measured on Redis' clock and added to the caller's: now 100 with the first
    // expiry 30000 ms ahead gives 130. A heartbeat may extend that entry without changing the
    // version, which costs one rebuild. An empty list has nothing to expire, so it holds until the
    // version changes.
    cachedUntil_ = listed->firstExpiry > 0 ? now + (listed->firstExpiry - listed->redisNow) / 1000.0
                                           : std::numeric_limits<double>::infinity();
    return answer;
}

std::optional<std::vector<Entry>> RedisListStore::Entries(double now, Refusal& refused) {
    auto listed = List(now, refused);
    if (!listed) return std::nullopt;
    std::vector<Entry> out;
    for (auto& e : listed->entries) {
        // Parsing without exceptions turns malformed text into a discarded value. Such an element,
        // or one that is not a server record, is skipped, so one bad entry does not fail the whole
        // call.
        auto j = nlohmann::ordered_json::parse(e.listJson, nullptr, false);
        auto record = j.is_discarded() ? std::nullopt : common::ServerRecordFromJson(j);
        if (!record) continue;
        e.name = record->name;
        e.address = record->address;
        e.port = record->port;
        e.maxPlayer = record->maxPlayer;
        e.currentPlayer = record->currentPlayer;
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<std::string> RedisListStore::Version() {
    std::lock_guard lock(mutex_);
    // Without a connection the script path that follows reconnects, or refuses.
    if (!context_) return std::nullopt;
    // The key has to be the one the scripts write as P .. 'v'. A missing key is a nil reply, which
    // becomes an empty string rather than nothing.
    Reply r = CommandLocked({"GET", prefix_ + "v"});
    if (!r) {
        // Dropping the connection here also starts the retry delay, so the List call that follows
        // in ListJson is refused at once instead of waiting for another timeout.
        LostLocked(LostText());
        return std::nullopt;
    }
    if (r->type == REDIS_REPLY_ERROR) return std::nullopt;
    return ReplyText(r.get());
}

// Needs a context_ that is not null, and must run right after the failed command, while errno
// still belongs to it.
std::string RedisListStore::LostText() const {
    // hiredis reports a read timeout as EAGAIN's text.
    const bool timedOut = context_->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK);
    return fmt::format("lost Redis at {}: {}", address_.Text(),
                       timedOut ? "no answer within 1 s" : context_->errstr);
}

// The entries' own keys expire by themselves; this sweep clears the index and the descriptions and
// moves the version on. Nobody waits for an answer, so a refusal is dropped, and what was due
// stays in the index for a later sweep.
void RedisListStore::Expire(double) {
    Refusal ignored;
    Reply r = Run(kExpire, {}, ignored);
    if (!r) return;
    for (size_t i = 0; i < r->elements; ++i) {
        const std::string line = ReplyText(r->element[i]);
        // The first space ends the id, and later ones belong to the description: `12 "My server"
        // at ...` splits into "12" and the rest.
        const size_t space = line.find(' ');
        Log(LogKind::Info,
            fmt::format("expired server {} {} (not heard from for {:g} s)", line.substr(0, space),
                        space == std::string::npos ? "" : line.substr(space + 1),
                        static_cast<double>(ttlMs_) / 1000));
    }
}

}  // namespace directory
