#include "directory/server_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

namespace directory {

namespace {

// An entry as the list publishes it, keys in the order clients read them.
nlohmann::ordered_json Published(const Entry& e) {
    nlohmann::ordered_json j;
    j["id"] = e.id;
    j["name"] = e.name;
    j["address"] = e.address;
    j["port"] = e.port;
    j["maxPlayer"] = e.maxPlayer;
    j["currentPlayer"] = e.currentPlayer;
    return j;
}

size_t CodePoints(std::string_view utf8) {
    // Every byte but a continuation byte starts a character (the JSON reader has checked the encoding).
    return static_cast<size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

template <typename J>
std::optional<std::string> ReadInt(const J& j, const char* key, int32_t& out) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    bool fits = it->is_number_integer() &&
                (it->is_number_unsigned()
                     ? it->template get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()}
                     : it->template get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                           it->template get<int64_t>() <= std::numeric_limits<int32_t>::max());
    if (!fits) return fmt::format("\"{}\" must be a 32-bit integer, not {}", key, it->dump());
    out = static_cast<int32_t>(it->template get<int64_t>());
    return std::nullopt;
}

template <typename J>
std::optional<std::string> ReadString(const J& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (!it->is_string()) return fmt::format("\"{}\" must be a string, not {}", key, it->dump());
    out = it->template get<std::string>();
    return std::nullopt;
}

std::string Describe(const Entry& e) {
    return fmt::format("server {} \"{}\" at {}:{}", e.id, e.name, e.address, e.port);
}

}  // namespace

ServerTable::ServerTable(double ttlSeconds, LogFn log) : ttl_(ttlSeconds), log_(std::move(log)) {}

std::variant<Submission, std::string> ServerTable::Parse(std::string_view body) {
    if (body.size() > kMaxBodyBytes) return fmt::format("body is larger than {} bytes", kMaxBodyBytes);
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::string("body is not a JSON object");
    Submission s;
    std::string address;
    for (auto error : {ReadInt(j, "id", s.id), ReadString(j, "name", s.name),
                       ReadString(j, "address", address), ReadInt(j, "port", s.port),
                       ReadInt(j, "maxPlayer", s.maxPlayer), ReadInt(j, "currentPlayer", s.currentPlayer)})
        if (error) return *error;
    if (CodePoints(s.name) > kMaxNameChars)
        return fmt::format("\"name\" is longer than {} characters ({})", kMaxNameChars, CodePoints(s.name));
    if (s.maxPlayer < 0) return fmt::format("\"maxPlayer\" must not be negative ({})", s.maxPlayer);
    if (s.currentPlayer < 0)
        return fmt::format("\"currentPlayer\" must not be negative ({})", s.currentPlayer);
    if (s.port < 1 || s.port > 65535) return fmt::format("\"port\" must be between 1 and 65535 ({})", s.port);
    return s;
}

void ServerTable::Log(LogKind kind, const std::string& line) const {
    if (log_) log_(kind, line);
}

void ServerTable::Render(Entry& e) {
    // Names are checked UTF-8, so this cannot throw.
    e.listJson = Published(e).dump();
}

void ServerTable::Changed(bool listChanged) {
    ++generation_;
    if (listChanged) ++listVersion_;
}

Entry* ServerTable::FindByEndpoint(const std::string& address, int32_t port) {
    for (auto& e : entries_)
        if (e.port == port && e.address == address) return &e;
    return nullptr;
}

Entry* ServerTable::FindById(int32_t id) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& e, int32_t v) { return e.id < v; });
    return it != entries_.end() && it->id == id ? &*it : nullptr;
}

int32_t ServerTable::NextId() {
    for (;;) {
        int32_t id = nextId_;
        nextId_ = nextId_ == std::numeric_limits<int32_t>::max() ? 1 : nextId_ + 1;
        if (id != kUnregisteredId && !FindById(id)) return id;
    }
}

Entry& ServerTable::Add(const Submission& s, const std::string& source, double now, int32_t claimedId) {
    Entry e{.id = NextId(),
            .name = s.name,
            .address = source,
            .port = s.port,
            .maxPlayer = s.maxPlayer,
            .currentPlayer = s.currentPlayer,
            .claimedId = claimedId,
            .lastSeen = now};
    if (claimedId == 0) e.claimedId = e.id;
    Render(e);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), e.id,
                               [](const Entry& x, int32_t v) { return x.id < v; });
    it = entries_.insert(it, std::move(e));
    nextExpiry_ = std::min(nextExpiry_, now + ttl_);
    Changed(true);
    return *it;
}

int32_t ServerTable::Register(const Submission& s, const std::string& source, double now) {
    std::lock_guard lock(mutex_);
    ExpireLocked(now);
    if (Entry* e = FindByEndpoint(source, s.port)) {
        // A restarted server on the same address and port: one entry, refreshed.
        e->name = s.name;
        e->maxPlayer = s.maxPlayer;
        e->currentPlayer = s.currentPlayer;
        e->claimedId = e->id;
        e->lastSeen = now;
        Render(*e);
        Changed(true);
        Log(LogKind::Info, fmt::format("registered again: {} (max {})", Describe(*e), e->maxPlayer));
        return e->id;
    }
    Entry& e = Add(s, source, now, 0);
    Log(LogKind::Info, fmt::format("registered {} (max {})", Describe(e), e.maxPlayer));
    return e.id;
}

