#pragma once
// Where the directory keeps its list: in this process (a ServerTable, optionally snapshotted to a file)
// or in Redis, shared by any number of directory processes behind one address. The HTTP service talks
// only to this interface; a store that cannot answer (Redis unreachable) refuses with 503.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "directory/server_table.h"

namespace directory {

class ListStore {
public:
    virtual ~ListStore() = default;

    // The id of the entry for (source, port), made or refreshed; 0 with `refused` filled otherwise.
    virtual int32_t Register(const Submission& s, const std::string& source, double now,
                             Refusal& refused) = 0;
    // True when the sender's entry was updated or made; false with `refused` filled otherwise.
    virtual bool Update(const Submission& s, const std::string& source, double now, Refusal& refused) = 0;
    // Whether an entry of `source` known by `id` was refreshed; nothing (and `refused`) when the store
    // cannot say.
    virtual std::optional<bool> Heartbeat(int32_t id, const std::string& source, double now,
                                          Refusal& refused) = 0;
    // The list answer; null with `refused` filled when the store cannot give it.
    virtual std::shared_ptr<const std::string> ListJson(double now, Refusal& refused) = 0;
    // The live entries in id order, `lastSeen` on the caller's clock (`now`).
    virtual std::optional<std::vector<Entry>> Entries(double now, Refusal& refused) = 0;
    // Drops (and logs) entries past their time.
    virtual void Expire(double now) = 0;
    // For the start line: "in memory", "store FILE", "Redis at HOST:PORT".
    virtual std::string Describe() const = 0;
};

// The embedded list: the table this process holds.
class TableListStore : public ListStore {
public:
    TableListStore(ServerTable& table, std::string description)
        : table_(table), description_(std::move(description)) {}

    int32_t Register(const Submission& s, const std::string& source, double now, Refusal& refused) override {
        return table_.Register(s, source, now, &refused);
    }
    bool Update(const Submission& s, const std::string& source, double now, Refusal& refused) override {
        return table_.Update(s, source, now, &refused);
    }
    std::optional<bool> Heartbeat(int32_t id, const std::string& source, double now, Refusal&) override {
        return table_.Heartbeat(id, source, now);
    }
    std::shared_ptr<const std::string> ListJson(double now, Refusal&) override {
        return table_.ListJson(now);
    }
    std::optional<std::vector<Entry>> Entries(double now, Refusal&) override {
        table_.Expire(now);
        return table_.entries();
    }
    void Expire(double now) override { table_.Expire(now); }
    std::string Describe() const override { return description_; }

private:
    ServerTable& table_;
    std::string description_;
};

}  // namespace directory
