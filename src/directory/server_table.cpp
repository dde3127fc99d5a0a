/*
 * Holds the server list as one vector sorted by id, guarded by one mutex. Registrations, updates,
 * heartbeats and list reads first drop entries whose time has run out, then act on what is left.
 * An entry is found by its source address and port, or by id through a binary search; only a
 * sender with no entry yet has to pass the limits. A change to a visible field re-renders that
 * entry's JSON and raises the list version, which tells the list answer when its cached text is
 * out of date. Snapshot and Restore carry the table across restarts by converting last-seen times
 * between the steady and the wall clock.
 */
#include "directory/server_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "common/server_record.h"

namespace directory {

namespace {

// An entry as the list publishes it, keys in the order clients read them.
nlohmann::ordered_json Published(const Entry& e) {
    // Leaves out claimedId and lastSeen, which clients do not get; Snapshot adds both to this
    // object for the store.
    return common::ServerRecordToJson({e.id, e.name, e.address, e.port, e.maxPlayer, e.currentPlayer});
}

size_t CodePoints(std::string_view utf8) {
    // Every byte but a continuation byte starts a character (the JSON reader has checked the encoding).
    return static_cast<size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first control character of a name (C0, DEL or C1), as U+XXXX and its character position.
std::optional<std::string> ControlCharacter(std::string_view utf8) {
    size_t position = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Continuation bytes are skipped before the position is counted, so the position is in
        // characters and starts at 1.
        if ((c & 0xC0) == 0x80) continue;
        ++position;
        unsigned code = c;
        // U+0080 to U+00BF are encoded as C2 followed by a byte equal to the code. The bytes 61 C2
        // 85 therefore give code 0x85 at character 2, which is refused, while C2 A9 gives 0xA9 and
        // passes.
        if (c == 0xC2 && i + 1 < utf8.size())
            code = static_cast<unsigned char>(utf8[i + 1]);
        else if (c >= 0x80)
            continue;
        if (code < 0x20 || (code >= 0x7F && code < 0xA0))
            return fmt::format("U+{:04X} at character {}", code, position);
    }
    return std::nullopt;
}

std::string Describe(const Entry& e) {
    return fmt::format("server {} \"{}\" at {}:{}", e.id, e.name, e.address, e.port);
}

}  // namespace

ServerTable::ServerTable(double ttlSeconds, LogFn log, Limits limits)
    : ttl_(ttlSeconds), log_(std::move(log)), limits_(limits) {}

// Checks run from cheap to specific and the first failure decides the text. The size is tested
// before parsing, so an oversized body costs no parse.
std::variant<Submission, std::string> ServerTable::Parse(std::string_view body) {
    if (body.size() > kMaxBodyBytes) return fmt::format("body is larger than {} bytes", kMaxBodyBytes);
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested on the next line.
    auto j = nlohmann::ordered_json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::string("body is not a JSON object");
    std::string error;
    auto record = common::ServerRecordFromJson(j, &error);
    if (!record) return error;
    // An address in the record is not carried over. Register and Update take it from the
    // connection, so a sender cannot list a server under another address.
    Submission s{.id = record->id,
                 .name = std::move(record->name),
                 .port = record->port,
                 .maxPlayer = record->maxPlayer,
                 .currentPlayer = record->currentPlayer};
    if (CodePoints(s.name) > kMaxNameChars)
        return fmt::format("\"name\" is longer than {} characters ({})", kMaxNameChars, CodePoints(s.name));
    // Browsers show the name as it is, and a line break or an escape sequence in it would garble them.
    if (auto control = ControlCharacter(s.name))
        return fmt::format("\"name\" has a control character ({})", *control);
    if (s.maxPlayer < 0) return fmt::format("\"maxPlayer\" must not be negative ({})", s.maxPlayer);
    if (s.currentPlayer < 0)
        return fmt::format("\"currentPlayer\" must not be negative ({})", s.currentPlayer);
    if (s.port < 1 || s.port > 65535) return fmt::format("\"port\" must be between 1 and 65535 ({})", s.port);
    return s;
}

// Runs with mutex_ held, so the log function must not call back into the table: the mutex is not
// recursive and the call would deadlock. An empty function drops the line.
void ServerTable::Log(LogKind kind, const std::string& line) const {
    if (log_) log_(kind, line);
}

// Has to follow every change to a published field, because ListJson joins these stored texts and
// does not look at the fields.
void ServerTable::Render(Entry& e) {
    // Names are checked UTF-8, so this cannot throw.
    e.listJson = Published(e).dump();
}

// A heartbeat passes false: the store's data has changed, but the cached list is still right.
void ServerTable::Changed(bool listChanged) {
    ++generation_;
    if (listChanged) ++listVersion_;
}

// The pointer leads into entries_ and is good only until the next insert or erase, and only under
// the lock.
Entry* ServerTable::FindByEndpoint(const std::string& address, int32_t port) {
    for (auto& e : entries_)
        if (e.port == port && e.address == address) return &e;
    return nullptr;
}

Entry* ServerTable::FindById(int32_t id) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& e, int32_t v) { return e.id < v; });
    // The search stops at the first id not below the wanted one, so equality must still be tested:
    // with ids 1, 3 and 5, looking for 4 lands on 5 and gives null.
    return it != entries_.end() && it->id == id ? &*it : nullptr;
}