bool ServerTable::Update(const Submission& s, const std::string& source, double now) {
    std::lock_guard lock(mutex_);
    ExpireLocked(now);
    if (Entry* e = FindByEndpoint(source, s.port)) {
        e->name = s.name;
        e->maxPlayer = s.maxPlayer;
        e->currentPlayer = s.currentPlayer;
        e->claimedId = s.id;
        e->lastSeen = now;
        Render(*e);
        Changed(true);
        return true;
    }
    // Nobody else's entry is touched: one that belongs to another address keeps its values.
    if (Entry* other = FindById(s.id); other && other->address != source)
        Log(LogKind::Warning, fmt::format("refused update of server {} from {}: it belongs to {}", s.id,
                                          source, other->address));
    // The server missed its registration (the directory was down or restarted): list it now.
    Entry& e = Add(s, source, now, s.id);
    Log(LogKind::Info,
        fmt::format("registered {} from an update (it had no entry; it calls itself {})", Describe(e), s.id));
    return true;
}

bool ServerTable::Heartbeat(int32_t id, const std::string& source, double now) {
    std::lock_guard lock(mutex_);
    ExpireLocked(now);
    bool refreshed = false;
    for (auto& e : entries_) {
        if (e.address == source && (e.id == id || e.claimedId == id)) {
            e.lastSeen = now;
            refreshed = true;
        }
    }
    if (refreshed) {
        Changed(false);
        return true;
    }
    if (Entry* other = FindById(id))
        Log(LogKind::Warning, fmt::format("refused heartbeat for server {} from {}: it belongs to {}", id,
                                          source, other->address));
    else
        Log(LogKind::Info, fmt::format("heartbeat for unknown server {} from {}", id, source));
    return false;
}

bool ServerTable::ExpireLocked(double now) {
    if (now < nextExpiry_) return false;
    double next = std::numeric_limits<double>::infinity();
    bool any = false;
    std::erase_if(entries_, [&](const Entry& e) {
        if (now - e.lastSeen >= ttl_) {
            Log(LogKind::Info,
                fmt::format("expired {} (not heard from for {:.0f} s)", Describe(e), now - e.lastSeen));
            any = true;
            return true;
        }
        next = std::min(next, e.lastSeen + ttl_);
        return false;
    });
    nextExpiry_ = next;
    if (any) Changed(true);
    return any;
}

bool ServerTable::Expire(double now) {
    std::lock_guard lock(mutex_);
    return ExpireLocked(now);
}

std::shared_ptr<const std::string> ServerTable::ListJson(double now) {
    std::lock_guard lock(mutex_);
    ExpireLocked(now);
    if (cachedList_ && cachedVersion_ == listVersion_) return cachedList_;
    // Joined from each entry's own element, so a count change re-renders one entry, not the list.
    size_t bytes = 2;
    for (const auto& e : entries_) bytes += e.listJson.size() + 1;
    std::string list;
    list.reserve(bytes);
    list += '[';
    for (const auto& e : entries_) {
        if (list.size() > 1) list += ',';
        list += e.listJson;
    }
    list += ']';
    cachedList_ = std::make_shared<const std::string>(std::move(list));
    cachedVersion_ = listVersion_;
    return cachedList_;
}

std::vector<Entry> ServerTable::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

size_t ServerTable::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

uint64_t ServerTable::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

nlohmann::ordered_json ServerTable::Snapshot(double now, double wallNow, uint64_t* generation) const {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json servers = nlohmann::ordered_json::array();
    for (const auto& e : entries_) {
        nlohmann::ordered_json j = Published(e);
        j["claimedId"] = e.claimedId;
        j["lastSeen"] = wallNow - (now - e.lastSeen);
        servers.push_back(std::move(j));
    }
    if (generation) *generation = generation_;
    nlohmann::ordered_json doc;
    doc["nextId"] = nextId_;
    doc["servers"] = std::move(servers);
    return doc;
}

std::optional<std::string> ServerTable::Restore(const nlohmann::ordered_json& doc, double now,
                                                double wallNow) {
    if (!doc.is_object() || !doc.contains("servers") || !doc["servers"].is_array())
        return std::string("not an object with a \"servers\" array");
    int32_t nextId = 1;
    if (auto error = ReadInt(doc, "nextId", nextId)) return error;
    std::vector<Entry> entries;
    std::set<int32_t> ids;
    std::set<std::pair<std::string, int32_t>> endpoints;
    for (const auto& j : doc["servers"]) {
        if (!j.is_object()) return std::string("a server is not an object");
        Entry e;
        for (auto error :
             {ReadInt(j, "id", e.id), ReadString(j, "name", e.name), ReadString(j, "address", e.address),
              ReadInt(j, "port", e.port), ReadInt(j, "maxPlayer", e.maxPlayer),
              ReadInt(j, "currentPlayer", e.currentPlayer), ReadInt(j, "claimedId", e.claimedId)})
            if (error) return error;
        auto seen = j.find("lastSeen");
        if (seen == j.end() || !seen->is_number())
            return fmt::format("server {} has no \"lastSeen\" time", e.id);
        // A time ahead of the wall clock (the clock went back) counts as now.
        e.lastSeen = now - std::max(0.0, wallNow - seen->get<double>());
        if (!ids.insert(e.id).second) return fmt::format("server id {} appears twice", e.id);
        if (!endpoints.emplace(e.address, e.port).second)
            return fmt::format("{}:{} appears twice", e.address, e.port);
        Render(e);
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
    nextId_ = std::max(nextId, 1);
    nextExpiry_ = 0;
    Changed(true);
    return std::nullopt;
}

}  // namespace directory
