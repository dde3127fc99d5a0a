#pragma once
// The dedicated server's command-line table: "-key value" pairs, keys and values lower-cased, built
// once per world from its argument list.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session {

class CommandlineHelper {
public:
    // Whether "-" + key was given; callers pass the key without the dash, in lower case.
    static bool HasArg(std::string_view key);
    // The value given after "-" + key; none when the key had no value.
    static std::optional<std::string> GetArg(std::string_view key);

    // The table for an argument list (without the program path). A repeated key keeps the last value;
    // `warnings` collects a line for each repeat.
    using Table = std::map<std::string, std::optional<std::string>, std::less<>>;
    static Table Parse(const std::vector<std::string>& args, std::vector<std::string>* warnings = nullptr);

    // The dedicated server's options. Numbers have one rule, used by the start-up check and by every
    // reader: decimal digits (a leading "-" would make it another key) within [lo, hi].
    struct Option {
        const char* key;  // with its dash
        enum Kind { Number, Text, Flag } kind;
        long long lo = 0, hi = 0;
    };
    static const std::vector<Option>& Options();
    // "-port -max -name ..." for messages.
    static std::string KnownKeys();

    // Start-up check of the server's options: an error line for each option that needs a value and
    // has none, and each number that does not read or is out of range, e.g.
    // `invalid value for -port: "abc" (expected 0..65535)`.
    static std::vector<std::string> Check(const Table& table);
    // The keys given that are none of the server's options, in the order of the table.
    static std::vector<std::string> UnknownKeys(const Table& table);

    // The value of a numeric option when it was given and passes its rule; none otherwise (a given
    // value that fails is named in a warning once).
    static std::optional<long long> GetNumber(std::string_view key);
    // The number in `text` when it passes the rule of `key` (with its dash).
    static std::optional<long long> ReadNumber(std::string_view key, std::string_view text);
};

}  // namespace session