// Starting from 1 in an empty table, the ids given out are 1, 3, 4 and so on, as 2 is skipped.
// After a wrap, ids still in the table are skipped too. Zero is never returned, which lets
// Register use it for a refusal.
int32_t ServerTable::NextId() {
    for (;;) {
        int32_t id = nextId_;
        // Wraps by hand, since adding 1 to the largest int32_t is undefined behaviour.
        nextId_ = nextId_ == std::numeric_limits<int32_t>::max() ? 1 : nextId_ + 1;
        if (id != kUnregisteredId && !FindById(id)) return id;
    }
}

// Callers hold the lock and have asked RoomFor first. The returned reference points into the
// vector, so it must not be kept past the next insert or erase.
Entry& ServerTable::Add(const Submission& s, const std::string& source, double now, int32_t claimedId) {
    Entry e{.id = NextId(),
            .name = s.name,
            .address = source,
            .port = s.port,
            .maxPlayer = s.maxPlayer,
            .currentPlayer = s.currentPlayer,
            .claimedId = claimedId,
            .lastSeen = now};
    // Zero means that no other id is claimed, so the entry answers to its own id alone.
    if (claimedId == 0) e.claimedId = e.id;
    Render(e);
    // The place is searched for because a new id can be lower than listed ones once the counter
    // has wrapped.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), e.id,
                               [](const Entry& x, int32_t v) { return x.id < v; });
    it = entries_.insert(it, std::move(e));
    // Keeps nextExpiry_ no later than the first possible expiry. With a TTL of 30 and now at 100
    // it becomes at most 130, even if an emptied table had left it at infinity.
    nextExpiry_ = std::min(nextExpiry_, now + ttl_);
    Changed(true);
    return *it;
}

// The total is tested before the share of one address, so a full directory answers 503 even to a
// sender that is also over its own limit. With the default of 512, the 513th server of one address
// gets 429.
std::optional<Refusal> ServerTable::RoomFor(const std::string& source) const {
    if (entries_.size() >= limits_.total)
        return Refusal{503,
                       fmt::format("the directory is full: it lists {} servers, its most", entries_.size())};
    size_t mine = static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.address == source; }));
    if (mine >= limits_.perAddress)
        return Refusal{429, fmt::format("{} already has {} servers listed, the most one address may have",
                                        source, mine)};
    return std::nullopt;
}

int32_t ServerTable::Register(const Submission& s, const std::string& source, double now, Refusal* refused) {
    std::lock_guard lock(mutex_);
    // Expiring first frees the places of silent servers before the limits are tested.
    ExpireLocked(now);
    if (Entry* e = FindByEndpoint(source, s.port)) {
        // A restarted server on the same address and port: one entry, refreshed.
        e->name = s.name;
        e->maxPlayer = s.maxPlayer;
        e->currentPlayer = s.currentPlayer;
        // The answer tells the server its real id, so an id claimed by an earlier update no longer
        // applies.
        e->claimedId = e->id;
        e->lastSeen = now;
        Render(*e);
        Changed(true);
        Log(LogKind::Info, fmt::format("registered again: {} (max {})", Describe(*e), e->maxPlayer));
        return e->id;
    }
    if (auto full = RoomFor(source)) {
        Log(LogKind::Warning,
            fmt::format("refused registration of \"{}\" at {}:{}: {}", s.name, source, s.port, full->why));
        if (refused) *refused = std::move(*full);
        return 0;
    }
    Entry& e = Add(s, source, now, 0);
    Log(LogKind::Info, fmt::format("registered {} (max {})", Describe(e), e.maxPlayer));
    return e.id;
}

