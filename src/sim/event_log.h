#pragma once
// The match simulator's event log: one JSON object per line, keys in a fixed order ("t", "peer",
// "event", then the event's fields in the order they were added), numbers in a fixed format, so the
// same run writes the same bytes.
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/vec.h"

namespace sim {

// The fields of one event, written as they are added.
class EventFields {
public:
    EventFields& Str(std::string_view key, std::string_view value);
    EventFields& Int(std::string_view key, int64_t value);
    // Fixed point with three decimals (milliseconds, thousandths of a unit); -0 is written as 0.
    EventFields& Num(std::string_view key, double value);
    EventFields& Bool(std::string_view key, bool value);
    // [x, y] with three decimals each.
    EventFields& Vec(std::string_view key, common::Vec2 value);
    EventFields& StrList(std::string_view key, const std::vector<std::string>& values);
    EventFields& IntList(std::string_view key, const std::vector<int64_t>& values);
    // Null when the value is empty (no attacker, no item kind).
    EventFields& StrOrNull(std::string_view key, std::string_view value);

    const std::string& text() const { return text_; }

    static void AppendString(std::string& out, std::string_view s);
    static void AppendNumber(std::string& out, double value);

private:
    void Key(std::string_view key);
    std::string text_;
};

class EventLog {
public:
    // Lines go to `out` (may be null: events are only counted).
    explicit EventLog(std::ostream* out = nullptr) : out_(out) {}

    void Write(double t, std::string_view peer, std::string_view event, const EventFields& fields = {});

    uint64_t total() const { return total_; }
    // Events written of one name.
    uint64_t Count(std::string_view event) const;
    const std::map<std::string, uint64_t, std::less<>>& counts() const { return counts_; }

    // Every line written is also passed here (the console feed of a live run, tests).
    std::function<void(const std::string& line)> onLine;

private:
    std::ostream* out_;
    uint64_t total_ = 0;
    std::map<std::string, uint64_t, std::less<>> counts_;
};

}  // namespace sim
