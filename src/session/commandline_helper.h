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

    // The numeric options the server reads: an error line for each value that is given but is not a
    // number in range, e.g. `invalid value for -port: "abc" (expected 0..65535)`.
    static std::vector<std::string> ValidateNumericOptions(const Table& table);
};

}  // namespace session