// The entry is chosen by source address and port alone. The id in the record never selects an
// entry to change; it is kept as claimedId and used in the log.
bool ServerTable::Update(const Submission& s, const std::string& source, double now, Refusal* refused) {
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
    // The server missed its registration (the directory was down or restarted without a store): it
    // gets an entry of its own, as registering would give it. Nobody else's entry is touched: one with
    // the id it names that belongs to another address keeps its values.
    Entry* other = FindById(s.id);
    // Copied out before Add, because the insert may move the vector's elements and leave `other`
    // dangling. It stays empty when the id is unknown or belongs to another port of the same
    // sender.
    const std::string owner = other && other->address != source ? other->address : std::string();
    if (auto full = RoomFor(source)) {
        Log(LogKind::Warning,
            fmt::format("refused update of server {} from {}:{}: {}", s.id, source, s.port, full->why));
        if (refused) *refused = std::move(*full);
        return false;
    }
    Entry& e = Add(s, source, now, s.id);
    if (!owner.empty())
        Log(LogKind::Warning,
            fmt::format(
                "refused update of server {} from {}: it belongs to {}; listed the sender as {} instead",
                s.id, source, owner, Describe(e)));
    else
        Log(LogKind::Info, fmt::format("registered {} from an update (it had no entry; it calls itself {})",
                                       Describe(e), s.id));
    return true;
}

// The request carries no port, so an entry matches by address and either id. Two servers behind
// one address that both still claim id 2 are both refreshed by one heartbeat. No entry is made
// here; a server without one gets false.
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
    // An entry found here belongs to another address, since the loop above would have matched one
    // of this source.
    if (Entry* other = FindById(id))
        Log(LogKind::Warning, fmt::format("refused heartbeat for server {} from {}: it belongs to {}", id,
                                          source, other->address));
    else
        Log(LogKind::Info, fmt::format("heartbeat for unknown server {} from {}", id, source));
    return false;
}

// The caller holds mutex_. Until nextExpiry_ the call costs one comparison. With a TTL of 30,
// entries last seen at 100 and 110 and now at 131, the first is removed (31 s old) and the next
// scan is due at 140.
bool ServerTable::ExpireLocked(double now) {
    if (now < nextExpiry_) return false;
    double next = std::numeric_limits<double>::infinity();
    bool any = false;
    // erase_if keeps the order of the remaining entries, which the binary searches by id depend
    // on.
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

// The text is shared and constant, so a caller can go on reading it after the lock is released,
// even while a later call builds a new one.
std::shared_ptr<const std::string> ServerTable::ListJson(double now) {
    std::lock_guard lock(mutex_);
    ExpireLocked(now);
    if (cachedList_ && cachedVersion_ == listVersion_) return cachedList_;
    // Joined from each entry's own element, so a count change re-renders one entry, not the list.
    size_t bytes = 2;
    // One byte more per entry covers the commas, and the starting 2 the brackets, so the string
    // does not grow while it is joined.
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

// Returns a copy, so the caller can walk it without holding the lock.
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

// The generation is read under the same lock as the entries, so it names exactly the state in the
// document.
nlohmann::ordered_json ServerTable::Snapshot(double now, double wallNow, uint64_t* generation) const {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json servers = nlohmann::ordered_json::array();
    for (const auto& e : entries_) {
        nlohmann::ordered_json j = Published(e);
        j["claimedId"] = e.claimedId;
        // Steady-clock values mean nothing after a reboot, so the age is moved to the wall clock:
        // last seen at 490 with now at 500 and a wall time of 1000 is stored as 990.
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
    if (auto error = common::ReadInt32(doc, "nextId", nextId)) return error;
    // Everything is built in locals and swapped in at the end, so an error on any server leaves
    // the table as it was.
    std::vector<Entry> entries;
    // Both sets exist to reject duplicates: lookups by id and by endpoint return a single entry
    // and would hide a second one.
    std::set<int32_t> ids;
    std::set<std::pair<std::string, int32_t>> endpoints;
    for (const auto& j : doc["servers"]) {
        if (!j.is_object()) return std::string("a server is not an object");
        std::string error;
        auto record = common::ServerRecordFromJson(j, &error);
        if (!record) return error;
        Entry e{.id = record->id,
                .name = std::move(record->name),
                .address = std::move(record->address),
                .port = record->port,
                .maxPlayer = record->maxPlayer,
                .currentPlayer = record->currentPlayer};
        if (auto problem = common::ReadInt32(j, "claimedId", e.claimedId)) return problem;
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
    // The document's order is not relied on; FindById needs the entries sorted by id.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
    nextId_ = std::max(nextId, 1);
    // Makes the next expiry check scan the table, since restored entries may have run out while
    // the directory was down.
    nextExpiry_ = 0;
    Changed(true);
    return std::nullopt;
}

}  // namespace directory
